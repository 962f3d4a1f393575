/*
 * Holds settings as text in one hash: defaults first, then the non-empty values of the INI file,
 * then whatever set() writes. Numbers are parsed at each getter call, so a bad one stays in the
 * hash as written and the getter gives the default instead. logSummary() repeats the getters'
 * range tests to report such values, so the two must change together. load() logs nothing itself;
 * it keeps the path and whether the file was found for logSummary() to report later.
 */
#include "configs/app_settings.h"

#include "configs/app_settings_installed.h"
#include "support/libs/logger/logger.h"
#include "support/utils/utils_redaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

// Built on the first call. The hash has no lock, so load() and set() must not run while another
// thread reads.
AppSettings &AppSettings::instance()
{
    static AppSettings settings;
    return settings;
}

AppSettings::AppSettings()
{
    m_values.insert(u"defaultSettingsPin"_s, u"6152"_s);
    m_values.insert(u"linkLossGraceSeconds"_s, QString::number(kDefaultLinkLossGraceSeconds));
    m_values.insert(u"screen"_s, u"auto"_s);
    m_values.insert(u"watchdogSeconds"_s, QString::number(kDefaultWatchdogSeconds));
    m_values.insert(u"brokerMaxMessageBytes"_s, QString::number(kDefaultBrokerMaxMessageBytes));
}

// load() reads these keys and no others, so a new setting has no effect from the file until it is
// listed here.
const QStringList &AppSettings::keys()
{
    static const QStringList k = {u"authBaseUrl"_s,
                                  u"payloadBaseUrl"_s,
                                  u"terminalsBaseUrl"_s,
                                  u"authPassword"_s,
                                  u"crashReporterAddress"_s,
                                  u"configServiceUrl"_s,
                                  u"configServiceSecret"_s,
                                  u"figmaApiBaseUrl"_s,
                                  u"figmaAccessToken"_s,
                                  u"defaultSettingsPin"_s,
                                  u"linkLossGraceSeconds"_s,
                                  u"healthListen"_s,
                                  u"screen"_s,
                                  u"watchdogSeconds"_s,
                                  u"brokerMaxMessageBytes"_s};
    return k;
}

// A key named here has its value handed to UtilsRedaction by load() and set(), the PIN excepted.
bool AppSettings::isSecret(const QString &key)
{
    return key == u"authPassword"_s || key == u"configServiceSecret"_s || key == u"figmaAccessToken"_s ||
           key == u"defaultSettingsPin"_s || key == u"crashReporterAddress"_s;
}

bool AppSettings::isOptional(const QString &key)
{
    return key == u"healthListen"_s;
}

QString AppSettings::screen() const
{
    const QString s = value(u"screen"_s).trimmed();
    return s.isEmpty() ? u"auto"_s : s;
}

QString AppSettings::resolvePath(const QString &explicitPath)
{
    // An explicit or environment path is returned even if no such file exists, so a mistyped one
    // is reported by logSummary() instead of another file being used quietly.
    if (!explicitPath.isEmpty())
        return explicitPath;
    const QString env = qEnvironmentVariable("GUEST_DISPLAY_SETTINGS");
    if (!env.isEmpty())
        return env;
    const QString beside = QCoreApplication::applicationDirPath() + u"/guest-display.ini"_s;
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = AppSettingsInstalled::path();
    if (!installed.isEmpty() && QFileInfo::exists(installed))
        return installed;
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u"/guest-display.ini"_s;
}

void AppSettings::load(const QString &path)
{
    m_path = path;
    m_fileFound = QFileInfo::exists(path);
    if (!m_fileFound)
        return;
    QSettings ini(path, QSettings::IniFormat);
    for (const QString &key : keys()) {
        const QVariant v = ini.value(key);
        // An empty entry counts as absent and keeps the default: `screen=` leaves "auto".
        if (v.isValid() && !v.toString().isEmpty())
            m_values.insert(key, v.toString());
    }
    for (const QString &key : keys())
        if (isSecret(key) && key != u"defaultSettingsPin"_s)
            UtilsRedaction::addSecret(m_values.value(key));
}

void AppSettings::logSummary() const
{
    if (!m_fileFound)
        logE(u"settings file not found [%1]; every setting takes its default"_s.arg(m_path));
    else
        logI(u"settings file [%1]"_s.arg(m_path));
    for (const QString &key : keys())
        if (!isOptional(key) && (!m_values.contains(key) || m_values.value(key).isEmpty()))
            logE(u"setting [%1] is not set"_s.arg(key));
    bool whole = false;
    const QString grace = value(u"linkLossGraceSeconds"_s);
    // toInt() must run before `whole` is read, as the flag still holds the previous check's
    // result. "-5" fails on the sign; "abc" parses as 0 and is caught by the flag alone.
    if (grace.trimmed().toInt(&whole) < 0 || !whole)
        logE(u"setting [linkLossGraceSeconds] is not a whole number of seconds [%1]; %2 is used"_s.arg(grace).arg(
            kDefaultLinkLossGraceSeconds));
    const QString watchdog = value(u"watchdogSeconds"_s);
    if (watchdog.trimmed().toInt(&whole) < 0 || !whole)
        logE(u"setting [watchdogSeconds] is not a whole number of seconds [%1]; %2 is used"_s.arg(watchdog).arg(
            kDefaultWatchdogSeconds));
    const QString maxMessage = value(u"brokerMaxMessageBytes"_s);
    if (maxMessage.trimmed().toLongLong(&whole) <= 0 || !whole)
        logE(u"setting [brokerMaxMessageBytes] is not a whole number of bytes above 0 [%1]; %2 is used"_s
                 .arg(maxMessage)
                 .arg(kDefaultBrokerMaxMessageBytes));
}

int AppSettings::linkLossGraceSeconds() const
{
    bool whole = false;
    const int seconds = value(u"linkLossGraceSeconds"_s).trimmed().toInt(&whole);
    // " 15 " gives 15 and "0" stays 0, while "2.5" and "-1" give 20.
    return whole && seconds >= 0 ? seconds : kDefaultLinkLossGraceSeconds;
}

qint64 AppSettings::brokerMaxMessageBytes() const
{
    bool whole = false;
    const qint64 bytes = value(u"brokerMaxMessageBytes"_s).trimmed().toLongLong(&whole);
    // Unlike the seconds settings, 0 is refused too and gives 1048576.
    return whole && bytes > 0 ? bytes : kDefaultBrokerMaxMessageBytes;
}

int AppSettings::watchdogSeconds() const
{
    bool whole = false;
    const int seconds = value(u"watchdogSeconds"_s).trimmed().toInt(&whole);
    return whole && seconds >= 0 ? seconds : kDefaultWatchdogSeconds;
}

void AppSettings::set(const QString &key, const QString &value)
{
    // Unlike load(), this stores an empty value over a default and accepts keys outside keys().
    m_values.insert(key, value);
    if (isSecret(key) && key != u"defaultSettingsPin"_s)
        UtilsRedaction::addSecret(value);
}

QString AppSettings::value(const QString &key) const
{
    return m_values.value(key);
}
