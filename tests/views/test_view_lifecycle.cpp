// Views come and go on every order, alert and request: what they leave
// behind (widgets, subscriptions, timers, running animations) piles up on a
// display that runs for months. The memory figure over 10,000 cycles is
// printed by bench/bench_view_lifecycle.

#include "app/app.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_display_scale.h"
#include "support/fixtures.h"
#include "support/tools_window.h"
#include "views/widgets/designed/widget_animated_counter.h"
#include "views/widgets/designed/widget_app_button.h"
#include "views/widgets/designed/widget_app_divider.h"
#include "views/widgets/designed/widget_app_field.h"
#include "views/widgets/designed/widget_app_icon.h"
#include "views/widgets/designed/widget_app_progress_indicator.h"
#include "views/widgets/designed/widget_barcode.h"
#include "views/widgets/designed/widget_shimmer_placeholder.h"
#include "views/widgets/designed/widget_slider_indicator.h"
#include "views/widgets/widget_alert.h"
#include "views/widgets/widget_general_dialog.h"

#include <QAbstractAnimation>
#include <QAbstractEventDispatcher>
#include <QBasicTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

// Drives every animation of the process in place of Qt's own driver, and so
// knows whether any is running anywhere, parented or not.
class ObservedAnimationDriver final : public QAnimationDriver
{
public:
    using QAnimationDriver::QAnimationDriver;

protected:
    void start() override
    {
        m_ticks.start(16, this);
        QAnimationDriver::start();
    }
    void stop() override
    {
        m_ticks.stop();
        QAnimationDriver::stop();
    }
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() == m_ticks.timerId())
            advance();
    }

private:
    QBasicTimer m_ticks;
};

QCoro::Task<void> noAction()
{
    co_return;
}

// A page with one of every control, the animated ones included.
QWidget *controlsPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    WidgetAppField::Options options;
    options.hint = u"Код"_s;
    layout->addWidget(new WidgetAppField(options));
    layout->addWidget(new WidgetAppIcon(u"assets/icons/settings.32.svg"_s, 32));
    layout->addWidget(new WidgetAppProgressIndicator);
    layout->addWidget(new WidgetShimmerPlaceholder(h(60)));
    auto *counter = new WidgetAnimatedCounter(1500, TextStyle{});
    counter->setValue(1200);
    layout->addWidget(counter);
    layout->addWidget(new WidgetSliderIndicator(4, 1));
    layout->addWidget(new WidgetAppDivider);
    layout->addWidget(new WidgetBarcode(u"https://example.ru/loyalty/4815162342"_s, 96));
    layout->addWidget(new WidgetAppButton(u"Принять"_s, h(50), &noAction));
    return page;
}

// The window with the design services on the shipped build configuration,
// and the program's own busy overlay.
struct LifecycleWindow {
    TestEnv env;
    ToolsWindow window;

    LifecycleWindow()
    {
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ServiceOrneloBaseUrl>([] { return std::make_shared<ServiceOrneloBaseUrl>(); });
        locator.registerLazySingleton<ServiceOrneloBuildConfig>(
            [] { return std::make_shared<ServiceOrneloBuildConfig>(); });
        locator.registerLazySingleton<ServiceOrneloDesign>([] { return std::make_shared<ServiceOrneloDesign>(); });
        locator.registerLazySingleton<ServiceDisplayScale>([] { return std::make_shared<ServiceDisplayScale>(); });
        QFile shipped(u":/assets/build_config.json"_s);
        if (!shipped.open(QIODevice::ReadOnly))
            qFatal("the shipped build configuration is missing");
        di<ServiceOrneloBuildConfig>().setBuildConfig(
            BuildConfig::fromJson(QJsonDocument::fromJson(shipped.readAll()).object()));
        di<ServiceOrneloDesign>().onBuildConfigUpdate();
        di<ServiceDisplayScale>().init(QSizeF(window.root.size()), 1.0);
        window.progress().setDialogBuilder(&App::buildProgressDialog);
    }

    // Every object the window and its tools own.
    QList<QObject *> ownedObjects()
    {
        QList<QObject *> all;
        for (QObject *root : {static_cast<QObject *>(&window.root), static_cast<QObject *>(&window.navigator()),
                              static_cast<QObject *>(&window.progress()), static_cast<QObject *>(&window.flushbar())}) {
            all << root;
            all += root->findChildren<QObject *>();
        }
        return all;
    }

    // Timers that are registered for any of them, by name of their owner.
    QStringList runningTimers()
    {
        QStringList owners;
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        for (QObject *object : ownedObjects()) {
            if (!dispatcher->registeredTimers(object).isEmpty())
                owners << QString::fromLatin1(object->metaObject()->className()) + u' ' + object->objectName();
        }
        return owners;
    }

