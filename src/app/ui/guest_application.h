#pragma once

#include <QApplication>

#include <memory>

class QSocketNotifier;

// The display's application object. An exception that escapes a slot, a
// timer or an event-bus callback reaches Qt's event dispatch; left alone it
// would end the display in std::terminate, in front of the guest, for the
// fault of one event. It is caught here, where every event is delivered:
// logged as "Unhandled error: ...", reported, and the display runs on.
//
// SIGTERM (systemd stopping the service) and SIGINT (Ctrl-C) end the event
// loop the normal way, so the store, the log and the data dir's lock are let
// go as at any clean end, with exit code 0. The handler only writes a byte to
// a socket pair; the loop reads it. A second such signal ends the process at
// once, for a loop that no longer answers. On Windows, WM_CLOSE posted to
// the main thread (QProcess::terminate(), a launcher) stops it the same way.
class GuestApplication final : public QApplication
{
    Q_OBJECT
public:
    GuestApplication(int &argc, char **argv);
    ~GuestApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;

    // A stop signal came in (also before the event loop ran, when quit()
    // does nothing: the caller checks this before exec()).
    bool stopRequested() const { return m_stopRequested; }

private:
    class StopMessageFilter;

    void installStopSignals();
    void onStopSignal();
    // Ends the event loop as at any clean end, saying what asked for it.
    void stopOn(const char *what);

    QSocketNotifier *m_stopNotifier = nullptr;
    bool m_stopRequested = false;
    // Windows only: what sees WM_CLOSE come in.
    std::unique_ptr<StopMessageFilter> m_stopFilter;
};
