/*
 * Picks a monitor for the guest window from the setting and the connected screens, and moves the
 * window when that choice changes. The constructor only connects signals and does not place the
 * window itself. Added, removed and primary-changed signals all lead to place(), which asks
 * choose() for an index and hands the screen to _moveTo(). m_target remembers the last screen
 * chosen.
 */
#include "app/ui/screen_placement.h"

#include "support/libs/logger/logger.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// A full-HD screen to the right of an equally wide one reads "NAME 1920x1080+1920+0".
QString screensText(const QList<QScreen *> &screens)
{
    QStringList out;
    for (QScreen *s : screens) {
        const QRect g = s->geometry();
        out << s->name() + (s == QGuiApplication::primaryScreen() ? u" (primary)"_s : QString()) +
                   u" %1x%2+%3+%4"_s.arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y());
    }
    return out.join(u", "_s);
}

} // namespace

// With names {A, B} and primary 0, "auto" gives 1, "b" gives 1 through the second pass, "0" gives
// 0, and "7" matches nothing and falls back to 1. With a single screen the last loop finds no
// other and the primary is returned.
int ScreenPlacement::choose(const QStringList &names, int primary, const QString &setting)
{
    if (names.isEmpty())
        return -1;
    if (primary < 0 || primary >= names.size())
        primary = 0;
    const QString wanted = setting.trimmed();
    if (!wanted.isEmpty() && wanted.compare(u"auto"_s, Qt::CaseInsensitive) != 0) {
        // A name first: a monitor may well be called "1".
        for (int i = 0; i < names.size(); ++i)
            if (names[i] == wanted)
                return i;
        // Runs after the exact pass, so names that differ only in case can still be told apart.
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(wanted, Qt::CaseInsensitive) == 0)
                return i;
        bool whole = false;
        const int index = wanted.toInt(&whole);
        if (whole && index >= 0 && index < names.size())
            return index;
    }
    for (int i = 0; i < names.size(); ++i)
        if (i != primary)
            return i;
    return primary;
}

ScreenPlacement::ScreenPlacement(QWidget *window, QString setting, bool fullScreen, QObject *parent)
    : QObject(parent), m_window(window), m_setting(std::move(setting)), m_fullScreen(fullScreen)
{
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &ScreenPlacement::onScreenAdded);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenPlacement::onScreenRemoved);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this,
            [this](QScreen *screen) { place(u"the primary screen is now ["_s + screen->name() + u']'); });
}

void ScreenPlacement::place(const QString &why)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QStringList names;
    for (QScreen *s : screens)
        names << s->name();
    const int index = choose(names, int(screens.indexOf(QGuiApplication::primaryScreen())), m_setting);
    if (index < 0) {
        logE(u"no screen to show the guest display on"_s);
        return;
    }
    QScreen *screen = screens[index];
    // m_target is null before the first placement and again once its screen object is destroyed,
    // so both cases log the setting here instead of a move.
    if (!m_target) {
        logI(u"guest screen [%1] for setting screen=%2; screens: %3"_s.arg(screen->name(), m_setting,
                                                                           screensText(screens)));
        _moveTo(screen, {});
        return;
    }
    // The remembered target alone is not enough: Qt may have put the window on another screen, so
    // its actual screen is compared too.
    if (screen == m_target && m_window && m_window->screen() == screen)
        return;
    logI(u"guest window moves to screen [%1]%2; screens: %3"_s.arg(
        screen->name(), why.isEmpty() ? QString() : u": "_s + why, screensText(screens)));
    _moveTo(screen, why);
}

void ScreenPlacement::onScreenAdded(QScreen *screen)
{
    place(u"screen ["_s + screen->name() + u"] was added"_s);
}

void ScreenPlacement::onScreenRemoved(QScreen *screen)
{
    // The text is built now because the screen object may be gone when the timer fires.
    const QString why = u"screen ["_s + screen->name() + u"] was removed"_s;
    // Qt moves the windows off a removed screen itself, after this signal;
    // the choice is made once it has.
    QTimer::singleShot(0, this, [this, why] { place(why); });
}

void ScreenPlacement::_moveTo(QScreen *screen, const QString &why)
{
    Q_UNUSED(why);
    m_target = screen;
    if (!m_window)
        return;
    // The earlier connection follows the old screen; left in place, a size change there would pull
    // the window back to that monitor.
    QObject::disconnect(m_geometryConnection);
    m_window->setScreen(screen);
    if (!m_fullScreen) {
        // Screen positions share one virtual desktop, so the corner of a second monitor may be
        // (1920,0) rather than (0,0).
        m_window->move(screen->geometry().topLeft());
        if (!m_window->isVisible())
            m_window->show();
        return;
    }
    // Without a window manager nobody acts on the full-screen request and the
    // window would keep its first small size in a corner, so the geometry is
    // set as well; with one, it does the rest.
    m_window->setGeometry(screen->geometry());
    // The full-screen check in the lambda leaves a window alone that has since gone back to normal
    // size.
    QPointer<QWidget> window = m_window;
    m_geometryConnection = connect(screen, &QScreen::geometryChanged, m_window, [window](const QRect &geometry) {
        if (window && window->isFullScreen())
            window->setGeometry(geometry);
    });
    if (m_window->isFullScreen()) {
        // A full-screen window keeps its old screen's size until it is asked again.
        m_window->showNormal();
    }
    m_window->showFullScreen();
}
