/*
 * Holds a table of built-in texts indexed by enum value and turns a key into the string to show.
 * Lookups go through the key's name: the sources are asked by that name first, and the table's own
 * text is the last resort. Upper-casing, placeholder filling and plural choice are separate steps
 * that callers combine. Filling has to come before upper-casing, because upper-casing turns "%s"
 * into "%S", which the filler does not match. Nothing resolved is cached here, so each call asks
 * the sources again.
 */
#include "app/app_translates.h"

#include "app/app_translates_sources.h"

using namespace Qt::StringLiterals;

namespace {
struct Entry {
    QString name;
    QString text;
    // Only reported through isUpperForm(); the upper-casing functions below do not consult it, so
    // the caller decides which form to ask for.
    bool upper;
};

// Rows must stand in the order of the AppTranslates enumerators, since the accessors index by the
// enum's value and never compare names. A new key needs its row at the same position and kCount
// raised; with too few rows the tail would silently hold empty names and texts, while too many
// fail to compile.
const std::array<Entry, AppTranslatesText::kCount> &entries()
{
    static const std::array<Entry, AppTranslatesText::kCount> table = {{
    {u"alertAccept"_s, u"Понятно"_s, false},
    {u"alertError"_s, u"Ошибка"_s, false},
    {u"alertRepeat"_s, u"Повторить"_s, false},
    {u"authErrorTitle"_s, u"Не удалось войти в аккаунт"_s, false},
    {u"buttonCancel"_s, u"Отмена"_s, true},
    {u"connectConfirmAccept"_s, u"Да, подключить"_s, true},
    {u"connectConfirmMessage"_s, u"Вы хотите подключить терминал в\u00a0ресторане %s?"_s, false},
    {u"connectConfirmTitle"_s, u"Подключение"_s, true},
    {u"connectSuccessAction"_s, u"Отвязать терминал"_s, true},
    {u"connectSuccessMessage"_s, u"Терминал №%s\u2028в ресторане %s"_s, false},
    {u"connectSuccessTitle"_s, u"Вы подключены\nк\u00a0терминалу"_s, true},
    {u"dialogConnectButton"_s, u"Принять"_s, true},
    {u"dialogConnectErrorCode"_s, u"Неверный код"_s, false},
    {u"dialogConnectFieldHint"_s, u"Код"_s, true},
    {u"dialogConnectMessage"_s, u"Введите код, либо воспользуйтесь\nсканером QR–кода"_s, false},
    {u"dialogConnectTitle"_s, u"Подключить\u2028терминал"_s, true},
    {u"dialogPaymentMessage"_s, u"Пожалуйста, оплатите заказ"_s, false},
    {u"dialogPaymentSuccessMessageAnonym"_s, u"Спасибо за заказ!"_s, false},
    {u"dialogPaymentSuccessMessageClientName"_s, u"%s, вам начислено"_s, false},
    {u"dialogPaymentSuccessTitle"_s, u"Заказ оплачен"_s, true},
    {u"dialogPaymentTitle"_s, u"Оплата заказа"_s, true},
    {u"disconnectAccept"_s, u"Да, отключить"_s, true},
    {u"disconnectMessage"_s, u"Вы хотите отключить терминал в ресторане %s"_s, false},
    {u"disconnectTitle"_s, u"Подключение"_s, true},
    {u"errorConnection"_s, u"Не удалось подключиться к интернету"_s, false},
    {u"errorUnknown"_s, u"Что-то пошло не так"_s, false},
    {u"linkLossMessage"_s, u"Пожалуйста, сверьте сумму заказа с\u00a0кассиром"_s, false},
    {u"linkLossTitle"_s, u"Экран обновляется"_s, true},
    {u"linkStateListening"_s, u"Связь с терминалом есть"_s, false},
    {u"linkStateNextRetry"_s, u"Следующая попытка через %s"_s, false},
    {u"linkStateReconnecting"_s, u"Нет связи с терминалом уже %s"_s, false},
    {u"linkStateRetrying"_s, u"Подключаемся…"_s, false},
    {u"linkStateUnpaired"_s, u"Терминал не подключён"_s, false},
    {u"orderFutureBonuses"_s, u"Начислится баллов"_s, true},
    {u"orderFutureBonusesAnonym"_s, u"Вы могли бы накопить"_s, true},
    {u"orderModifiersTitle"_s, u"Добавки"_s, false},
    {u"orderPromotions"_s, u"Акций сработало"_s, true},
    {u"orderSummaryDiscount"_s, u"Скидка по акциям"_s, true},
    {u"orderSummaryName"_s, u"Сумма заказа"_s, true},
    {u"orderSummaryPoints"_s, u"Спишется баллов"_s, true},
    {u"orderSummaryTotal"_s, u"Итого"_s, true},
    {u"orderTitle"_s, u"Заказ"_s, true},
    {u"pluralBonusZero"_s, u"Баллов"_s, false},
    {u"pluralBonusOne"_s, u"Балл"_s, false},
    {u"pluralBonusTwo"_s, u"Балла"_s, false},
    {u"pluralBonusFew"_s, u"Балла"_s, false},
    {u"pluralBonusMany"_s, u"Баллов"_s, false},
    {u"pluralBonusOther"_s, u"Баллов"_s, false},
    {u"profileGreeting"_s, u"Привет,"_s, false},
    {u"recommendationsTitle"_s, u"Рекомендуем\nпопробовать"_s, false},
    {u"settingsPinAction"_s, u"Принять"_s, true},
    {u"settingsPinErrorCode"_s, u"Неверный код"_s, false},
    {u"settingsPinTitle"_s, u"Введите пинкод"_s, true},
    }};
    return table;
}
} // namespace

