// The layout overlay against the platform simulator's Figma API: a frame
// loaded through the API and laid over the window, every failure text in the
// panel, and the panel's controls.

#include "configs/app_settings.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/libs/figma/tools_figma.h"
#include "support/platform_sim.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_storage.h"
#include "support/tools_window.h"
#include "views/debug/widget_debug_figma.h"
#include "views/debug/widget_tools_figma.h"

#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QUrlQuery>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Must match the simulator's fixtures.
const QString kToken = u"figd_sim-0123456789abcdefghijklmnopqrstuvwxyz"_s;
const QString kFrameLink = u"https://www.figma.com/design/SimLayout/Guest-display?node-id=1-2&t=abc"_s;

struct Figma {
    TestEnv env;
    PlatformSim sim;

    Figma()
    {
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ToolsStorage>([] { return std::make_shared<ToolsStorage>(); });
        locator.registerLazySingleton<ToolsEventBus>([] { return std::make_shared<ToolsEventBus>(); });
        locator.registerLazySingleton<ToolsFigma>([] { return std::make_shared<ToolsFigma>(); });
        QCoro::waitFor(di<ToolsStorage>().init());
        AppSettings::instance().set(u"figmaApiBaseUrl"_s, sim.baseUrl());
        AppSettings::instance().set(u"figmaAccessToken"_s, kToken);
        figma().init();
    }
    ~Figma()
    {
        AppSettings::instance().set(u"figmaApiBaseUrl"_s, {});
        AppSettings::instance().set(u"figmaAccessToken"_s, {});
    }
    static ToolsFigma &figma() { return di<ToolsFigma>(); }
    std::optional<QByteArray> setLink(const QString &link) { return QCoro::waitFor(figma().setFigmaUrl(link)); }
    QJsonArray apiRequests()
    {
        QJsonArray out;
        for (const QJsonValue &r : sim.requests())
            if (r.toObject().value(u"path"_s).toString().startsWith(u"/v1/images/"_s))
                out.append(r);
        return out;
    }
};

} // namespace

