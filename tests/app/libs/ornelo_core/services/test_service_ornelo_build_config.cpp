/*
 * Tests ServiceOrneloBuildConfig from both ends: loading a build configuration from a JSON file
 * and fetching one over HTTP. A typical file test writes bytes to a temporary directory, points
 * the service at them, runs init() or initFromFile(), then checks the stored configuration, the
 * applied hook and the captured log. The fetch tests script one answer in a local HttpReceiver and
 * check the request, the returned value or the exception. run() drives each coroutine to its end.
 * The hook, the debug values and the dev mode are static and outlive a service object, so
 * cleanup() resets them.
 */
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/models/json_parse_error.h"
#include "configs/app_settings.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/fixtures.h"
#include "support/http_receiver.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Marker strings that the build_config/full.json fixture is expected to contain. The log checks
// walk the whole list, and loggedFileTextHidesCredentials compares index 4 with intercomIosApiKey,
// so the order matters. Keep the strings in step with the fixture: a marker that no longer occurs
// there makes its log check pass without testing anything.
const QStringList kSecretValues = {
    u"SECRET-metrica-7f3a9c2e"_s,
    u"SECRET-clickhouse-51d0e8"_s,
    u"SECRET-mapsapi-2b7c41"_s,
    u"SECRET-yandexweb-88e1f0"_s,
    u"SECRET-intercomios-ios_sdk-3c9f"_s,
    u"SECRET-intercomandroid-android_sdk-7e21"_s,
};

// The fetch tests search the log for the part before the dot, Ab12Cd34. Changing the key means
// changing those literals and the 401 body in fetchFailures_data as well.
const QString kApiKey = u"Api-Key Ab12Cd34.0123456789abcdefABCDEF0123456789"_s;

// One fixed file name is used, so a second call on the same directory replaces the first file. The
// directory must outlive each use of the returned path, because QTemporaryDir removes its contents
// when it is destroyed.
QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(u"build_config.json"_s);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    // The bytes may still sit in QFile's buffer after this call. The destructor closes and flushes
    // the file on return, before the caller hands the path to the service.
    f.write(bytes);
    return path;
}

// Case-sensitive substring search that keeps the log order, so callers can count matches or take
// the first one. No match gives an empty list, on which first() must not be called; hence the size
// checks before it.
QStringList linesWith(const QStringList &lines, const QString &text)
{
    QStringList out;
    for (const QString &l : lines)
        if (l.contains(text))
            out << l;
    return out;
}

// QCoro::waitFor never returns when the task throws; these carry the
// exception out of the nested loop and rethrow it here.
template <typename T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> captured(QCoro::Task<T> task)
{
    // The pair has two states: a value with a null exception pointer, or no value with a set
    // pointer. Since both leave by co_return, the waiting loop sees an ordinary finish.
    try {
        co_return std::pair<std::optional<T>, std::exception_ptr>{co_await std::move(task), nullptr};
    } catch (...) {
        // current_exception() keeps the thrown type, so run() can rethrow a JsonParseError as
        // exactly that. The typed handlers in fetchFailures depend on it.
        co_return std::pair<std::optional<T>, std::exception_ptr>{std::nullopt, std::current_exception()};
    }
}

template <typename T>
T run(QCoro::Task<T> task)
{
    // Blocks in a nested event loop until the task ends, so timers and sockets the task waits for
    // are still served.
    auto [value, error] = QCoro::waitFor(captured(std::move(task)));
    if (error)
        std::rethrow_exception(error);
    // A null error means captured() took its first co_return, so the optional holds a value here.
    return std::move(*value);
}

// Overload for tasks without a result, used here for init(). It does not go through captured(), so
// it suits tasks that report failure by other means than throwing, as init() does through
// isLoadedFromFile() and the log.
void run(QCoro::Task<void> task)
{
    QCoro::waitFor(std::move(task));
}

} // namespace