namespace AppTranslatesText {

QString name(AppTranslates key)
{
    return entries()[static_cast<size_t>(key)].name;
}

QString defaultText(AppTranslates key)
{
    return entries()[static_cast<size_t>(key)].text;
}

bool isUpperForm(AppTranslates key)
{
    return entries()[static_cast<size_t>(key)].upper;
}

QString toString(AppTranslates key)
{
    const QString keyName = name(key);
    // Presence decides, not content: a source that returns an empty string still ends the lookup.
    if (auto o = AppTranslatesSources::overrideText(keyName))
        return *o;
    if (auto t = AppTranslatesSources::tableText(keyName))
        return *t;
    return defaultText(key);
}

QString toUpperCaseIfDefault(const QString &text)
{
    return AppTranslatesSources::isDefaultUpperCase() ? text.toUpper() : text;
}

QString toUpperCaseIfDefault(AppTranslates key)
{
    return toUpperCaseIfDefault(toString(key));
}

// Arguments are matched by position, and surplus ones are ignored. With "Терминал №%s…" and a
// first argument "12", the marker is found at 10 and the next search starts at 12.
QString fill(QString text, const QStringList &args)
{
    qsizetype from = 0;
    for (qsizetype i = 0;; ++i) {
        const qsizetype at = text.indexOf(u"%s"_s, from);
        if (at < 0)
            break;
        const QString value = args.value(i);
        text.replace(at, 2, value);
        // Continuing after the inserted value keeps a "%s" inside an argument as plain text;
        // searching from its start would consume the next argument there, or loop forever once a
        // value of "%s" kept replacing itself.
        from = at + value.size();
    }
    return text;
}

QString plural(qint64 count, const QString &zero, const QString &one, const QString &two, const QString &few,
               const QString &many, const QString &other)
{
    // Exact 0, 1 and 2 are taken before the remainder rules, so 2 gives `two` while 22 gives
    // `few`, and 0 gives `zero` while 10 gives `many`.
    if (count == 0)
        return zero;
    if (count == 1)
        return one;
    if (count == 2)
        return two;
    // Remainders are taken as non-negative, as the rule counts them: −1
    // leaves 9 and 99, not 1.
    const qint64 i = ((count % 10) + 10) % 10;
    const qint64 j = ((count % 100) + 100) % 100;
    // The last two digits exclude the teens: 21 leaves 1 and 21 and gives `one`, but 11 leaves 1
    // and 11 and falls through to `many`. Likewise 23 gives `few` and 13 gives `many`.
    if (i == 1 && j != 11)
        return one;
    if (i >= 2 && i <= 4 && !(j >= 12 && j <= 14))
        return few;
    if (i == 0 || (i >= 5 && i <= 9) || (j >= 11 && j <= 14))
        return many;
    return other;
}

// Returns the word alone, without the number. The six forms are resolved separately before one is
// chosen, so a source may override some and leave the others built in.
QString pluralBonus(qint64 count)
{
    return plural(count, toString(AppTranslates::pluralBonusZero), toString(AppTranslates::pluralBonusOne),
                  toString(AppTranslates::pluralBonusTwo), toString(AppTranslates::pluralBonusFew),
                  toString(AppTranslates::pluralBonusMany), toString(AppTranslates::pluralBonusOther));
}

} // namespace AppTranslatesText
