// The debug screen as staff use it: the design switches, a build
// configuration loaded by URL and key from the platform simulator's
// configuration service, the way back to the shipped one, the log file
// switch and the reset of the pairing.

#include "../service/service_dialogs_env.h"

#include "app/libs/ornelo_core/services/service_ornelo_debug.h"
#include "app/libs/ornelo_core/ui/screen_debug.h"
#include "support/libs/figma/tools_figma.h"
#include "support/libs/logger/logger.h"
#include "support/libs/rest/compact_log_interceptor.h"
#include "support/libs/rest/http_client_builder.h"
#include "support/platform_sim.h"
#include "views/debug/widget_debug_figma.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <vector>

using namespace Qt::StringLiterals;
using namespace ServiceDialogsTest;

namespace {

// One request through a client as the REST services assemble it; gives the
// milliseconds from `clock`'s start to its answer.
QCoro::Task<qint64> timedFetch(std::shared_ptr<HttpClient> client, QUrl url, QString token, const QElapsedTimer *clock)
{
    HttpRequestOptions options;
    options.url = std::move(url);
    if (!token.isEmpty())
        options.setHeader(u"Authorization"_s, u"Bearer "_s + token);
    const HttpResult result = co_await client->fetch(options);
    co_return result.isOk() ? clock->elapsed() : -1;
}

// Must match the simulator's fixtures.
const QString kSecret = u"Api-Key SimCfg01.0123456789abcdef0123456789abcdef"_s;

struct DebugScreen {
    StaffWindow w;
    PlatformSim sim;
    ScreenDebug *screen = nullptr;
    int restarts = 0;
    int designUpdates = 0;
    std::shared_ptr<EventBusSubscriberBase> designEvents;