// QTest runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row, with cleanup() after every
// row.
class TestServiceOrneloBuildConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void shippedFileLoadsAndAppliesTheDesign();
    void brokenFileLeavesEmptyConfiguration_data();
    void brokenFileLeavesEmptyConfiguration();
    void unreadableShippedFileIsReported();
    void failedReloadKeepsTheStoredConfiguration();
    void fileWithByteOrderMarkLoads();
    void failingHookKeepsNewConfigurationAndPassesError();
    void readingBeforeAnyConfigurationFails();
    void loggedFileTextHidesCredentials();

    void fetchSendsKeyAndParsesAnswer();
    void fetchFailures_data();
    void fetchFailures();
    void fetchTimesOut();
    void requestUrl_data();
    void requestUrl();

    void debugValuesDefaultToSettings();
    void baseUrlGivesEmptyLocalization();
};

// Runs even when a check failed half-way. The hooks set by the tests capture locals of the
// finished function by reference, so a hook left in place would write to dead variables on the
// next stored configuration.
void TestServiceOrneloBuildConfig::cleanup()
{
    ServiceOrneloBuildConfig::setOnConfigApplied({});
    ServiceOrneloBuildConfig::restoreBuiltInDebugValues();
    ServiceOrneloBuildConfig::setDevMode(false);
}

// End-to-end check of the resource built into the program: no asset path is set, so init() reads
// the default one. The hook must fire once, and with the same configuration that getBuildConfig()
// returns afterwards.
void TestServiceOrneloBuildConfig::shippedFileLoadsAndAppliesTheDesign()
{
    TestEnv env;
    QList<BuildConfig> applied;
    ServiceOrneloBuildConfig::setOnConfigApplied([&applied](const BuildConfig &c) { applied << c; });

    ServiceOrneloBuildConfig service;
    QCOMPARE(service.assetPath(), u":/assets/build_config.json"_s);
    QVERIFY2(QFile::exists(service.assetPath()), "the shipped configuration is not among the resources");
    run(service.init());

    QVERIFY(service.isLoadedFromFile());
    QVERIFY(service.getBuildConfig().generalConfig.designConfig.isClassic());
    QCOMPARE(applied.size(), 1);
    QVERIFY(applied.first() == service.getBuildConfig());

    // Each step must be logged exactly once, so a repeated load or a second call of init() inside
    // the service would show up as a count of 2. The log texts are matched literally, including
    // the Russian words.
    const QStringList lines = env.logLines();
    QCOMPARE(linesWith(lines, u"[ServiceOrneloBuildConfig.init] вызван"_s).size(), 1);
    QCOMPARE(linesWith(lines, u"[ServiceOrneloBuildConfig.init] релизный режим"_s).size(), 1);
    QCOMPARE(linesWith(lines, u"[ServiceOrneloBuildConfig.initFromFile] вызван"_s).size(), 1);
    QCOMPARE(linesWith(lines, u"[ServiceOrneloBuildConfig.initFromFile] текст файла[{"_s).size(), 1);
    QCOMPARE(linesWith(lines, u"[ServiceOrneloBuildConfig.initFromFile] завершен"_s).size(), 1);
    QVERIFY(linesWith(lines, u"Ошибка"_s).isEmpty());
}

