// The saved state of the terminal link: token data, pairing payload, connect
// answer, own terminal id and device name, across restarts and bad saved data.

#include "app/services/service_auth.h"
#include "app/services/service_device.h"
#include "app/services/service_payloads.h"
#include "app/services/service_terminals.h"
#include "configs/app_settings.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_storage.h"
#include "support/utils/utils_redaction.h"

#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// What a start-up brings up for these services: the registry entries and an
// open store. Calling it again on the same data dir is a restart.
void startProcess()
{
    // The factories run when di<T>() first asks for a type, so the order of these registrations
    // does not matter. The restart leaves static state alone: UtilsRedaction, CrashReporter and
    // AppSettings are not reached through the locator and keep what they hold.
    auto &locator = ServiceLocator::instance();
    // Drops the instances of the previous start, so what a service knows afterwards has to come
    // from the store. References taken with di<T>() before this point must be fetched again.
    locator.reset();
    locator.registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
    locator.registerLazySingleton<ToolsEventBus>([] { return std::make_shared<ToolsEventBus>(); });
    locator.registerLazySingleton<ServiceAuth>([] { return std::make_shared<ServiceAuth>(); });
    locator.registerLazySingleton<ServicePayloads>([] { return std::make_shared<ServicePayloads>(); });
    locator.registerLazySingleton<ServiceTerminals>([] { return std::make_shared<ServiceTerminals>(); });
    locator.registerLazySingleton<ServiceDevice>([] { return std::make_shared<ServiceDevice>(); });
    // Blocks until the store is open; callers read and write it right after startProcess()
    // returns.
    QCoro::waitFor(di<ToolsStorage>().init());
}

// The restore steps of start-up, in their order.
void restoreAll()
{
    di<ServiceAuth>().init();
    di<ServiceDevice>().init();
    di<ServicePayloads>().init();
    di<ServiceTerminals>().init();
}

// Text that does not parse yields an empty object here, not a failure, so a broken fixture shows
// up only in the checks that use it.
QJsonObject fixtureObject(const QString &name)
{
    return QJsonDocument::fromJson(readFixture(u"link/"_s + name)).object();
}

// Parsed anew on each call: a test can alter its copy and still compare with an unaltered one.
AuthData authFixture()
{
    return AuthData::fromJson(fixtureObject(u"auth_data.json"_s));
}
RootPayload payloadFixture()
{
    return RootPayload::fromJson(fixtureObject(u"root_payload.json"_s));
}
ConnectResponse connectFixture()
{
    return ConnectResponse::fromJson(fixtureObject(u"connect_response.json"_s));
}

// The blanks around [E] tie the match to the level label. Comparing the list itself with an empty
// one, not just its size, makes a failure print the unexpected line.
QStringList errorLines(const TestEnv &env)
{
    return env.logLines().filter(u" [E] "_s);
}

// A platform lookup that answers later and counts how often it was asked.
class SlowLookup final
{
public:
    int calls = 0;
    QString name = u"KIOSK-7"_s;

    // The coroutine uses its object again after the pause, so the SlowLookup must outlive the
    // task. The timer needs a running event loop, which QCoro::waitFor provides.
    QCoro::Task<QString> lookup()
    {
        // Counted before the pause, so two overlapping lookups would already show as 2.
        ++calls;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(50ms);
        co_await timer;
        co_return name;
    }
};

// QCoro tasks start running when called, so the second request is made while the first still waits
// for its 50 ms timer. Awaiting each call where it is made would put them one after the other and
// test no overlap.
QCoro::Task<QStringList> askTwiceAtOnce(ServiceDevice &device)
{
    QCoro::Task<QString> first = device.getDeviceName();
    QCoro::Task<QString> second = device.getDeviceName();
    const QString a = co_await std::move(first);
    const QString b = co_await std::move(second);
    co_return QStringList{a, b};
}

} // namespace