    DebugScreen()
    {
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ServiceOrneloDebug>([] { return std::make_shared<ServiceOrneloDebug>(); });
        locator.registerLazySingleton<ToolsFigma>([] { return std::make_shared<ToolsFigma>(); });
        di<ServiceDisplayScale>().init(QSizeF(1280, 800), 1.0);
        ServiceOrneloDesign::installBuildConfigHook();
        ScreenDebug::setRestartHook([this] { ++restarts; });
        designEvents =
            di<ToolsEventBus>().subscribe<EventDesignUpdate>([this](const EventDesignUpdate &) { ++designUpdates; });
        open();
    }
    ~DebugScreen()
    {
        ScreenDebug::setRestartHook({});
        CompactLogInterceptor::setSlowRequests({}, 0);
        ServiceOrneloBuildConfig::restoreBuiltInDebugValues();
        ServiceOrneloBuildConfig::setDevMode(false);
        designEvents->unsubscribe();
    }
    void open()
    {
        screen = new ScreenDebug;
        w.navigator().pushRoute(screen, u"ScreenDebug"_s, ToolsNavigatorRoute::Transition::fade);
        QTRY_COMPARE(w.topRoute(), u"ScreenDebug"_s);
    }
    QString configUrl(const QString &id) const { return sim.baseUrl() + u"/api/v01/config-app/"_s + id + u"/"_s; }
    // The one on screen: a redraw leaves the old widgets until the loop
    // gets back to deleting them.
    template <class T = QPushButton> T *find(const QString &name) const
    {
        for (T *widget : screen->findChildren<T *>(name))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    QPushButton *item(const QString &name) const { return find(u"ScreenDebug_item_"_s + name); }
    QString labelStartingWith(const QString &prefix) const
    {
        for (const QLabel *l : screen->findChildren<QLabel *>())
            if (l->isVisible() && l->text().startsWith(prefix))
                return l->text();
        return {};
    }
    void tap(QWidget *widget) { w.window.tapOn(widget); }
    void type(const QString &url, const QString &secret)
    {
        screen->urlField()->setPlainText(url);
        screen->secretField()->setText(secret);
    }
    // The toasts' texts, read through their accessible names. A Qt without
    // accessibility (the Windows build's) keeps no names: there each toast
    // reads as an empty text, and any toast counts as the one awaited.
    QStringList notifications() const
    {
        QStringList out;
        for (QWidget *n : di<ToolsFlushbar>().notifications()) {
#if QT_CONFIG(accessibility)
            out << n->accessibleName();
#else
            Q_UNUSED(n);
            out << QString();
#endif
        }
        return out;
    }
    bool toastSays(const QString &text) const
    {
        return QT_CONFIG(accessibility) ? notifications().contains(text) : !notifications().isEmpty();
    }
};

} // namespace

class TestScreenDebug final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFile::exists(PlatformSim::executable()), "pos-platform-sim is not built"); }

    // The preset and theme items override the shipped design at once and
    // are marked; "Default" gives the shipped choice back.
    void presetAndThemeOverrides()
    {
        DebugScreen d;
        ServiceOrneloDesign &design = di<ServiceOrneloDesign>();
        // The shipped configuration: classic, dark.
        QCOMPARE(d.labelStartingWith(u"Current preset: "_s), u"Current preset: classic"_s);
        QCOMPARE(d.labelStartingWith(u"Current theme: "_s), u"Current theme: dark"_s);
        QVERIFY(d.item(u"Default"_s)->property("marked").toBool());

        d.tap(d.item(u"modern"_s));
        QTRY_COMPARE(design.presetOverride(), std::optional<QString>(u"modern"_s));
        QCOMPARE(design.active().kind, DesignPresetKind::modern);
        QTRY_COMPARE(d.labelStartingWith(u"Current preset: "_s), u"Current preset: modern"_s);
        QTRY_VERIFY(d.item(u"modern"_s) && d.item(u"modern"_s)->property("marked").toBool());
        QVERIFY(!d.item(u"Default"_s)->property("marked").toBool());

        d.tap(d.item(u"light"_s));
        QTRY_COMPARE(design.colorThemeOverride(), std::optional<ColorTheme>(ColorTheme::light));
        QTRY_COMPARE(d.labelStartingWith(u"Current theme: "_s), u"Current theme: light"_s);
        QVERIFY(d.designUpdates >= 2);

        // Back to what the configuration says; the light theme stays.
        QTRY_VERIFY(d.item(u"Default"_s));
        d.tap(d.item(u"Default"_s));
        QTRY_COMPARE(design.presetOverride(), std::nullopt);
        QTRY_COMPARE(d.labelStartingWith(u"Current preset: "_s), u"Current preset: classic"_s);
        QCOMPARE(design.colorThemeOverride(), std::optional<ColorTheme>(ColorTheme::light));
    }

    // The built-in defaults instead of the shipped design: switched on, the
    // URL fields go and the basic preset of the defaults is drawn.
    void builtInDefaultsSwitch()
    {
        DebugScreen d;
        QVERIFY(d.screen->urlField());
        const int before = d.designUpdates;
        d.find<QCheckBox>(u"ScreenDebug_useDefault"_s)->click();
        QVERIFY(di<ServiceOrneloDebug>().isUseDefaultConfig());
        QCOMPARE(d.designUpdates, before + 1);
        QCOMPARE(di<ServiceOrneloDesign>().active().kind, DesignPresetKind::basic);
        QTRY_COMPARE(d.screen->urlField(), nullptr);
        QTRY_COMPARE(d.find<QLineEdit>(u"ScreenDebug_secret"_s), nullptr);
        QCOMPARE(d.find(u"ScreenDebug_load"_s), nullptr);

        // With a preset override on top.
        QTRY_VERIFY(d.item(u"modern"_s));
        d.tap(d.item(u"modern"_s));
        QTRY_COMPARE(di<ServiceOrneloDesign>().active().kind, DesignPresetKind::modern);

        QTRY_VERIFY(d.find<QCheckBox>(u"ScreenDebug_useDefault"_s));
        d.find<QCheckBox>(u"ScreenDebug_useDefault"_s)->click();
        QVERIFY(!di<ServiceOrneloDebug>().isUseDefaultConfig());
        QTRY_VERIFY(d.screen->urlField());
    }

    // A configuration loaded by URL and key is applied whole: the design,
    // the texts, the stored fields and the way back.
    void loadsAConfiguration()
    {
        DebugScreen d;
        QVERIFY2(d.sim.isRunning(), qPrintable(d.sim.startError()));
        QCOMPARE(d.find(u"ScreenDebug_builtIn"_s), nullptr);
        bool progressSeen = false;
        connect(&di<ToolsProgressIndicator>(), &ToolsProgressIndicator::shownChanged, this,
                [&progressSeen](bool shown) { progressSeen = progressSeen || shown; });
        d.type(d.configUrl(u"sim-config"_s), kSecret);
        d.tap(d.find(u"ScreenDebug_load"_s));

        QTRY_VERIFY(d.toastSays(u"Конфиг обновлен"_s));
        QVERIFY(progressSeen);
        QTRY_VERIFY(!di<ToolsProgressIndicator>().isShown());
        QCOMPARE(di<ServiceOrneloBuildConfig>().getBuildConfig().generalConfig.title, u"Симулятор"_s);
        QCOMPARE(di<ServiceOrneloDesign>().active().kind, DesignPresetKind::modern);
        QVERIFY(ServiceOrneloBuildConfig::isDevMode());
        QCOMPARE(ServiceOrneloBuildConfig::debugUrl(), d.configUrl(u"sim-config"_s));
        QCOMPARE(di<ServiceOrneloDebug>().getDebugUrl(), d.configUrl(u"sim-config"_s));
        QCOMPARE(di<ServiceOrneloDebug>().getDebugSecret(), kSecret);
        QTRY_VERIFY(d.find(u"ScreenDebug_builtIn"_s));
        // The request carried the key; no log line did.
        const QJsonArray requests = d.sim.requests();
        QCOMPARE(requests.last().toObject().value(u"headers"_s).toObject().value(u"authorization"_s).toString(),
                 kSecret);
        QVERIFY(!d.w.env.logText().contains(u"0123456789abcdef0123456789abcdef"_s));

        // A screen opened later is filled from the store.
        d.w.navigator().pop();
        QTRY_COMPARE(d.w.navigator().depth(), 0);
        d.open();
        QCOMPARE(d.screen->urlField()->toPlainText(), d.configUrl(u"sim-config"_s));
        QCOMPARE(d.screen->secretField()->text(), kSecret);
        QCOMPARE(d.screen->secretField()->echoMode(), QLineEdit::Password);

        // Back to the shipped configuration: the program starts again, with
        // nothing of the loaded one kept.
        d.tap(d.find(u"ScreenDebug_builtIn"_s));
        QTRY_COMPARE(d.restarts, 1);
        QVERIFY(!ServiceOrneloBuildConfig::isDevMode());
        QCOMPARE(di<ToolsStorage>().getStringNullable(ServiceOrneloDebug::kKeyDebugUrl), std::nullopt);
        QCOMPARE(di<ToolsStorage>().getStringNullable(ServiceOrneloDebug::kKeyDebugSecret), std::nullopt);
        QCOMPARE(d.screen->urlField()->toPlainText(), QString());
        QCOMPARE(d.screen->secretField()->text(), QString());
        QCOMPARE(ServiceOrneloBuildConfig::debugUrl(), AppSettings::instance().configServiceUrl());
    }

    // A failed or invalid load changes nothing: the configuration in use,
    // the stored URL and key, the development mode. Staff see the message
    // and the log has the reason.
    void failedLoadChangesNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("url"); // instead of the simulator's, when set
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong key") << u"sim-config"_s << u"Api-Key nope"_s << QString() << u"status 401"_s;
        QTest::newRow("unknown id") << u"nothing"_s << kSecret << QString() << u"status 404"_s;
        QTest::newRow("cut body") << u"sim-config-broken"_s << kSecret << QString() << QString();
        QTest::newRow("not an object") << u"sim-config-array"_s << kSecret << QString() << QString();
        QTest::newRow("design cannot be built")
            << u"sim-config-unbuildable"_s << kSecret << QString() << u"design_config_basic.general"_s;
        // Sent as HTTPS, never in the clear; this host does not exist.
        QTest::newRow("plain http elsewhere")
            << QString() << kSecret << u"http://config.example.test/api/v01/config-app/x/"_s << QString();
        QTest::newRow("not a URL") << QString() << kSecret << u"::"_s << u"https"_s;
    }
    void failedLoadChangesNothing()
    {
        QFETCH(QString, id);
        QFETCH(QString, secret);
        QFETCH(QString, url);
        QFETCH(QString, reason);
        DebugScreen d;
        QVERIFY2(d.sim.isRunning(), qPrintable(d.sim.startError()));
        di<ServiceOrneloDebug>().setDebugUrlAndSecret(u"https://cfg.example.test/before/"_s, u"Api-Key before"_s);
        const QString before = di<ServiceOrneloBuildConfig>().getBuildConfig().toJsonString();
        const auto kind = di<ServiceOrneloDesign>().active().kind;
        const int updates = d.designUpdates;
        d.w.env.clearLog();

        d.type(url.isEmpty() ? d.configUrl(id) : url, secret);
        d.tap(d.find(u"ScreenDebug_load"_s));
        QTRY_VERIFY(d.toastSays(u"Не удалось обновить build config. Ошибка в логах"_s));
        QTRY_VERIFY(!di<ToolsProgressIndicator>().isShown());
        const QStringList failures =
            d.w.env.logLines().filter(u"[E] [ScreenDebug.loadConfig] Failed update build config"_s);
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(reason), qPrintable(failures.first()));

        QCOMPARE(di<ServiceOrneloBuildConfig>().getBuildConfig().toJsonString(), before);
        QCOMPARE(di<ServiceOrneloDesign>().active().kind, kind);
        QCOMPARE(d.designUpdates, updates);
        QVERIFY(!ServiceOrneloBuildConfig::isDevMode());
        QCOMPARE(di<ServiceOrneloDebug>().getDebugUrl(), u"https://cfg.example.test/before/"_s);
        QCOMPARE(di<ServiceOrneloDebug>().getDebugSecret(), u"Api-Key before"_s);
        QCOMPARE(d.find(u"ScreenDebug_builtIn"_s), nullptr);
        QVERIFY(!d.notifications().contains(u"Конфиг обновлен"_s));
        // What was typed stays for another try.
        QCOMPARE(d.screen->secretField()->text(), secret);
    }

    // The log file switch writes app_logs.txt from the moment it is on and
    // stops when it is off; "Сбросить" unpairs the display.
    void logFileSwitchAndReset()
    {
        DebugScreen d;
        // Never touched, the switch is on where the file is the only log.
        QCOMPARE(di<ServiceOrneloDebug>().isSavedLogsInFile(), kLogFileByDefault);
        if (kLogFileByDefault) {
            d.screen->logFileSwitch()->click();
            QVERIFY(!di<ServiceOrneloDebug>().isSavedLogsInFile());
            QTRY_VERIFY(!Logger::instance().hasFileOutput());
            QTRY_VERIFY(d.screen->logFileSwitch() && !d.screen->logFileSwitch()->isChecked());
        }
        d.screen->logFileSwitch()->click();
        QVERIFY(di<ServiceOrneloDebug>().isSavedLogsInFile());
        QTRY_VERIFY(Logger::instance().hasFileOutput());
        const QString path = Logger::instance().logFilePath();
        logI(u"after the switch"_s);
        QTRY_VERIFY(QFile::exists(path));
        const auto written = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QTRY_VERIFY(written().contains(u"after the switch"_s));

        QTRY_VERIFY(d.screen->logFileSwitch() && d.screen->logFileSwitch()->isChecked());
        d.screen->logFileSwitch()->click();
        QVERIFY(!di<ServiceOrneloDebug>().isSavedLogsInFile());
        QTRY_VERIFY(!Logger::instance().hasFileOutput());
        const qint64 size = QFileInfo(path).size();
        logI(u"not in the file"_s);
        QCOMPARE(QFileInfo(path).size(), size);

        d.w.pair();
        QVERIFY(di<ServicePayloads>().getData());
        // At the foot of the screen, below the fold.
        d.find(u"ScreenDebug_reset"_s)->click();
        QTRY_VERIFY(!di<ServicePayloads>().getData());
    }

    // Slowed requests as staff set them on the screen: with "payload" and
    // "2000", every answer from an address holding PAYLOAD in any letter case
    // waits 2 s (all at once here, so the test waits once), the others not.
    void slowRequestsMatchAnyLetterCase()
    {
        DebugScreen d;
        QVERIFY2(d.sim.isRunning(), qPrintable(d.sim.startError()));
        const QString code = d.sim.issuePairCode();
        const QString token = d.sim.fetchToken();
        QVERIFY(!code.isEmpty() && !token.isEmpty());
        auto client = HttpClientBuilder::instanceClient({}, {});
        d.find<QCheckBox>(u"ScreenDebug_slow"_s)->click();
        QTest::keyClicks(d.screen->slowUrlField(), u"payload"_s);
        QTest::keyClicks(d.screen->slowMsField(), u"2000"_s);
        QCOMPARE(di<ServiceOrneloDebug>().getSlowRequestsUrl(), u"payload"_s);
        QCOMPARE(di<ServiceOrneloDebug>().getSlowRequestsMs(), u"2000"_s);
        d.w.env.clearLog();

        const QList<QUrl> slowed{d.sim.url(u"/api/v1/payload/"_s + code), d.sim.url(u"/control/state?probe=PAYLOAD"_s),
                                 d.sim.url(u"/control/state?probe=PayLoad"_s)};
        const QUrl other = d.sim.url(u"/control/state?probe=pay-load"_s);
        QElapsedTimer clock;
        clock.start();
        std::vector<QCoro::Task<qint64>> waits;
        for (const QUrl &url : slowed)
            waits.push_back(timedFetch(client, url, token, &clock));
        auto fast = timedFetch(client, other, {}, &clock);
        const qint64 fastMs = QCoro::waitFor(std::move(fast));
        QVERIFY(fastMs >= 0);
        QVERIFY2(fastMs < 2000, qPrintable(QString::number(fastMs)));
        for (size_t i = 0; i < waits.size(); ++i) {
            const qint64 ms = QCoro::waitFor(std::move(waits[i]));
            QVERIFY2(ms >= 2000, qPrintable(slowed[qsizetype(i)].toString() + u" after "_s + QString::number(ms)));
        }
        const QStringList lines = d.w.env.logLines();
        for (const QUrl &url : slowed) {
            const QString target = u"[GET "_s + url.toString() + u"]"_s;
            const qsizetype held = lines.indexOf(QRegularExpression(
                u".*\\[E\\] Request != "_s + QRegularExpression::escape(target) + u".* Запрос замедлен!$"_s));
            const qsizetype answered = lines.indexOf(
                QRegularExpression(u".*\\[I\\] Request <= "_s + QRegularExpression::escape(target) + u".*"_s));
            QVERIFY2(held >= 0 && answered > held, qPrintable(url.toString()));
        }
        QCOMPARE(lines.filter(u"Запрос замедлен!"_s).size(), slowed.size());
    }

    // What does not slow anything down: a delay that is not a whole number
    // above 0, an empty fragment, the switch off.
    void slowRequestsOff_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QString>("ms");
        QTest::newRow("0 ms") << true << u"payload"_s << u"0"_s;
        QTest::newRow("abc") << true << u"payload"_s << u"abc"_s;
        QTest::newRow("decimal") << true << u"payload"_s << u"1.5"_s;
        QTest::newRow("negative") << true << u"payload"_s << u"-2000"_s;
        QTest::newRow("empty fragment") << true << QString() << u"2000"_s;
        QTest::newRow("switch off") << false << u"payload"_s << u"2000"_s;
    }
    void slowRequestsOff()
    {
        QFETCH(bool, on);
        QFETCH(QString, fragment);
        QFETCH(QString, ms);
        DebugScreen d;
        QVERIFY2(d.sim.isRunning(), qPrintable(d.sim.startError()));
        // Typed over values that did slow requests down.
        d.find<QCheckBox>(u"ScreenDebug_slow"_s)->click();
        QTest::keyClicks(d.screen->slowUrlField(), u"payload"_s);
        QTest::keyClicks(d.screen->slowMsField(), u"2000"_s);
        QCOMPARE(CompactLogInterceptor::slowRequestsMs(), 2000);
        d.screen->slowUrlField()->clear();
        QTest::keyClicks(d.screen->slowUrlField(), fragment);
        if (fragment.isEmpty()) {
            QTest::keyClick(d.screen->slowUrlField(), Qt::Key_A);
            QTest::keyClick(d.screen->slowUrlField(), Qt::Key_Backspace);
        }
        d.screen->slowMsField()->selectAll();
        QTest::keyClicks(d.screen->slowMsField(), ms);
        if (!on)
            d.find<QCheckBox>(u"ScreenDebug_slow"_s)->click();
        QCOMPARE(di<ServiceOrneloDebug>().getSlowRequestsUrl(), fragment);
        QCOMPARE(CompactLogInterceptor::slowRequestsMs(), 0);
        QCOMPARE(CompactLogInterceptor::slowRequestsUrl(), QString());

        d.w.env.clearLog();
        QElapsedTimer clock;
        clock.start();
        const qint64 answered = QCoro::waitFor(timedFetch(HttpClientBuilder::instanceClient({}, {}),
                                                          d.sim.url(u"/control/state?probe=payload"_s), {}, &clock));
        QVERIFY(answered >= 0 && answered < 2000);
        QVERIFY(!d.w.env.logText().contains(u"Запрос замедлен!"_s));
    }

    // The "Figma" section holds the layout overlay's block.
    void figmaSection()
    {
        DebugScreen d;
        QVERIFY(d.screen->findChild<WidgetDebugFigma *>());
        QVERIFY(d.labelStartingWith(u"Figma"_s) == u"Figma"_s);
    }
};

QTEST_MAIN(TestScreenDebug)
#include "test_screen_debug.moc"
