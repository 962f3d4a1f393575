#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include <array>

// Every user-facing text the program itself writes. A key resolves when a
// screen is built: the build configuration's override, then the translation
// table, then the built-in Russian text.
enum class AppTranslates {
    alertAccept,
    alertError,
    alertRepeat,
    authErrorTitle,
    buttonCancel,
    connectConfirmAccept,
    connectConfirmMessage,
    connectConfirmTitle,
    connectSuccessAction,
    connectSuccessMessage,
    connectSuccessTitle,
    dialogConnectButton,
    dialogConnectErrorCode,
    dialogConnectFieldHint,
    dialogConnectMessage,
    dialogConnectTitle,
    dialogPaymentMessage,
    dialogPaymentSuccessMessageAnonym,
    dialogPaymentSuccessMessageClientName,
    dialogPaymentSuccessTitle,
    dialogPaymentTitle,
    disconnectAccept,
    disconnectMessage,
    disconnectTitle,
    errorConnection,
    errorUnknown,
    linkLossMessage,
    linkLossTitle,
    linkStateListening,
    linkStateNextRetry,
    linkStateReconnecting,
    linkStateRetrying,
    linkStateUnpaired,
    orderFutureBonuses,
    orderFutureBonusesAnonym,
    orderModifiersTitle,
    orderPromotions,
    orderSummaryDiscount,
    orderSummaryName,
    orderSummaryPoints,
    orderSummaryTotal,
    orderTitle,
    pluralBonusZero,
    pluralBonusOne,
    pluralBonusTwo,
    pluralBonusFew,
    pluralBonusMany,
    pluralBonusOther,
    profileGreeting,
    recommendationsTitle,
    settingsPinAction,
    settingsPinErrorCode,
    settingsPinTitle
};

namespace AppTranslatesText {
inline constexpr int kCount = 53;

QString name(AppTranslates key);
QString defaultText(AppTranslates key);
// Whether screens show the key through the upper-casing rule.
bool isUpperForm(AppTranslates key);

QString toString(AppTranslates key);
QString toUpperCaseIfDefault(AppTranslates key);
// The same upper-casing rule for any text (modifier names, captions).
QString toUpperCaseIfDefault(const QString &text);

// Replaces each "%s" in turn with the next argument; missing ones become "".
QString fill(QString text, const QStringList &args);

QString plural(qint64 count, const QString &zero, const QString &one, const QString &two, const QString &few,
               const QString &many, const QString &other);
QString pluralBonus(qint64 count);
} // namespace AppTranslatesText
