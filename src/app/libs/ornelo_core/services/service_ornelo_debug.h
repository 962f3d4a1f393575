#pragma once

#include "app/libs/ornelo_core/services/service_ornelo_design.h"

#include <QCoro/QCoroTask>
#include <QString>

// The debug settings, all kept in the key-value store: whether the floating
// debug icon is shown, the design switch, the log file switch, the slowed
// requests, and the configuration service address staff last loaded.
//
// The log file switch takes effect through syncLogFile(), which the debug
// overlays run after the frame they were built in, so a display switched on
// once keeps writing its log file after every restart.
class ServiceOrneloDebug final
{
    Q_DISABLE_COPY_MOVE(ServiceOrneloDebug)
public:
    static inline const QString kKeyDebugEnabled = QStringLiteral("ServiceOrneloDebug.keyDebugEnabled");
    static inline const QString &kKeyUseDefaultConfig = ServiceOrneloDesign::kKeyUseDefaultConfig;
    static inline const QString kKeyCachedLogsInFile = QStringLiteral("ServiceDebug.keyCachedLogsInFile");
    static inline const QString kKeySlowRequests = QStringLiteral("ServiceDebug.keySlowRequests");
    static inline const QString kKeySlowRequestsUrl = QStringLiteral("ServiceDebug.keySlowRequestsUrl");
    static inline const QString kKeySlowRequestsMs = QStringLiteral("ServiceDebug.keySlowRequestsMs");
    static inline const QString kKeyDebugUrl = QStringLiteral("ServiceOrneloAdapter.keyDebugUrl");
    // A credential: the store keeps it sealed and never logs it.
    static inline const QString kKeyDebugSecret = QStringLiteral("ServiceOrneloAdapter.keyDebugSecret");

    ServiceOrneloDebug() = default;

    // Until start-up has stored the icon as enabled, nothing asks the store.
    bool isDebugLocked = true;

    bool isDebugEnabled();
    void setDebugEnabled();

    bool isUseDefaultConfig();
    void setUseDefaultConfig(bool value);

    bool isSavedLogsInFile();
    // Stores the negation, then switches the log file to it.
    QCoro::Task<void> switchSavedLogsInFile();
    // Switches the log file on or off as stored; nothing happens while the
    // logger already matches.
    QCoro::Task<void> syncLogFile();

    bool isSlowRequests();
    void setSlowRequests(bool value);
    QString getSlowRequestsUrl();
    void setSlowRequestsUrl(const QString &text);
    QString getSlowRequestsMs();
    void setSlowRequestsMs(const QString &text);
    // Hands the three stored values to the HTTP client, which holds back the
    // answers they name.
    void updateSlowRequests();

    QString getDebugUrl();
    QString getDebugSecret();
    void setDebugUrlAndSecret(const QString &url, const QString &secret);
    void removeDebugUrlAndSecret();
};