// One row per way a load can fail: reading, JSON syntax, the root type, then single values at
// growing depth. For value errors the reason is the dotted path from the root, so a size given
// without a family in style "big" must be reported at
// general_config.config.font_styles.big.font_family.
void TestServiceOrneloBuildConfig::brokenFileLeavesEmptyConfiguration_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<QString>("reason");     // part of the "Ошибка" line

    // QByteArray() is null, which the test reads as "write no file". QByteArray("") would not be
    // null and would give an existing, empty file instead.
    QTest::newRow("missing file") << QByteArray() << u"cannot read"_s;
    QTest::newRow("not JSON") << QByteArray("{\"general_config\": ") << u"malformed JSON"_s;
    QTest::newRow("a list") << QByteArray("[]") << u"expected an object"_s;
    QTest::newRow("title is a number") << QByteArray("{\"general_config\":{\"title\":7}}")
                                       << u"general_config.title"_s;
    QTest::newRow("colour not hex")
        << QByteArray("{\"general_config\":{\"config\":{\"preset\":\"modern\",\"preloader_tone\":\"#XYZXYZ\"}}}")
        << u"general_config.config.preloader_tone"_s;
    QTest::newRow("text style without family")
        << QByteArray("{\"general_config\":{\"config\":{\"font_styles\":{\"big\":{\"size\":100}}}}}")
        << u"general_config.config.font_styles.big.font_family"_s;
}

// A failed first load must still leave the program usable: init() returns normally, stores a
// default BuildConfig and fires the hook once for it. Compare
// failedReloadKeepsTheStoredConfiguration, where something is already stored and the fallback must
// not replace it.
void TestServiceOrneloBuildConfig::brokenFileLeavesEmptyConfiguration()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    TestEnv env;
    QTemporaryDir dir;
    int appliedCount = 0;
    ServiceOrneloBuildConfig::setOnConfigApplied([&appliedCount](const BuildConfig &) { ++appliedCount; });

    ServiceOrneloBuildConfig service;
    service.setAssetPath(content.isNull() ? dir.filePath(u"absent.json"_s) : writeFile(dir, content));
    run(service.init());

    QVERIFY(!service.isLoadedFromFile());
    // Texts and the design still resolve: an empty configuration is in place
    // and the design was rebuilt from it.
    QVERIFY(service.hasBuildConfig());
    QVERIFY(service.getBuildConfig() == BuildConfig());
    QCOMPARE(appliedCount, 1);

    // The failure must give a single line, marked [I], that names the cause from the data row.
    const QStringList errorLines = linesWith(env.logLines(), u"[ServiceOrneloBuildConfig.initFromFile] Ошибка"_s);
    QCOMPARE(errorLines.size(), 1);
    QVERIFY2(errorLines.first().contains(u"[I]"_s), qPrintable(errorLines.first()));
    QVERIFY2(errorLines.first().contains(reason), qPrintable(errorLines.first()));
}

// A shipped file that cannot be parsed must also reach the crash reporter. The local receiver
// plays the reporting server, and slug is set to false where a text is expected, which yields the
// message searched for below.
void TestServiceOrneloBuildConfig::unreadableShippedFileIsReported()
{
    TestEnv env;
    HttpReceiver receiver;
    CrashReporter::start(u"http://pubkey0123@127.0.0.1:%1/42"_s.arg(receiver.port()));
    QTemporaryDir dir;
    ServiceOrneloBuildConfig service;
    service.setAssetPath(writeFile(dir, QByteArray("{\"general_config\":{\"slug\":false}}")));
    run(service.init());

    // Reports held from before the start may arrive first.
    const auto reported = [&receiver] {
        // Both texts must be in the same request body; two separate reports holding one each do
        // not count.
        for (const HttpRequestRecord &r : receiver.requests())
            if (r.body.contains("shipped build configuration")
                && r.body.contains("general_config.slug: expected a text"))
                return true;
        return false;
    };
    // The report arrives some time after init() returns, so the check is repeated while events are
    // processed, until it holds or QTest's time limit runs out.
    QTRY_VERIFY(reported());
    // The receiver and its port are gone once this function returns, so the reporter is given an
    // empty address first.
    CrashReporter::start(QString());
}

