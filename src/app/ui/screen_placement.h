#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWidget>

// Which monitor the guest's window is on, and keeping it there. The cashier
// works on the primary screen, so `auto` takes a screen that is not the
// primary one when there is one; a screen name or index in the `screen`
// setting picks that one. Unplug the chosen monitor and the window moves to
// what is left; plug it back and the window returns to it, by itself.
class ScreenPlacement final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScreenPlacement)
public:
    // The screen for the setting among the given ones (primary: the primary's
    // index, -1 when unknown); -1 only when there is no screen. A name or
    // index that is not there falls back to `auto`, so the window always has
    // somewhere to go.
    static int choose(const QStringList &names, int primary, const QString &setting);

    // fullScreen: full screen on the chosen monitor; else a window at its
    // top-left corner, keeping its size (offscreen runs and --windowed).
    ScreenPlacement(QWidget *window, QString setting, bool fullScreen, QObject *parent = nullptr);

    // Chooses among the screens there are now and moves the window when it
    // is elsewhere; `why` ends the log line of a move.
    void place(const QString &why = {});
    // The screen handlers; public so that tests can drive them.
    void onScreenAdded(QScreen *screen);
    void onScreenRemoved(QScreen *screen);
    QScreen *target() const { return m_target; }

private:
    void _moveTo(QScreen *screen, const QString &why);

    QPointer<QWidget> m_window;
    QString m_setting;
    bool m_fullScreen;
    QPointer<QScreen> m_target;
    QMetaObject::Connection m_geometryConnection;
};
