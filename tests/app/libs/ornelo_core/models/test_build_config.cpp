/*
 * Feeds JSON to BuildConfig::fromJson and checks the resulting fields, the JSON that toJson writes
 * back, or the key path carried by the JsonParseError. Localization and TapBarSetting are also
 * parsed on their own where a single rule is tested. Missing and null values give defaults, while
 * a value of the wrong type fails the parse. Data flows from literal text through parseObject,
 * from the shared fixture file, or from the configuration under assets, and the tests share no
 * state. The text lookup is tested by filling textsModel directly, without parsing.
 */
#include "app/libs/ornelo_core/models/build_config.h"
#include "app/models/json_parse_error.h"
#include "support/fixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Aborts the whole run on malformed test JSON. Without this, a typo in a literal would yield an
// empty object, and a test that expects defaults could pass for the wrong reason.
QJsonObject parseObject(const QString &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad test JSON: %s", qPrintable(json));
    return doc.object();
}

} // namespace

// The _data() slots only fill the table; the slot of the same name without the suffix then runs
// once per row and reads the columns with QFETCH, which needs the same names and types.
class TestBuildConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fullConfigurationIsWrittenBackUnchanged();
    void emptyObjectGivesDefaults();
    void nullCountsAsAbsent();
    void serverUrlEndsWithSlash_data();
    void serverUrlEndsWithSlash();
    void tapBarOrderIsCutTowardZero_data();
    void tapBarOrderIsCutTowardZero();
    void wrongTypeFailsWithKeyPath_data();
    void wrongTypeFailsWithKeyPath();
    void getTranslate_data();
    void getTranslate();
    void shippedConfigurationIsValid();
};

void TestBuildConfig::fullConfigurationIsWrittenBackUnchanged()
{
    const QJsonObject input = QJsonDocument::fromJson(readFixture(u"build_config/full.json"_s)).object();
    // The parse above reports no error, so a broken or missing fixture would show up only as an
    // empty object. This check stops the test before it compares two empty configurations.
    QVERIFY(!input.isEmpty());

    const BuildConfig first = BuildConfig::fromJson(input);
    // Exact equality requires the fixture to be in written form already. A server_url without its
    // final slash, for instance, would gain one on parsing and no longer match.
    QCOMPARE(first.toJson(), input);
    const BuildConfig second = BuildConfig::fromJson(first.toJson());
    QCOMPARE(second.toJson(), input);
    QVERIFY(first == second);

    const GeneralConfig &g = first.generalConfig;
    QCOMPARE(g.title, u"Полынь"_s);
    QCOMPARE(g.firebaseConfig->iosBundleId, u"ru.polyn.app"_s);
    // The service description is held as JSON text, not as a parsed object, so its quotes and
    // braces are compared as characters.
    QCOMPARE(g.agconnectServices, u"{\"client\":{}}"_s);
    QCOMPARE(g.designConfig.preset, u"classic"_s);
    QCOMPARE(first.localizations.size(), 2);
    QCOMPARE(first.localizations[0].brands.size(), 2);
    QCOMPARE(first.localizations[0].brands[0].designConfig.preset, u"modern"_s);
    QCOMPARE(first.localizations[0].associatedDomains, (QStringList{u"msk.example.org"_s, u"polyn.example.org"_s}));
}

void TestBuildConfig::emptyObjectGivesDefaults()
{
    const BuildConfig c = BuildConfig::fromJson(QJsonObject());
    QVERIFY(c.localizations.isEmpty());
    QVERIFY(c.textsModel.isEmpty());
    QVERIFY(!c.generalConfig.firebaseConfig);
    QVERIFY(!c.generalConfig.googleServicesConfig);

    // Plain text keys are written as empty strings even when they were absent, whereas the
    // optional parts, such as the Firebase configuration, are left out altogether. The design
    // configuration writes an empty object because it has no values.
    const QJsonObject expectedGeneral = parseObject(uR"({
        "title": "", "slug": "", "icon": "", "icon_background_color": "", "appstore_app_id": "",
        "google_play_app_id": "", "app_gallery_app_id": "", "intercom_app_id": "", "intercom_ios_api_key": "",
        "intercom_android_api_key": "", "deep_link_schema": "", "vendor_version": "", "miniapp_auth_url": "",
        "config": {}})"_s);
    QCOMPARE(c.toJson(), (QJsonObject{{u"general_config"_s, expectedGeneral},
                                      {u"localizations"_s, QJsonArray()},
                                      {u"texts_model"_s, QJsonObject()}}));
    QVERIFY(c == BuildConfig());
}