// The empty fallback is meant for a service that has nothing yet. Here "remote" is stored before
// init() fails on the missing file, so the title must still be "remote" while isLoadedFromFile()
// stays false.
void TestServiceOrneloBuildConfig::failedReloadKeepsTheStoredConfiguration()
{
    TestEnv env;
    QTemporaryDir dir;
    ServiceOrneloBuildConfig service;
    BuildConfig remote;
    remote.generalConfig.title = u"remote"_s;
    service.setBuildConfig(remote);

    service.setAssetPath(dir.filePath(u"absent.json"_s));
    run(service.init());
    QVERIFY(!service.isLoadedFromFile());
    QCOMPARE(service.getBuildConfig().generalConfig.title, u"remote"_s);
}

// The file starts with the three UTF-8 mark bytes EF BB BF. In the literal the brace right after
// BF is not a hex digit, so the escape ends there and the JSON text follows intact.
void TestServiceOrneloBuildConfig::fileWithByteOrderMarkLoads()
{
    TestEnv env;
    QTemporaryDir dir;
    ServiceOrneloBuildConfig service;
    service.setAssetPath(writeFile(dir, QByteArray("\xEF\xBB\xBF{\"general_config\":{\"title\":\"BOM\"}}")));
    QVERIFY(run(service.initFromFile()));
    QCOMPARE(service.getBuildConfig().generalConfig.title, u"BOM"_s);
}

// Storing comes before the hook. A throwing hook therefore cannot undo the new configuration, and
// the two entry points differ in how they pass the failure on: setBuildConfig() lets it out,
// initFromFile() logs it and returns false.
void TestServiceOrneloBuildConfig::failingHookKeepsNewConfigurationAndPassesError()
{
    TestEnv env;
    ServiceOrneloBuildConfig::setOnConfigApplied(
        [](const BuildConfig &) { throw std::runtime_error("design failed"); });
    ServiceOrneloBuildConfig service;
    BuildConfig c;
    c.generalConfig.title = u"new"_s;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, service.setBuildConfig(c));
    QCOMPARE(service.getBuildConfig().generalConfig.title, u"new"_s);

    // From the file: the load counts as failed, the configuration stays stored.
    QTemporaryDir dir;
    service.setAssetPath(writeFile(dir, QByteArray("{\"general_config\":{\"title\":\"from file\"}}")));
    QVERIFY(!run(service.initFromFile()));
    QCOMPARE(service.getBuildConfig().generalConfig.title, u"from file"_s);
    QVERIFY(!linesWith(env.logLines(), u"Ошибка  ERROR: design failed"_s).isEmpty());
}

// Reading too early is a mistake in the calling order, so it throws std::logic_error instead of
// handing out an empty configuration. hasBuildConfig() is the question to ask first.
void TestServiceOrneloBuildConfig::readingBeforeAnyConfigurationFails()
{
    TestEnv env;
    ServiceOrneloBuildConfig service;
    QVERIFY(!service.hasBuildConfig());
    QVERIFY_THROWS_EXCEPTION(std::logic_error, service.getBuildConfig());
}

// Masking applies to the logged text and not to the parsed object. The last check guards that
// difference: the configuration must still hold the key that the log shows as stars.
void TestServiceOrneloBuildConfig::loggedFileTextHidesCredentials()
{
    TestEnv env;
    QTemporaryDir dir;
    ServiceOrneloBuildConfig service;
    service.setAssetPath(writeFile(dir, readFixture(u"build_config/full.json"_s)));
    QVERIFY(run(service.initFromFile()));

    const QStringList textLines = linesWith(env.logLines(), u"текст файла["_s);
    QCOMPARE(textLines.size(), 1);
    QVERIFY(textLines.first().contains(u"\"click_house_password\": \"***\""_s));
    for (const QString &secret : kSecretValues)
        QVERIFY2(!env.logText().contains(secret), qPrintable(secret));
    // The parsed configuration still holds the real values.
    QCOMPARE(service.getBuildConfig().generalConfig.intercomIosApiKey, kSecretValues[4]);
}

