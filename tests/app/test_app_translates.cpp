/*
 * Checks how a display text is chosen and shaped: the Russian-style plural form for a count, the
 * built-in texts, overrides from a build configuration, upper-casing and placeholder filling. The
 * pure functions are called directly, while the lookup tests put services into the shared
 * ServiceLocator, where AppTranslatesText finds them. Those tests build a TestEnv first, then
 * register services, then apply a configuration, because each stage changes what the same lookup
 * returns.
 */
#include "app/app_translates.h"
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/libs/ornelo_core/translate/translate.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"

#include <QJsonDocument>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

template <typename T>
void lazy()
{
    // T needs a default constructor. The factory is handed over here and di<T>() later yields the
    // instance.
    ServiceLocator::instance().registerLazySingleton<T>([] { return std::make_shared<T>(); });
}

void registerDesign()
{
    lazy<ServiceOrneloBuildConfig>();
    lazy<ServiceOrneloBaseUrl>();
    lazy<ServiceOrneloDesign>();
    ServiceOrneloDesign::installBuildConfigHook();
}

// Needs registerDesign() first, since di() resolves the registered build config. The design object
// lands under general_config.config and the texts beside it under texts_model, so one call sets
// both.
void apply(const QJsonObject &design, const QJsonObject &texts)
{
    di<ServiceOrneloBuildConfig>().setBuildConfig(BuildConfig::fromJson(QJsonObject{
        {u"general_config"_s, QJsonObject{{u"config"_s, design}}}, {u"texts_model"_s, texts}}));
}

} // namespace