// Null is accepted for text, objects and lists alike, and the result must equal a
// default-constructed configuration. This is what separates null from a wrong type, which fails.
void TestBuildConfig::nullCountsAsAbsent()
{
    const BuildConfig c = BuildConfig::fromJson(parseObject(uR"({
        "general_config": {"title": null, "config": null, "firebase_config": null, "agconnect_services": null},
        "localizations": null, "texts_model": null})"_s));
    QVERIFY(c == BuildConfig());
}

void TestBuildConfig::serverUrlEndsWithSlash_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("serverUrl");
    QTest::newRow("without slash") << u"{\"server_url\":\"https://a.example.org/api\"}"_s
                                   << u"https://a.example.org/api/"_s;
    QTest::newRow("with slash") << u"{\"server_url\":\"https://a.example.org/\"}"_s << u"https://a.example.org/"_s;
    // The slash is added even when there is nothing before it, so both an empty and an absent
    // address become "/". Code that wants to know whether an address was configured cannot test
    // for an empty string.
    QTest::newRow("empty") << u"{\"server_url\":\"\"}"_s << u"/"_s;
    QTest::newRow("absent") << u"{}"_s << u"/"_s;
}

void TestBuildConfig::serverUrlEndsWithSlash()
{
    QFETCH(QString, json);
    QFETCH(QString, serverUrl);
    const Localization l = Localization::fromJson(parseObject(json));
    QCOMPARE(l.serverUrl, serverUrl);
    // The corrected address is also what gets written, so parsing the output again adds no second
    // slash.
    QCOMPARE(l.toJson().value(u"server_url"_s).toString(), serverUrl);
}

// The rows tell truncation from its alternatives: rounding would turn 3.9 into 4, and rounding
// down would turn -2.5 into -3.
void TestBuildConfig::tapBarOrderIsCutTowardZero_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("order");
    QTest::newRow("3.9") << u"{\"order\":3.9}"_s << 3;
    QTest::newRow("-2.5") << u"{\"order\":-2.5}"_s << -2;
    QTest::newRow("absent") << u"{}"_s << 0;
}

void TestBuildConfig::tapBarOrderIsCutTowardZero()
{
    QFETCH(QString, json);
    QFETCH(int, order);
    const TapBarSetting t = TapBarSetting::fromJson(parseObject(json));
    QCOMPARE(t.order, order);
    // Comparing the whole object also checks that the fraction is gone from the output and that
    // absent texts come back as empty strings.
    QCOMPARE(t.toJson(), (QJsonObject{{u"deeplink"_s, u""_s}, {u"icon"_s, u""_s}, {u"icon_active"_s, u""_s},
                                      {u"order"_s, order}}));
}

// A path joins object keys with dots and adds a zero-based index in brackets for list elements. In
// the list [{},5] the first element is valid and the second fails, which gives localizations[1].
void TestBuildConfig::wrongTypeFailsWithKeyPath_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("path");

    QTest::newRow("title is a number") << u"{\"general_config\":{\"title\":5}}"_s << u"general_config.title"_s;
    QTest::newRow("general_config is a list") << u"{\"general_config\":[]}"_s << u"general_config"_s;
    QTest::newRow("firebase config is text") << u"{\"general_config\":{\"firebase_config\":\"x\"}}"_s
                                             << u"general_config.firebase_config"_s;
    QTest::newRow("firebase field is a number")
        << u"{\"general_config\":{\"firebase_config\":{\"ios_app_id\":1}}}"_s
        << u"general_config.firebase_config.ios_app_id"_s;
    QTest::newRow("optional text is a boolean") << u"{\"general_config\":{\"google_service_info\":true}}"_s
                                                << u"general_config.google_service_info"_s;
    QTest::newRow("nested design value") << u"{\"general_config\":{\"config\":{\"preloader_tone\":\"dark\"}}}"_s
                                         << u"general_config.config.preloader_tone"_s;
    QTest::newRow("localizations is a map") << u"{\"localizations\":{}}"_s << u"localizations"_s;
    QTest::newRow("localization is a number") << u"{\"localizations\":[{},5]}"_s << u"localizations[1]"_s;
    QTest::newRow("associated domain is a number")
        << u"{\"localizations\":[{\"associated_domains\":[\"a\",1]}]}"_s
        << u"localizations[0].associated_domains[1]"_s;
    // Here the reported key is missing rather than mistyped: a font style must have a font_family,
    // and the path names the key that was looked for. It also shows that the path stays complete
    // through two lists and the nested design configuration.
    QTest::newRow("brand design value")
        << u"{\"localizations\":[{\"brands\":[{\"config\":{\"font_styles\":{\"big\":{}}}}]}]}"_s
        << u"localizations[0].brands[0].config.font_styles.big.font_family"_s;
    QTest::newRow("texts_model is a list") << u"{\"texts_model\":[]}"_s << u"texts_model"_s;
}