// The answer is handed back to the caller and nothing is stored, so a fetched configuration takes
// effect only when someone passes it to setBuildConfig().
void TestServiceOrneloBuildConfig::fetchSendsKeyAndParsesAnswer()
{
    TestEnv env;
    HttpReceiver receiver;
    receiver.enqueueResponse(HttpScriptedResponse::withStatus(200, readFixture(u"build_config/full.json"_s)));
    ServiceOrneloBuildConfig service;

    const BuildConfig c = run(service.fetchFromBackEnd(kApiKey, receiver.url(u"/api/v01/config-app/x/"_s).toString()));
    QCOMPARE(c.generalConfig.title, u"Полынь"_s);
    // Fetching does not apply the configuration; the debug screen does.
    QVERIFY(!service.hasBuildConfig());

    QCOMPARE(receiver.requestCount(), 1);
    const HttpRequestRecord request = receiver.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, u"/api/v01/config-app/x/"_s);
    // The key goes out verbatim, "Api-Key " prefix included; the service adds nothing to the
    // caller's string.
    QCOMPARE(request.header("Authorization"), kApiKey.toUtf8());

    const QString log = env.logText();
    QVERIFY(log.contains(u"[ServiceOrneloBuildConfig.fetchFromBackEnd] вызван"_s));
    QVERIFY(log.contains(u"[ServiceOrneloBuildConfig.fetchFromBackEnd] ответ[{"_s));
    QVERIFY(!log.contains(u"Ab12Cd34"_s));
    for (const QString &secret : kSecretValues)
        QVERIFY2(!log.contains(secret), qPrintable(secret));
}

// parseError separates the two kinds of failure: a status such as 404 or 500 gives
// std::runtime_error, while a 200 whose body cannot be read as a configuration gives
// JsonParseError.
void TestServiceOrneloBuildConfig::fetchFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("parseError");

    QTest::newRow("404") << 404 << QByteArray("{\"detail\":\"not found\"}") << false;
    QTest::newRow("500") << 500 << QByteArray() << false;
    // The body repeats the start of the key, so this row fails if an error body is written to the
    // log unmasked.
    QTest::newRow("401 with a body naming the key") << 401 << QByteArray("{\"api_key\":\"Ab12Cd34.leaked\"}") << false;
    QTest::newRow("body is a list") << 200 << QByteArray("[]") << true;
    QTest::newRow("body is not JSON") << 200 << QByteArray("<html>") << true;
    QTest::newRow("malformed design value") << 200
                                            << QByteArray("{\"general_config\":{\"config\":{\"rounded_card\":{},"
                                                          "\"color_styles\":{\"hint\":\"pale\"}}}}")
                                            << true;
}

// Returning normally is a failure too, which the threw flag catches. JsonParseError is handled
// first, so it cannot end in the runtime_error branch whatever its base class. In that second
// branch the message must contain the status number, for example "404".
void TestServiceOrneloBuildConfig::fetchFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, parseError);
    TestEnv env;
    HttpReceiver receiver;
    receiver.enqueueResponse(HttpScriptedResponse::withStatus(status, body));
    ServiceOrneloBuildConfig service;

    bool threw = false;
    try {
        run(service.fetchFromBackEnd(kApiKey, receiver.url(u"/cfg/"_s).toString()));
    } catch (const JsonParseError &) {
        threw = true;
        QVERIFY(parseError);
    } catch (const std::runtime_error &e) {
        threw = true;
        QVERIFY2(!parseError, e.what());
        QVERIFY(QString::fromUtf8(e.what()).contains(QString::number(status)));
    }
    QVERIFY(threw);
    QVERIFY(!env.logText().contains(u"Ab12Cd34"_s));
}

// The receiver takes the request and does not answer, so the exception can come only from the 300
// ms limit set here. It keeps the test short and must be set before the fetch starts.
void TestServiceOrneloBuildConfig::fetchTimesOut()
{
    TestEnv env;
    HttpReceiver receiver;
    receiver.enqueueResponse(HttpScriptedResponse::hang());
    ServiceOrneloBuildConfig service;
    service.setFetchTimeout(300ms);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             run(service.fetchFromBackEnd(kApiKey, receiver.url().toString())));
}