class TestLayoutOverlay final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFile::exists(PlatformSim::executable()), "pos-platform-sim is not built"); }

    // The frame comes through the API with the token in its header and the
    // node written with ":"; the token itself is never logged.
    void loadsTheFrame()
    {
        Figma f;
        QVERIFY2(f.sim.isRunning(), qPrintable(f.sim.startError()));
        int updates = 0;
        auto counter =
            di<ToolsEventBus>().subscribe<EventFigmaUpdate>([&updates](const EventFigmaUpdate &) { ++updates; });

        const std::optional<QByteArray> image = f.setLink(kFrameLink);
        QVERIFY(image);
        QCOMPARE(QImage::fromData(*image).size(), QSize(1024, 768));
        QCOMPARE(f.figma().image(), image);
        QVERIFY(!f.figma().isLoading());
        QCOMPARE(f.figma().error(), std::nullopt);
        // Loading, then loaded.
        QCOMPARE(updates, 2);
        QCOMPARE(di<ToolsStorage>().getString(ToolsFigma::kFigmaUrlKey), kFrameLink);

        const QJsonArray requests = f.apiRequests();
        QCOMPARE(requests.size(), 1);
        const QJsonObject request = requests.first().toObject();
        QCOMPARE(request.value(u"path"_s).toString(), u"/v1/images/SimLayout"_s);
        const QString target = request.value(u"target"_s).toString();
        const QUrlQuery query(target.mid(target.indexOf(u'?') + 1));
        QCOMPARE(query.queryItemValue(u"ids"_s, QUrl::FullyDecoded), u"1:2"_s);
        QCOMPARE(query.queryItemValue(u"format"_s), u"png"_s);
        QCOMPARE(request.value(u"headers"_s).toObject().value(u"x-figma-token"_s).toString(), kToken);
        QVERIFY(!f.env.logText().contains(kToken));
        QVERIFY(!f.env.logText().contains(u"figd_"_s));
        counter->unsubscribe();
    }

    // Every way a load fails ends as the panel's text and one error line;
    // nothing of an earlier frame stays.
    void failuresAreShown_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("script"); // "": none, "500", "hang", "closed": no server
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("apiCalls");
        QTest::newRow("no token") << kFrameLink << QString() << QString()
                                  << u"figmaToken is Empty. Please call ToolsFigma.init with figmaToken."_s << 0;
        QTest::newRow("no node-id") << u"https://www.figma.com/design/SimLayout/Guest-display"_s << kToken << QString()
                                    << u"Error: not extracted"_s << 0;
        QTest::newRow("one path segment") << u"https://www.figma.com/SimLayout?node-id=1-2"_s << kToken << QString()
                                          << u"Error: not extracted"_s << 0;
        QTest::newRow("not a link") << u"кот"_s << kToken << QString() << u"Error: not extracted"_s << 0;
        QTest::newRow("token refused") << kFrameLink << u"figd_wrong"_s << QString() << u"Error: UNKNOWN"_s << 1;
        QTest::newRow("unknown file") << u"https://www.figma.com/design/Other/x?node-id=1-2"_s << kToken << QString()
                                      << u"Error: UNKNOWN"_s << 1;
        QTest::newRow("server error") << kFrameLink << kToken << u"500"_s << u"Error: UNKNOWN"_s << 1;
        QTest::newRow("no server") << kFrameLink << kToken << u"closed"_s << u"Error: UNKNOWN"_s << 0;
        QTest::newRow("no such node") << u"https://www.figma.com/design/SimLayout/x?node-id=9-9"_s << kToken
                                      << QString() << u"Error: imageUrl == null"_s << 1;
        QTest::newRow("image gone") << u"https://www.figma.com/design/SimLayout/x?node-id=1-3"_s << kToken << QString()
                                    << u"Error: <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>AccessDenied"
                                       "</Code><Message>Request has expired</Message></Error>"_s
                                    << 1;
    }
    void failuresAreShown()
    {
        QFETCH(QString, link);
        QFETCH(QString, token);
        QFETCH(QString, script);
        QFETCH(QString, shown);
        QFETCH(int, apiCalls);
        Figma f;
        QVERIFY2(f.sim.isRunning(), qPrintable(f.sim.startError()));
        QVERIFY(f.setLink(kFrameLink)); // a frame from before
        f.sim.clearRequests();
        f.env.clearLog();
        f.figma().setAccessToken(token);
        if (script == u"500"_s)
            f.sim.nextResponse(QJsonObject{{u"path_contains"_s, u"/v1/images/"_s},
                                           {u"status"_s, 500},
                                           {u"body"_s, u"{\"status\":500,\"err\":\"Internal\"}"_s}});
        if (script == u"closed"_s) {
            QTcpServer unused;
            QVERIFY(unused.listen(QHostAddress::LocalHost));
            f.figma().setApiBaseUrl(u"http://127.0.0.1:%1"_s.arg(unused.serverPort()));
            unused.close();
        }

        QCOMPARE(f.setLink(link), std::nullopt);
        QCOMPARE(f.figma().error(), shown);
        QCOMPARE(f.figma().image(), std::nullopt);
        QVERIFY(!f.figma().isLoading());
        QCOMPARE(f.apiRequests().size(), apiCalls);
        const QStringList errors = f.env.logLines().filter(u" [E] [ToolsFigma.setFigmaUrl] Error"_s);
        QCOMPARE(errors.filter(shown.section(u'\n', 0, 0)).size(), 1);
        QVERIFY(!f.env.logText().contains(kToken));
    }

    // Typing a new link while the previous frame loads: the older result is
    // dropped and the newer one stays.
    void newerLinkWins()
    {
        Figma f;
        QVERIFY2(f.sim.isRunning(), qPrintable(f.sim.startError()));
        f.sim.nextResponse(QJsonObject{{u"path_contains"_s, u"/v1/images/"_s}, {u"delay_ms"_s, 400}});
        auto slow = f.figma().setFigmaUrl(kFrameLink);
        QVERIFY(f.figma().isLoading());
        QCOMPARE(f.setLink(u"https://www.figma.com/design/SimLayout/x?node-id=9-9"_s), std::nullopt);
        QCOMPARE(f.figma().error(), u"Error: imageUrl == null"_s);
        // The slow one ends after it, and changes nothing.
        QCOMPARE(QCoro::waitFor(std::move(slow)), std::nullopt);
        QCOMPARE(f.figma().error(), u"Error: imageUrl == null"_s);
        QCOMPARE(f.figma().image(), std::nullopt);
        QCOMPARE(f.figma().currentLink(), u"https://www.figma.com/design/SimLayout/x?node-id=9-9"_s);
    }

    // Links are taken apart without the network.
    void extractsFileAndNode_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("node");
        QTest::newRow("design link") << kFrameLink << u"SimLayout"_s << u"1:2"_s;
        QTest::newRow("file link, encoded")
            << u"https://www.figma.com/file/AbC123/Name?node-id=12%3A34"_s << u"AbC123"_s << u"12:34"_s;
        QTest::newRow("several dashes") << u"https://figma.com/design/K/n?node-id=1-2-3"_s << u"K"_s << u"1:2:3"_s;
        QTest::newRow("empty node") << u"https://figma.com/design/K/n?node-id="_s << QString() << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
    }
    void extractsFileAndNode()
    {
        QFETCH(QString, link);
        QFETCH(QString, file);
        QFETCH(QString, node);
        const auto target = ToolsFigma::extract(link);
        QCOMPARE(target.has_value(), !file.isEmpty());
        if (target) {
            QCOMPARE(target->fileKey, file);
            QCOMPARE(target->nodeId, node);
        }
    }

    // Switched off, the window is untouched and there is no panel; switched
    // on from the debug screen's block, the frame typed there lies over it.
    void overlayFollowsTheDebugBlock()
    {
        Figma f;
        QVERIFY2(f.sim.isRunning(), qPrintable(f.sim.startError()));
        ToolsWindow w({1024, 768});
        auto *overlay = new WidgetToolsFigma(&w.root, w.root.progressLayer());
        QVERIFY(!overlay->isVisible());
        QCOMPARE(overlay->panel(), nullptr);

        WidgetDebugFigma block;
        block.resize(600, 200);
        block.show();
        QVERIFY(QTest::qWaitForWindowExposed(&block));
        QVERIFY(!block.enabledSwitch()->isChecked());
        block.enabledSwitch()->click();
        QVERIFY(f.figma().isFigmaEnabled());
        QVERIFY(overlay->isVisible());
        QVERIFY(overlay->panel() && overlay->panel()->isVisible());
        // Nothing loaded yet: the panel says so.
        QCOMPARE(overlay->statusLabel()->text(), u"null"_s);
        QVERIFY(overlay->statusLabel()->isVisible());

        // Typed letter by letter: every edit starts a load, only the last counts.
        QTest::keyClicks(block.linkField(), kFrameLink);
        QTRY_VERIFY(!overlay->frame().isNull());
        QCOMPARE(overlay->frame().size(), QSize(1024, 768));
        QVERIFY(!overlay->statusLabel()->isVisible());
        QVERIFY(!overlay->loadingIndicator()->isVisible());
        QVERIFY(overlay->plusButton()->isVisible());
        QCOMPARE(overlay->frameRect(), QRect(0, 0, 1024, 768));
        QCOMPARE(f.figma().currentLink(), kFrameLink);
        // Above the screens, under the busy overlay.
        const QObjectList &layers = w.root.children();
        QVERIFY(layers.indexOf(overlay) > layers.indexOf(w.root.toastLayer()));
        QVERIFY(layers.indexOf(overlay->panel()) < layers.indexOf(w.root.progressLayer()));
        // The window raises its own layers when it is resized; the overlay
        // goes back between them, across the new width.
        w.root.resize(1280, 800);
        QTRY_COMPARE(overlay->geometry(), QRect(0, 0, 1280, 800));
        QTRY_VERIFY(w.root.children().indexOf(overlay) > w.root.children().indexOf(w.root.toastLayer()));
        QVERIFY(w.root.children().indexOf(overlay->panel()) < w.root.children().indexOf(w.root.progressLayer()));
        QCOMPARE(overlay->panel()->geometry().bottom(), 799);
        QCOMPARE(overlay->frameRect().width(), 1280);

        // A new block shows what is stored.
        WidgetDebugFigma again;
        QCOMPARE(again.linkField()->text(), kFrameLink);
        QVERIFY(again.enabledSwitch()->isChecked());

        // Off again: no panel, nothing drawn.
        block.enabledSwitch()->click();
        QVERIFY(!overlay->isVisible());
        QCOMPARE(overlay->panel(), nullptr);
        delete overlay;
    }

    // The frame is only looked at: a tap on the screen under it lands there.
    void touchesReachTheScreenBeneath()
    {
        Figma f;
        QVERIFY2(f.sim.isRunning(), qPrintable(f.sim.startError()));
        ToolsWindow w({1024, 768});
        auto *button = new QPushButton(u"На экране"_s, w.root.homeLayer());
        button->setGeometry(100, 100, 200, 80);
        button->show();
        int clicks = 0;
        connect(button, &QPushButton::clicked, this, [&clicks] { ++clicks; });
        f.figma().setFigmaEnabled(true);
        QVERIFY(f.setLink(kFrameLink));
        WidgetToolsFigma overlay(&w.root, w.root.progressLayer());
        QVERIFY(overlay.isVisible());
        QVERIFY(overlay.frameRect().contains(QRect(100, 100, 200, 80)));
        w.tapOn(button);
        QCOMPARE(clicks, 1);

        // The panel hides behind its arrow and comes back; while it is away
        // the frame reaches the bottom of the window.
        auto *hide = w.root.findChild<QPushButton *>(u"WidgetToolsFigma_hidePanel"_s);
        QVERIFY(hide && hide->isVisible());
        w.tapOn(hide);
        QTRY_VERIFY(!overlay.isPanelShown());
        QVERIFY(!overlay.panel()->isVisible());
        QVERIFY(overlay.showPanelButton()->isVisible());
        w.tapOn(overlay.showPanelButton());
        QTRY_VERIFY(overlay.isPanelShown());
        QVERIFY(overlay.panel()->isVisible());
        QVERIFY(!overlay.showPanelButton()->isVisible());
    }

    // "+" and "−": a tap moves the frame by 0.1, holding moves it by 0.2
    // every 15 ms after half a second, and it never leaves -2000..4000.
    void offsetButtons()
    {
        Figma f;
        QVERIFY2(f.sim.isRunning(), qPrintable(f.sim.startError()));
        ToolsWindow w({1024, 768});
        f.figma().setFigmaEnabled(true);
        QVERIFY(f.setLink(kFrameLink));
        WidgetToolsFigma overlay(&w.root, w.root.progressLayer());
        QWindow *window = w.root.windowHandle();
        const auto centre = [&w](QWidget *b) { return b->mapTo(&w.root, b->rect().center()); };

        w.tapOn(overlay.plusButton());
        QCOMPARE(overlay.topOffset(), 0.1);
        w.tapOn(overlay.minusButton());
        w.tapOn(overlay.minusButton());
        QCOMPARE(overlay.topOffset(), -0.1);

        // Held down: nothing more until the half second, then steps of 0.2.
        overlay.setTopOffset(0);
        QTest::mousePress(window, Qt::LeftButton, {}, centre(overlay.plusButton()));
        QCOMPARE(overlay.topOffset(), 0.0);
        QTRY_VERIFY(overlay.topOffset() >= 2.0);
        QTest::mouseRelease(window, Qt::LeftButton, {}, centre(overlay.plusButton()));
        const double held = overlay.topOffset();
        // No extra tap step on release after a hold.
        QCOMPARE(std::fmod(std::round(held * 10), 2.0), 0.0);
        QCOMPARE(overlay.topOffset(), held);

        overlay.setTopOffset(3999.95);
        w.tapOn(overlay.plusButton());
        QCOMPARE(overlay.topOffset(), 4000.0);
        overlay.setTopOffset(-1999.95);
        w.tapOn(overlay.minusButton());
        QCOMPARE(overlay.topOffset(), -2000.0);
        overlay.setTopOffset(99999);
        QCOMPARE(overlay.topOffset(), 4000.0);
        QCOMPARE(overlay.frameRect().top(), 4000);
    }
};

QTEST_MAIN(TestLayoutOverlay)
#include "test_layout_overlay.moc"