    // Lets exits play out and deferred deletions happen.
    bool settle()
    {
        QDeadlineTimer deadline(5000);
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } while ((window.root.navigatorLayer()->isVisible() || window.progress().isShown()) && !deadline.hasExpired());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !deadline.hasExpired();
    }

    // A page of controls, an alert over it and a dialog of controls over
    // that, then back to the home screen.
    void cycle()
    {
        window.navigator().pushRoute(controlsPage(nullptr), u"controls"_s, ToolsNavigatorRoute::Transition::fade);
        auto *alert = new WidgetAlert(u"Нет связи"_s, {.message = u"Повторите попытку"_s,
                                                       .debugMessage = u"HTTP 502"_s,
                                                       .isError = true,
                                                       .secondaryButtonText = u"Отмена"_s});
        alert->open();
        WidgetGeneralDialog::open(&controlsPage, u"controls_dialog"_s);
        QCoreApplication::processEvents();
        window.navigator().clearBackStack();
    }
};

} // namespace

class TestViewLifecycle final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        m_driver = new ObservedAnimationDriver(this);
        m_driver->install();
    }

    void cleanupTestCase() { m_driver->uninstall(); }

    void viewsLeaveNothingBehind()
    {
        LifecycleWindow w;
        // The first cycle may create what Qt keeps for good (style data,
        // font caches); count from after it.
        w.cycle();
        QVERIFY(w.settle());
        const qsizetype widgets = QApplication::allWidgets().size();
        const size_t subscribers = di<ToolsEventBus>().subscriberCount();
        const qsizetype objects = w.ownedObjects().size();

        for (int i = 0; i < 100; ++i) {
            w.cycle();
            QVERIFY(w.settle());
        }

        QCOMPARE(QApplication::allWidgets().size(), widgets);
        QCOMPARE(di<ToolsEventBus>().subscriberCount(), subscribers);
        QCOMPARE(w.ownedObjects().size(), objects);
        QCOMPARE(w.window.navigator().depth(), 0);
        QTRY_VERIFY(!m_driver->isRunning());
        QCOMPARE(w.runningTimers(), QStringList());
    }

    void idleWindowWithTheOverlayGoneRunsNothing()
    {
        LifecycleWindow w;
        const auto key = w.window.progress().show();
        auto *indicator = w.window.progress().overlay()->findChild<WidgetAppProgressIndicator *>();
        QVERIFY(indicator);
        QTRY_VERIFY(indicator->isVisible());
        QVERIFY(indicator->isAnimating());
        QTRY_VERIFY(m_driver->isRunning());

        QCoro::waitFor(w.window.progress().hide(key));
        QVERIFY(w.settle());
        QVERIFY(!w.window.progress().isShown());
        QTRY_VERIFY(!m_driver->isRunning());
        QCOMPARE(w.runningTimers(), QStringList());
    }

    void animationsStopWithTheirPage_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("progress indicator") << u"WidgetAppProgressIndicator"_s;
        QTest::newRow("shimmer") << u"WidgetShimmerPlaceholder"_s;
        QTest::newRow("counter") << u"WidgetAnimatedCounter"_s;
    }

    void animationsStopWithTheirPage()
    {
        // Hiding the page, not the control: the control gets no call of its
        // own and must still notice.
        QFETCH(QString, control);
        LifecycleWindow w;
        QWidget *page = controlsPage(&w.window.root);
        page->setGeometry(w.window.root.rect());
        page->show();
        page->raise();
        auto *counter = page->findChild<WidgetAnimatedCounter *>();
        QWidget *target = nullptr;
        for (QWidget *child : page->findChildren<QWidget *>())
            if (QString::fromLatin1(child->metaObject()->className()) == control)
                target = child;
        QVERIFY(target);
        const auto animating = [target] {
            if (auto *indicator = qobject_cast<WidgetAppProgressIndicator *>(target))
                return indicator->isAnimating();
            if (auto *shimmer = qobject_cast<WidgetShimmerPlaceholder *>(target))
                return shimmer->isAnimating();
            if (auto *count = qobject_cast<WidgetAnimatedCounter *>(target))
                return count->isAnimating();
            return false;
        };
        QTRY_VERIFY(target->isVisible());
        // A counter runs only while it counts.
        counter->setValue(9000);
        QVERIFY(animating());

        page->hide();
        QVERIFY(!animating());
        QTRY_VERIFY(!m_driver->isRunning());
        QCOMPARE(w.runningTimers(), QStringList());

        // Back on screen, the endless ones go on; the counter already shows
        // its last value and has nothing left to count.
        page->show();
        QCOMPARE(animating(), control != u"WidgetAnimatedCounter"_s);
        QCOMPARE(counter->text(), u"9 000"_s);
    }

private:
    ObservedAnimationDriver *m_driver = nullptr;
};

QTEST_MAIN(TestViewLifecycle)
#include "test_view_lifecycle.moc"