// Each test creates its TestEnv before startProcess(), because the environment decides which data
// dir the store opens. Slots ending in _data supply the rows for the test of the same name.
class TestLinkServices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstRunCreatesTerminalIdOnce();
    void emptyStoreStartsEmpty();
    void savedStateSurvivesRestart();
    void clearingRemovesSavedState();
    void unreadableSavedDataCountsAsAbsent_data();
    void unreadableSavedDataCountsAsAbsent();
    void secretsStayOutOfLogLines();
    void settingsPin();
    void containsToken_data();
    void containsToken();
    void deviceNameFromStore();
    void deviceLookupSharedByConcurrentCallers();
};

void TestLinkServices::firstRunCreatesTerminalIdOnce()
{
    TestEnv env;
    startProcess();
    di<ServiceTerminals>().init();
    const QString id = di<ServiceTerminals>().getTerminalId();
    const QUuid uuid = QUuid::fromString(id);
    QVERIFY2(!uuid.isNull(), qPrintable(id));
    QCOMPARE(uuid.version(), QUuid::Random);
    // QUuid::fromString also accepts the form with braces, so the text is compared with the form
    // without them as well.
    QCOMPARE(id, uuid.toString(QUuid::WithoutBraces));
    // Read from the store directly: the id must be saved by init() itself, not at some later
    // write.
    QCOMPARE(di<ToolsStorage>().getString(QString(ServiceTerminals::keyTerminalId)), id);

    startProcess();
    di<ServiceTerminals>().init();
    QCOMPARE(di<ServiceTerminals>().getTerminalId(), id);

    // Another installation gets another id.
    TestEnv other;
    // The newer TestEnv is now the current one, so this start opens an empty store although the
    // first environment still exists.
    startProcess();
    di<ServiceTerminals>().init();
    QVERIFY(di<ServiceTerminals>().getTerminalId() != id);
}

void TestLinkServices::emptyStoreStartsEmpty()
{
    TestEnv env;
    startProcess();
    restoreAll();
    QVERIFY(!di<ServiceAuth>().getAuthData());
    QVERIFY(!di<ServiceAuth>().isContainsToken());
    QVERIFY(!di<ServicePayloads>().getData());
    QVERIFY(!di<ServiceTerminals>().getData());
    // Missing data is the normal first start and must not be reported, unlike data that is present
    // but unreadable.
    QCOMPARE(errorLines(env), QStringList());
    // No name is stored and this test installs no lookup; the caller then gets an empty string.
    QCOMPARE(QCoro::waitFor(di<ServiceDevice>().getDeviceName()), QString());
}

void TestLinkServices::savedStateSurvivesRestart()
{
    TestEnv env;
    startProcess();
    restoreAll();
    di<ServiceAuth>().setAuthData(authFixture());
    di<ServicePayloads>().setData(payloadFixture());
    di<ServiceTerminals>().setData(connectFixture());
    const QString id = di<ServiceTerminals>().getTerminalId();

    startProcess();
    restoreAll();
    // The getters return optionals, and QCOMPARE wants the same type on both sides, hence the
    // wrapping.
    QCOMPARE(di<ServiceAuth>().getAuthData(), std::optional<AuthData>(authFixture()));
    QCOMPARE(di<ServicePayloads>().getData(), std::optional<RootPayload>(payloadFixture()));
    QCOMPARE(di<ServiceTerminals>().getData(), std::optional<ConnectResponse>(connectFixture()));
    QCOMPARE(di<ServiceTerminals>().getTerminalId(), id);
    // A literal from the fixture: if the fixture failed to load, both sides of the comparisons
    // above could be equally empty and still match.
    QCOMPARE(di<ServicePayloads>().connection()->componentName, u"pos-front"_s);
    QCOMPARE(errorLines(env), QStringList());
}