// Plain http is upgraded to https except for hosts on this machine, which the local test receivers
// need. An empty expected value means the address must be refused.
void TestServiceOrneloBuildConfig::requestUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected"); // empty: refused

    QTest::newRow("http is upgraded") << u"http://cfg.example.org/api/v01/config-app/1/"_s
                                      << u"https://cfg.example.org/api/v01/config-app/1/"_s;
    QTest::newRow("upper-case scheme") << u"HTTP://cfg.example.org/a"_s << u"https://cfg.example.org/a"_s;
    QTest::newRow("every http:// is replaced") << u"http://cfg.example.org/?next=http://x"_s
                                               << u"https://cfg.example.org/?next=https://x"_s;
    QTest::newRow("https stays") << u"https://cfg.example.org/a"_s << u"https://cfg.example.org/a"_s;
    QTest::newRow("loopback http stays") << u"http://127.0.0.1:8080/a"_s << u"http://127.0.0.1:8080/a"_s;
    QTest::newRow("localhost http stays") << u"http://localhost:8080/a"_s << u"http://localhost:8080/a"_s;
    QTest::newRow("ftp") << u"ftp://cfg.example.org/a"_s << QString();
    QTest::newRow("no scheme") << u"cfg.example.org/a"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestServiceOrneloBuildConfig::requestUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    if (expected.isEmpty()) {
        // Refusal is an exception, not an empty QUrl, so callers need no check of the returned
        // value.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ServiceOrneloBuildConfig::requestUrl(url));
        return;
    }
    QCOMPARE(ServiceOrneloBuildConfig::requestUrl(url).toString(), expected);
}

// The debug address comes from the configServiceUrl setting until setDebugUrl() overrides it.
// restoreBuiltInDebugValues() drops the override, and the address from the setting must show
// through again.
void TestServiceOrneloBuildConfig::debugValuesDefaultToSettings()
{
    TestEnv env;
    AppSettings::instance().set(u"configServiceUrl"_s, u"https://cfg.example.org/api/v01/config-app/1/"_s);
    QCOMPARE(ServiceOrneloBuildConfig::debugUrl(), u"https://cfg.example.org/api/v01/config-app/1/"_s);
    ServiceOrneloBuildConfig::setDebugUrl(u"https://other.example.org/"_s);
    ServiceOrneloBuildConfig::setDebugSecret(kApiKey);
    QCOMPARE(ServiceOrneloBuildConfig::debugUrl(), u"https://other.example.org/"_s);
    QCOMPARE(ServiceOrneloBuildConfig::debugSecret(), kApiKey);
    ServiceOrneloBuildConfig::restoreBuiltInDebugValues();
    QCOMPARE(ServiceOrneloBuildConfig::debugUrl(), u"https://cfg.example.org/api/v01/config-app/1/"_s);
    QVERIFY(!ServiceOrneloBuildConfig::isDevMode());
}

// This service supplies a localization with nothing filled in: equal to a default-built one, with
// no brands and a design that serialises to an empty object.
void TestServiceOrneloBuildConfig::baseUrlGivesEmptyLocalization()
{
    const Localization l = ServiceOrneloBaseUrl().getLocalization();
    QVERIFY(l == Localization());
    QCOMPARE(l.serverUrl, QString());
    QVERIFY(l.brands.isEmpty());
    QCOMPARE(l.designConfig.toJson(), QJsonObject());
}

// No window system is needed, yet the application object is, because waitFor() and the network
// code run on its event loop. The .moc include has to follow, as the Q_OBJECT class is declared in
// a .cpp.
QTEST_GUILESS_MAIN(TestServiceOrneloBuildConfig)
#include "test_service_ornelo_build_config.moc"
