/*
 * Supplies the display name from storage or, failing that, from a replaceable lookup. The first
 * caller runs the lookup; callers that arrive meanwhile wait for lookupFinished and get the same
 * name.
 */
#include "app/services/service_device.h"

#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_storage.h"

#include <QCoro/QCoroSignal>

#include <exception>

using namespace Qt::StringLiterals;

ServiceDevice::ServiceDevice() : m_lookup(&ServiceDevice::_platformLookup) {}

void ServiceDevice::init()
{
    m_deviceName = di<ToolsStorage>().getStringNullable(QString(keyDeviceName));
    logI(u"Вызван "_s + m_deviceName.value_or(u"null"_s));
}

QCoro::Task<QString> ServiceDevice::getDeviceName()
{
    if (m_deviceName)
        co_return *m_deviceName;

    if (m_lookupRunning) {
        const std::optional<QString> name = co_await qCoro(this, &ServiceDevice::lookupFinished, kLookupWait);
        // A wait that times out gives "" to this caller only; the running lookup goes on.
        co_return name.value_or(QString());
    }

    m_lookupRunning = true;
    QString name;
    try {
        name = co_await m_lookup();
        // An empty answer is kept too, so only a lookup that throws is repeated.
        m_deviceName = name;
    } catch (const std::exception &e) {
        // Without a name the display still connects; the next call asks again.
        logE(u"Failed device name lookup"_s, QString::fromUtf8(e.what()));
    }
    // Cleared before the signal, so a waiter that asks again on waking does not wait for a signal
    // already sent.
    m_lookupRunning = false;
    Q_EMIT lookupFinished(name);
    co_return name;
}

QCoro::Task<QString> ServiceDevice::_platformLookup()
{
    co_return QString();
}