void TestLinkServices::clearingRemovesSavedState()
{
    TestEnv env;
    startProcess();
    restoreAll();
    di<ServiceAuth>().setAuthData(authFixture());
    di<ServicePayloads>().setData(payloadFixture());
    di<ServiceTerminals>().setData(connectFixture());
    const QString id = di<ServiceTerminals>().getTerminalId();

    // Forgetting the token also forgets the pairing; the connect answer and
    // the terminal id stay.
    di<ServiceAuth>().clearApp();
    di<ServiceTerminals>().clear();
    // Checked before the restart too, so the values must leave memory at once and not just the
    // store.
    QVERIFY(!di<ServiceAuth>().getAuthData());
    QVERIFY(!di<ServicePayloads>().getData());

    startProcess();
    restoreAll();
    QVERIFY(!di<ServiceAuth>().getAuthData());
    QVERIFY(!di<ServicePayloads>().getData());
    QVERIFY(!di<ServiceTerminals>().getData());
    QCOMPARE(di<ServiceTerminals>().getTerminalId(), id);
    // The nullable getter tells a removed key from one that holds empty text; clearing has to
    // remove it.
    QVERIFY(!di<ToolsStorage>().getStringNullable(QString(ServiceAuth::keyStorageAuthData)));
    QVERIFY(!di<ToolsStorage>().getStringNullable(QString(ServicePayloads::keyPayload)));
    QVERIFY(!di<ToolsStorage>().getStringNullable(QString(ServiceTerminals::keyStorage)));
}

void TestLinkServices::unreadableSavedDataCountsAsAbsent_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("telltale"); // a part of the bad value that must not be quoted

    const QString token = QString(ServiceAuth::keyStorageAuthData);
    const QString payload = QString(ServicePayloads::keyPayload);
    const QString connect = QString(ServiceTerminals::keyStorage);

    // The altered objects are still valid JSON and fail only when converted to their types.
    // Together with the garbage rows they cover both stages of reading. Each planted value has an
    // unusual ending that can be searched for in the log.
    QJsonObject tokenWrongType = fixtureObject(u"auth_data.json"_s);
    tokenWrongType[u"expires_in"_s] = u"in-a-while-3f9c2b"_s;
    QJsonObject payloadMissing = fixtureObject(u"root_payload.json"_s);
    payloadMissing.remove(u"payload"_s);
    QJsonObject connectWrongType = fixtureObject(u"connect_response.json"_s);
    connectWrongType[u"rabbit_mq_config"_s] = u"amqp://gs:pw-7c1e5d0a@mq"_s;
    auto text = [](const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson()); };

    QTest::newRow("token: not JSON") << token << u"token-garbage-51ad7e0c"_s << u"51ad7e0c"_s;
    QTest::newRow("token: wrong type") << token << text(tokenWrongType) << u"3f9c2b"_s;
    // Keeps at most the first 60 characters: a believable beginning that breaks off before the
    // closing brace.
    QTest::newRow("token: cut short") << token << text(fixtureObject(u"auth_data.json"_s)).left(60)
                                      << u"eyJhbGciOiJSUzI1NiJ9"_s;
    QTest::newRow("payload: not JSON") << payload << u"payload-garbage-0b6f42aa"_s << u"0b6f42aa"_s;
    QTest::newRow("payload: no payload") << payload << text(payloadMissing) << u"283"_s;
    // Valid JSON whose root is an array where an object is expected.
    QTest::newRow("payload: a list") << payload << u"[\"list-value-9e2d\"]"_s << u"9e2d"_s;
    QTest::newRow("connect: not JSON") << connect << u"connect-garbage-77c0f1de"_s << u"77c0f1de"_s;
    QTest::newRow("connect: wrong type") << connect << text(connectWrongType) << u"7c1e5d0a"_s;
    // A key that exists without text counts as unreadable and is reported, while a missing key is
    // not.
    QTest::newRow("connect: empty text") << connect << QString() << QString();
}

