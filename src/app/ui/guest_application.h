#pragma once

#include <QApplication>

// The display's application object. An exception that escapes a slot, a
// timer or an event-bus callback reaches Qt's event dispatch; left alone it
// would end the display in std::terminate, in front of the guest, for the
// fault of one event. It is caught here, where every event is delivered:
// logged as "Unhandled error: ...", reported, and the display runs on.
class GuestApplication final : public QApplication
{
    Q_OBJECT
public:
    GuestApplication(int &argc, char **argv);
    ~GuestApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;
};