void TestBuildConfig::wrongTypeFailsWithKeyPath()
{
    QFETCH(QString, json);
    QFETCH(QString, path);
    try {
        BuildConfig::fromJson(parseObject(json));
        // Reached only if nothing was thrown; without it, a parser that accepted the bad input
        // would pass the test silently.
        QFAIL("parsed a malformed build configuration");
    } catch (const JsonParseError &e) {
        QCOMPARE(e.path(), path);
    }
}

// A null QString in the expected column means that no text is returned, which is different from
// returning an empty one. An empty translation counts as no translation.
void TestBuildConfig::getTranslate_data()
{
    QTest::addColumn<QJsonValue>("entry");
    QTest::addColumn<QString>("expected"); // null QString: nothing

    QTest::newRow("text") << QJsonValue(u"Ваш заказ"_s) << u"Ваш заказ"_s;
    QTest::newRow("empty text") << QJsonValue(u""_s) << QString();
    QTest::newRow("map with ru") << QJsonValue(QJsonObject{{u"ru"_s, u"Заказ"_s}, {u"en"_s, u"Order"_s}})
                                 << u"Заказ"_s;
    // There is no fallback to another language: without a usable "ru" entry the lookup gives
    // nothing, even though an English text exists.
    QTest::newRow("map with en only") << QJsonValue(QJsonObject{{u"en"_s, u"Order"_s}}) << QString();
    QTest::newRow("map with empty ru") << QJsonValue(QJsonObject{{u"ru"_s, u""_s}}) << QString();
    QTest::newRow("map with ru a number") << QJsonValue(QJsonObject{{u"ru"_s, 5}}) << QString();
    QTest::newRow("number") << QJsonValue(5) << QString();
    QTest::newRow("list") << QJsonValue(QJsonArray{u"Заказ"_s}) << QString();
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QString();
}

void TestBuildConfig::getTranslate()
{
    QFETCH(QJsonValue, entry);
    QFETCH(QString, expected);
    BuildConfig c;
    // The Undefined row leaves the key out, so it tests a missing entry and not a stored value.
    if (!entry.isUndefined())
        c.textsModel.insert(u"orderTitle"_s, entry);
    const auto text = c.getTranslate(u"orderTitle"_s);
    // Presence is compared first, so the optional is dereferenced only when it holds a text.
    QCOMPARE(text.has_value(), !expected.isNull());
    if (text)
        QCOMPARE(*text, expected);
}

// Reads the real asset from the source tree, so a change of preset or of these two texts in that
// file must be matched here. The syntax check comes before parsing because a broken document would
// otherwise turn into an empty object and quietly give defaults.
void TestBuildConfig::shippedConfigurationIsValid()
{
    QFile file(sourceDir() + u"/assets/build_config.json"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const BuildConfig c = BuildConfig::fromJson(doc.object());
    QVERIFY(c.generalConfig.designConfig.isClassic());
    QCOMPARE(c.getTranslate(u"orderTitle"_s), u"Ваш заказ"_s);
    QCOMPARE(c.getTranslate(u"recommendationsTitle"_s), u"Шеф\nрекомендует"_s);
}

QTEST_GUILESS_MAIN(TestBuildConfig)
#include "test_build_config.moc"