// Start-up goes on without it: one error line naming the key and not the
// value, the key gone so that the next start is clean, and the other saved
// state untouched.
void TestLinkServices::unreadableSavedDataCountsAsAbsent()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, telltale);

    TestEnv env;
    startProcess();
    restoreAll();
    // All three values are saved properly first, so that the checks below can tell the one damaged
    // entry from its intact neighbours.
    di<ServiceAuth>().setAuthData(authFixture());
    di<ServicePayloads>().setData(payloadFixture());
    di<ServiceTerminals>().setData(connectFixture());
    // Written past the services, and after their setters, which would otherwise replace the bad
    // value with a good one.
    di<ToolsStorage>().putString(key, stored);

    startProcess();
    // Secrets registered by the setters above survive startProcess(). Left in place, they could
    // mask a quoted telltale and hide the leak this test looks for.
    UtilsRedaction::clearSecrets();
    env.clearLog();
    // The count runs on across rows, so only the difference is meaningful.
    const int heldBefore = CrashReporter::heldBeforeStart();
    restoreAll();

    // One line from the owner, and one report held until the crash reporter
    // starts (it does so only after start-up).
    const QString owner = key.section(u'.', 0, 0);
    const QStringList errors = errorLines(env);
    // The part of the key before the first dot names the owner: a key beginning with
    // "ServiceAuth." is expected under [ServiceAuth.init].
    const QStringList ownerLines = errors.filter(u"["_s + owner + u".init]"_s);
    QVERIFY2(ownerLines.size() == 1, qPrintable(errors.join(u'\n')));
    // Rules out further errors from the services whose data was fine.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(CrashReporter::heldBeforeStart(), heldBefore + 1);
    for (const QString &line : errors) {
        QVERIFY2(line.contains(key), qPrintable(line));
        // The time stamp's digits may hold a short telltale by chance.
        if (!telltale.isEmpty())
            QVERIFY2(!line.mid(line.indexOf(u" [E] "_s)).contains(telltale), qPrintable(line));
    }
    // Credentials are not even read into a log line by the store.
    if (UtilsRedaction::isCredentialStorageKey(key) && !telltale.isEmpty())
        QVERIFY2(!env.logText().contains(telltale), qPrintable(env.logText()));

    QVERIFY(!di<ToolsStorage>().getStringNullable(key));
    // For a token row the three expectations are false, true, true. An unreadable token therefore
    // leaves the pairing in place, whereas clearApp() removes both.
    QCOMPARE(di<ServiceAuth>().getAuthData().has_value(), key != QString(ServiceAuth::keyStorageAuthData));
    QCOMPARE(di<ServicePayloads>().getData().has_value(), key != QString(ServicePayloads::keyPayload));
    QCOMPARE(di<ServiceTerminals>().getData().has_value(), key != QString(ServiceTerminals::keyStorage));
    QVERIFY(!di<ServiceTerminals>().getTerminalId().isEmpty());

    // The next start finds nothing to complain about.
    startProcess();
    // Cleared after the start and before the restore, so the list below holds only what restoring
    // reports.
    env.clearLog();
    restoreAll();
    QCOMPARE(errorLines(env), QStringList());
}

