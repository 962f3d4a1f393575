#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Values the installation sets: server addresses, the service account's
// password, the crash reporter's address, access tokens and the default
// settings PIN. Read once from an INI file; a missing key is logged (by name,
// never by value) and gives its default.
class AppSettings final
{
public:
    static AppSettings &instance();

    // Where the INI file is looked for, in order: explicit path (--settings),
    // GUEST_DISPLAY_SETTINGS, guest-display.ini beside the executable, on
    // Windows %ProgramData%\guest-display\guest-display.ini (the installer's),
    // the per-user config directory.
    static QString resolvePath(const QString &explicitPath);

    void load(const QString &path);
    // Logs which settings are missing; call once the logger exists.
    void logSummary() const;
    // Tests and tools set values directly.
    void set(const QString &key, const QString &value);
    QString value(const QString &key) const;

    QString path() const { return m_path; }
    bool fileFound() const { return m_fileFound; }

    QString authBaseUrl() const { return value(QStringLiteral("authBaseUrl")); }
    QString payloadBaseUrl() const { return value(QStringLiteral("payloadBaseUrl")); }
    QString terminalsBaseUrl() const { return value(QStringLiteral("terminalsBaseUrl")); }
    QString authPassword() const { return value(QStringLiteral("authPassword")); }
    QString crashReporterAddress() const { return value(QStringLiteral("crashReporterAddress")); }
    QString configServiceUrl() const { return value(QStringLiteral("configServiceUrl")); }
    QString configServiceSecret() const { return value(QStringLiteral("configServiceSecret")); }
    QString figmaApiBaseUrl() const { return value(QStringLiteral("figmaApiBaseUrl")); }
    QString figmaAccessToken() const { return value(QStringLiteral("figmaAccessToken")); }
    QString defaultSettingsPin() const { return value(QStringLiteral("defaultSettingsPin")); }
    // How long the link to the terminal may be down, while an order is on
    // screen, before the guest is told the screen may be out of date. A value
    // that is not a whole number of seconds (0 or more) gives the default.
    static constexpr int kDefaultLinkLossGraceSeconds = 20;
    int linkLossGraceSeconds() const;
    // How long the UI loop may stand still before the program counts as
    // frozen and ends itself (to be started again by whatever started it);
    // 0 turns the watchdog off. Not a whole number of seconds (0 or more):
    // the default.
    static constexpr int kDefaultWatchdogSeconds = 30;
    int watchdogSeconds() const;
    // The largest broker message body taken, in bytes; a bigger one is
    // dropped unread. The same 1 MiB as an HTTP answer by default; not a
    // whole number above 0: the default.
    static constexpr qint64 kDefaultBrokerMaxMessageBytes = 1024 * 1024;
    qint64 brokerMaxMessageBytes() const;
    // Where the health port listens ("127.0.0.1:8765"); empty: no port.
    QString healthListen() const { return value(QStringLiteral("healthListen")).trimmed(); }
    // The guest's monitor: "auto" (a screen that is not the primary one when
    // there is one), a screen name or a screen index.
    QString screen() const;

    static const QStringList &keys();
    static bool isSecret(const QString &key);
    // Keys whose empty value is a choice (a feature left off), not a gap.
    static bool isOptional(const QString &key);

private:
    AppSettings();
    QString m_path;
    bool m_fileFound = false;
    QHash<QString, QString> m_values;
};
