/*
 * Saves PNG pictures of one window, started by two single-shot timers that share _capture() and
 * its counter. A context event restarts the longer timer and captureSoon() the shorter one, so
 * neither request cancels the other.
 */
#include "app/ui/step_screenshots.h"

#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"

#include <QDir>
#include <QWidget>

using namespace Qt::StringLiterals;

StepScreenshots::StepScreenshots(QWidget *window, QString dir, QObject *parent)
    : QObject(parent), m_window(window), m_dir(std::move(dir))
{
    QDir().mkpath(m_dir);
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &StepScreenshots::_capture);
    m_soon.setSingleShot(true);
    m_soon.setInterval(kSoonMs);
    connect(&m_soon, &QTimer::timeout, this, &StepScreenshots::_capture);
    // A burst of contexts (an order growing item by item) gives one picture of
    // where it came to rest, not one per message.
    m_subscription = di<ToolsEventBus>().subscribe<EventAppContextChanged>(
        this, [this](const EventAppContextChanged &) { m_settle.start(); });
}

StepScreenshots::~StepScreenshots()
{
    // The bus callback uses this object and its timer, so it is ended before they go.
    if (m_subscription)
        m_subscription->unsubscribe();
}

void StepScreenshots::captureSoon()
{
    // start() on a running timer begins the wait again: calls at 0 and 150 ms give one picture at
    // about 350 ms.
    m_soon.start();
}

void StepScreenshots::_capture()
{
    if (!m_window)
        return;
    // Padded to three digits, so 7 gives step-007.png. The count rises before the save, so a
    // failed one still uses up its number.
    const QString path = m_dir + u"/step-%1.png"_s.arg(++m_count, 3, 10, QChar(u'0'));
    if (!m_window->grab().save(path, "PNG"))
        logE(u"could not write the screenshot ["_s + path + u']');
    else
        logI(u"screenshot ["_s + path + u']' + (m_describe ? u' ' + m_describe() : QString()));
}