void TestLinkServices::secretsStayOutOfLogLines()
{
    TestEnv env;
    startProcess();
    restoreAll();
    const AuthData auth = authFixture();
    const ConnectResponse connect = connectFixture();

    di<ServiceAuth>().setAuthData(auth);
    di<ServiceTerminals>().setData(connect);
    // A PIN different from the fixture's 4417, so that the log can be searched for both.
    di<ServiceTerminals>().updateConfig(TerminalConfigData{15, u"9083"_s});
    // Clearing goes through the setters with no value; the "null" lines expected below come from
    // here.
    di<ServiceAuth>().clear();
    di<ServiceTerminals>().clear();

    // A restart that restores them registers the secrets again.
    di<ServiceAuth>().setAuthData(auth);
    di<ServiceTerminals>().setData(connect);
    startProcess();
    // Without this the masks below could be left over from setAuthData() and setData(), and would
    // not show that restoring registers the secrets.
    UtilsRedaction::clearSecrets();
    restoreAll();
    QCOMPARE(UtilsRedaction::text(auth.accessToken), QString(UtilsRedaction::kMask));
    QCOMPARE(UtilsRedaction::text(auth.refreshToken), QString(UtilsRedaction::kMask));
    QCOMPARE(UtilsRedaction::text(connect.rabbitMqConfig.password), QString(UtilsRedaction::kMask));

    // Only the messages: a 4-digit PIN may well turn up in a timestamp.
    QString log;
    // Strips two words and the bracketed level: "DATE TIME [E] text" becomes "text".
    static const QRegularExpression timeAndLabel(u"^\\S+ \\S+ \\[\\w+\\] "_s);
    for (QString line : env.logLines())
        log += line.remove(timeAndLabel) + u'\n';
    // Shorter pieces are searched besides the full values, to catch a line that quotes only part
    // of a secret.
    for (const QString &secret : {auth.accessToken, auth.refreshToken, connect.rabbitMqConfig.password,
                                  u"access-token-body"_s, u"refresh-token-body"_s, u"Pa55word"_s, u"4417"_s, u"9083"_s})
        QVERIFY2(!log.contains(secret), qPrintable(secret));

    // The calls must still be logged, by type name or with the PIN masked; a silent log would pass
    // the search above without proving anything.
    const QStringList lines = env.logLines();
    QVERIFY(!lines.filter(u"[ServiceAuth.setAuthData] Вызван AuthData"_s).isEmpty());
    QVERIFY(!lines.filter(u"[ServiceAuth.setAuthData] Вызван null"_s).isEmpty());
    QVERIFY(!lines.filter(u"[ServiceTerminals.setData] Вызван ConnectResponse"_s).isEmpty());
    QVERIFY(!lines.filter(u"[ServiceTerminals.setData] Вызван null"_s).isEmpty());
    QVERIFY(!lines.filter(u"[ServiceTerminals.updateConfig] data [{session_timeout_minutes: 15, settings_pin: ***}]"_s)
                 .isEmpty());
}

void TestLinkServices::settingsPin()
{
    TestEnv env;
    startProcess();
    restoreAll();
    // Valid until the startProcess() further down; after that the test asks the locator again.
    ServiceTerminals &terminals = di<ServiceTerminals>();
    const QString builtIn = AppSettings::instance().defaultSettingsPin();
    QCOMPARE(builtIn, u"6152"_s);

    // Before the first connect, and with an answer that has no PIN.
    QCOMPARE(terminals.getSettingsPin(), builtIn);
    ConnectResponse noPin = connectFixture();
    // The PIN can be absent at two levels: no PIN within the configuration data, and then no
    // configuration data at all. Both fall back to the default.
    noPin.config.data->settingsPin.reset();
    terminals.setData(noPin);
    QCOMPARE(terminals.getSettingsPin(), builtIn);
    noPin.config.data.reset();
    terminals.setData(noPin);
    QCOMPARE(terminals.getSettingsPin(), builtIn);

    // The platform's PIN, also an empty one.
    terminals.setData(connectFixture());
    QCOMPARE(terminals.getSettingsPin(), u"4417"_s);
    ConnectResponse emptyPin = connectFixture();
    // This sets the optional to an empty string, which differs from reset(): a PIN that is present
    // but empty wins over the default.
    emptyPin.config.data->settingsPin = QString();
    terminals.setData(emptyPin);
    QCOMPARE(terminals.getSettingsPin(), QString());

    // A configuration update applies at once, in memory only: after a restart
    // the saved (older) configuration is back.
    terminals.setData(connectFixture());
    terminals.updateConfig(TerminalConfigData{5, u"9083"_s});
    QCOMPARE(terminals.getSettingsPin(), u"9083"_s);
    QCOMPARE(terminals.configData()->sessionTimeoutMinutes, std::optional<int>(5));
    // The update replaces the configuration only; the broker settings of the same answer stay.
    QCOMPARE(terminals.getData()->rabbitMqConfig, connectFixture().rabbitMqConfig);
    startProcess();
    restoreAll();
    QCOMPARE(di<ServiceTerminals>().getSettingsPin(), u"4417"_s);

    // Without an answer an update has nothing to change.
    di<ServiceTerminals>().clear();
    // The update must not create an answer holding nothing but a configuration.
    di<ServiceTerminals>().updateConfig(TerminalConfigData{5, u"9083"_s});
    QVERIFY(!di<ServiceTerminals>().getData());
    QCOMPARE(di<ServiceTerminals>().getSettingsPin(), builtIn);

    // The installation may set its own default.
    AppSettings::instance().set(u"defaultSettingsPin"_s, u"2580"_s);
    // Same service instance as before the change, so the default is looked up on each request and
    // not copied at start.
    QCOMPARE(di<ServiceTerminals>().getSettingsPin(), u"2580"_s);
    // AppSettings is shared by the whole test program and startProcess() does not reset it.
    AppSettings::instance().set(u"defaultSettingsPin"_s, builtIn);
}