class TestAppTranslates final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The callback is static, so it is not tied to one test's services. QtTest runs cleanup()
    // after each data row too, so a hook installed by registerDesign() does not reach the next
    // run.
    void cleanup() { ServiceOrneloBuildConfig::setOnConfigApplied({}); }

    void plural_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("form");
        const QStringList expected = {
            u"zero"_s, u"one"_s,  u"two"_s,  u"few"_s,  u"few"_s,  u"many"_s, u"many"_s, u"many"_s, u"many"_s,
            u"many"_s, u"many"_s, u"many"_s, u"many"_s, u"many"_s, u"many"_s, u"many"_s, u"many"_s, u"many"_s,
            u"many"_s, u"many"_s, u"many"_s, u"one"_s,  u"few"_s,  u"few"_s,  u"few"_s,  u"many"_s};
        // The count is the index into the list, which therefore needs exactly 26 entries for 0 to
        // 25.
        for (int n = 0; n <= 25; ++n)
            QTest::addRow("%d", n) << n << expected[n];
        QTest::newRow("101") << 101 << u"one"_s;
        // 111 ends in 1, but its remainder by 100 is 11, and the teens take "many"; 101 leaves 1
        // and stays "one".
        QTest::newRow("111") << 111 << u"many"_s;
        QTest::newRow("112") << 112 << u"many"_s;
        // The "two" form belongs to the exact count 2. 1002 leaves 2 and 2, which gives "few".
        QTest::newRow("1002") << 1002 << u"few"_s;
        // Below zero no exact match applies and the remainders are the
        // non-negative ones: −1 leaves 9 and 99.
        QTest::newRow("-1") << -1 << u"many"_s;
        QTest::newRow("-2") << -2 << u"many"_s;
        // −8 leaves 2 and 92, hence "few", where a plain 8 would be "many".
        QTest::newRow("-8") << -8 << u"few"_s;
        QTest::newRow("-9") << -9 << u"one"_s;
        QTest::newRow("-11") << -11 << u"many"_s;
        QTest::newRow("-12") << -12 << u"many"_s;
        QTest::newRow("-19") << -19 << u"one"_s;
        // −89 leaves 1 and 11: the 11 overrules the final 1, as it does for 111.
        QTest::newRow("-89") << -89 << u"many"_s;
        QTest::newRow("-98") << -98 << u"few"_s;
        QTest::newRow("-111") << -111 << u"many"_s;
    }
    void plural()
    {
        QFETCH(int, count);
        QFETCH(QString, form);
        // Six different words show which argument was picked. No row expects "other", as whole
        // counts end in one of the first five.
        QCOMPARE(AppTranslatesText::plural(count, u"zero"_s, u"one"_s, u"two"_s, u"few"_s, u"many"_s, u"other"_s), form);
    }

    void defaultsCarryTheirSpecialCharacters()
    {
        QCOMPARE(AppTranslatesText::defaultText(AppTranslates::connectSuccessMessage),
                 u"Терминал №%s\u2028в ресторане %s"_s);
        QCOMPARE(AppTranslatesText::defaultText(AppTranslates::connectSuccessTitle),
                 u"Вы подключены\nк\u00a0терминалу"_s);
        QCOMPARE(AppTranslatesText::name(AppTranslates::settingsPinTitle), u"settingsPinTitle"_s);
        QVERIFY(AppTranslatesText::isUpperForm(AppTranslates::orderTitle));
        QVERIFY(!AppTranslatesText::isUpperForm(AppTranslates::alertAccept));
    }

    void overrides_data()
    {
        QTest::addColumn<QByteArray>("textsModel");
        QTest::addColumn<QString>("expected"); // "" = nothing
        QTest::newRow("text") << QByteArray(R"({"orderTitle":"Ваш заказ"})") << u"Ваш заказ"_s;
        QTest::newRow("empty text") << QByteArray(R"({"orderTitle":""})") << QString();
        QTest::newRow("map ru") << QByteArray(R"({"orderTitle":{"ru":"Чек","en":"Bill"}})") << u"Чек"_s;
        // Another language does not stand in for a missing "ru".
        QTest::newRow("map en only") << QByteArray(R"({"orderTitle":{"en":"Bill"}})") << QString();
        QTest::newRow("map ru number") << QByteArray(R"({"orderTitle":{"ru":5}})") << QString();
        QTest::newRow("number") << QByteArray(R"({"orderTitle":5})") << QString();
        QTest::newRow("absent") << QByteArray(R"({})") << QString();
    }
    void overrides()
    {
        QFETCH(QByteArray, textsModel);
        QFETCH(QString, expected);
        const BuildConfig config = BuildConfig::fromJson(
            QJsonObject{{u"texts_model"_s, QJsonDocument::fromJson(textsModel).object()}});
        // value_or() turns an absent override into an empty string, so rows expecting nothing pass
        // for either result.
        QCOMPARE(config.getTranslate(u"orderTitle"_s).value_or(QString()), expected);
    }

    // Texts resolve through the stored build configuration, then the
    // translation table, then the built-in text.
    void sourcesInOrder()
    {
        TestEnv env;
        QCOMPARE(AppTranslatesText::toString(AppTranslates::orderTitle), u"Заказ"_s); // nothing registered

        lazy<Translate>();
        di<Translate>().setTexts({{u"orderTitle"_s, u"Заказ из таблицы"_s}, {u"orderSummaryTotal"_s, u"Всего"_s}});
        QCOMPARE(AppTranslatesText::toString(AppTranslates::orderTitle), u"Заказ из таблицы"_s);

        registerDesign();
        QCOMPARE(AppTranslatesText::toString(AppTranslates::orderTitle), u"Заказ из таблицы"_s); // none stored
        // Only orderTitle is overridden, so the checks below show the fallback working per key:
        // orderSummaryTotal still comes from the table and alertAccept, found in neither, from the
        // built-in text.
        apply(QJsonObject{}, QJsonObject{{u"orderTitle"_s, QJsonObject{{u"ru"_s, u"Ваш заказ"_s}}}});
        QCOMPARE(AppTranslatesText::toString(AppTranslates::orderTitle), u"Ваш заказ"_s);
        QCOMPARE(AppTranslatesText::toString(AppTranslates::orderSummaryTotal), u"Всего"_s);
        QCOMPARE(AppTranslatesText::toString(AppTranslates::alertAccept), u"Понятно"_s);
        QCOMPARE(AppTranslatesText::toUpperCaseIfDefault(AppTranslates::orderTitle), u"ВАШ ЗАКАЗ"_s);
    }

    // Upper case follows the active design's "caps".
    void caps_data()
    {
        QTest::addColumn<QJsonValue>("caps");
        QTest::addColumn<bool>("upper");
        // Undefined marks the row where caps() leaves the key out altogether.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("false") << QJsonValue(false) << false;
        QTest::newRow("Off") << QJsonValue(u"Off"_s) << false;
        QTest::newRow("0") << QJsonValue(0) << false;
        // An unrecognised word does not switch capitals off; the default stays.
        QTest::newRow("maybe") << QJsonValue(u"maybe"_s) << true;
    }
    void caps()
    {
        QFETCH(QJsonValue, caps);
        QFETCH(bool, upper);
        TestEnv env;
        QCOMPARE(AppTranslatesText::toUpperCaseIfDefault(u"Итого"_s), u"ИТОГО"_s); // the default design
        registerDesign();
        QJsonObject design;
        if (!caps.isUndefined())
            design.insert(u"caps"_s, caps);
        apply(design, QJsonObject{{u"orderTitle"_s, u"Ваш заказ"_s}});
        QCOMPARE(AppTranslatesText::toUpperCaseIfDefault(u"Итого"_s), upper ? u"ИТОГО"_s : u"Итого"_s);
        // The overload taking a text id resolves the override first and then applies the same caps
        // rule as the plain string above.
        QCOMPARE(AppTranslatesText::toUpperCaseIfDefault(AppTranslates::orderTitle),
                 upper ? u"ВАШ ЗАКАЗ"_s : u"Ваш заказ"_s);
    }

    void fillPlaceholdersInOrder()
    {
        QCOMPARE(AppTranslatesText::fill(u"Терминал №%s\u2028в ресторане %s"_s, {u"42"_s, u"Ромашка"_s}),
                 u"Терминал №42\u2028в ресторане Ромашка"_s);
        // An inserted value is not scanned again, so the "%s" put in first survives, and the
        // second placeholder, with no argument left, becomes empty.
        QCOMPARE(AppTranslatesText::fill(u"%s и %s"_s, {u"%s"_s}), u"%s и "_s);
    }
};

QTEST_GUILESS_MAIN(TestAppTranslates)
#include "test_app_translates.moc"