void TestLinkServices::containsToken_data()
{
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("refresh");
    QTest::addColumn<bool>("contains");
    QTest::newRow("both") << u"a"_s << u"r"_s << true;
    QTest::newRow("access only") << u"a"_s << QString() << true;
    // One token of either kind is enough.
    QTest::newRow("refresh only") << QString() << u"r"_s << true;
    QTest::newRow("neither") << QString() << QString() << false;
}

void TestLinkServices::containsToken()
{
    QFETCH(QString, access);
    QFETCH(QString, refresh);
    QFETCH(bool, contains);
    TestEnv env;
    startProcess();
    AuthData data = authFixture();
    data.accessToken = access;
    data.refreshToken = refresh;
    di<ServiceAuth>().setAuthData(data);
    QCOMPARE(di<ServiceAuth>().isContainsToken(), contains);
    // In the "refresh only" row the access token is present but empty: the getter returns an
    // optional holding an empty string, not an empty optional, so callers cannot use has_value()
    // to ask for a usable token.
    QCOMPARE(di<ServiceAuth>().accessToken(), std::optional<QString>(access));
}

void TestLinkServices::deviceNameFromStore()
{
    TestEnv env;
    startProcess();
    // Must be stored before init(), which reads it.
    di<ToolsStorage>().putString(QString(ServiceDevice::keyDeviceName), u"Зал-2"_s);
    SlowLookup platform;
    // This lookup would answer KIOSK-7, so the name returned below shows which source was used,
    // and the call count shows that the platform was not asked at all.
    di<ServiceDevice>().setPlatformLookup([&platform] { return platform.lookup(); });
    di<ServiceDevice>().init();
    QVERIFY(!env.logLines().filter(u"[ServiceDevice.init] Вызван Зал-2"_s).isEmpty());
    QCOMPARE(QCoro::waitFor(di<ServiceDevice>().getDeviceName()), u"Зал-2"_s);
    QCOMPARE(platform.calls, 0);
}

void TestLinkServices::deviceLookupSharedByConcurrentCallers()
{
    TestEnv env;
    startProcess();
    SlowLookup platform;
    ServiceDevice &device = di<ServiceDevice>();
    device.setPlatformLookup([&platform] { return platform.lookup(); });
    device.init();
    // With nothing stored, init() logs null and does not wait for the platform; the lookup is left
    // to getDeviceName().
    QVERIFY(!env.logLines().filter(u"[ServiceDevice.init] Вызван null"_s).isEmpty());

    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(QCoro::waitFor(askTwiceAtOnce(device)), (QStringList{u"KIOSK-7"_s, u"KIOSK-7"_s}));
    // The second caller joined the lookup already under way instead of starting its own.
    QCOMPARE(platform.calls, 1);
    // Remembered: later callers do not ask again.
    QCOMPARE(QCoro::waitFor(device.getDeviceName()), u"KIOSK-7"_s);
    QCOMPARE(platform.calls, 1);
}

// A core application without a display is enough: it supplies the event loop that the timers and
// QCoro::waitFor need.
QTEST_GUILESS_MAIN(TestLinkServices)
#include "test_link_services.moc"
