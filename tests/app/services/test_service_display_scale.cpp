/*
 * Checks how ServiceDisplayScale turns a window size and a ratio into width, height and font
 * factors, and how those factors reach its callers. Tests mostly build their own instance, call
 * init() and read the getters; the extension tests go through the service locator instead, because
 * w(), h(), f() and the literals take no scale argument. Listeners are registered against a
 * QObject owner and run from within init(), so a callback list filled during one init() is
 * complete when it returns. The later tests cover what ends a registration and what a callback may
 * do to the list while it is being walked.
 */
#include "app/libs/extensions/extensions.h"
#include "app/services/service_display_scale.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"

#include <QObject>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The extension test relies on every di<ServiceDisplayScale>() call yielding the same instance:
// init() on one call must be visible to w(), h() and f() afterwards.
void registerScale()
{
    ServiceLocator::instance().registerLazySingleton<ServiceDisplayScale>(
        [] { return std::make_shared<ServiceDisplayScale>(); });
}

} // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data is not a test
// itself: it fills the table for the slot of the same name, which then runs once per row.
class TestServiceDisplayScale : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void beforeInit();
    void factors_data();
    void factors();
    void logsTheWindowAndFactors();
    void unusableWindowLeavesFactorsUnchanged_data();
    void unusableWindowLeavesFactorsUnchanged();
    void extensionsScaleByTheRegisteredService();
    void extensionsWithoutServiceLeaveNumbersUnscaled();
    void listenersAreCalledInOrderOncePerInit();
    void removedOrDestroyedOwnersAreNotCalled();
    void listenersMayChangeTheListWhileBeingCalled();
};

void TestServiceDisplayScale::beforeInit()
{
    // No init() here, so these are the starting values: factors of 1 leave sizes as designed, and
    // the wide flag agrees with the 4:3 default size.
    const ServiceDisplayScale scale;
    QCOMPARE(scale.widthFactor(), 1.0);
    QCOMPARE(scale.heightFactor(), 1.0);
    QCOMPARE(scale.fontFactor(), 1.0);
    QCOMPARE(scale.defaultSize(), QSizeF(1024, 768));
    QVERIFY(scale.isWideScreen());
}

// The design is 1024x768 or 768x768, whichever is nearer in shape to the window, and each factor
// is the window side divided by the design side: 1920 / 1024 = 1.875 and 1080 / 768 = 1.40625. The
// font factor is the smaller of the two in each row, so text fits the tighter side.
void TestServiceDisplayScale::factors_data()
{
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<QSizeF>("defaultSize");
    QTest::addColumn<double>("widthFactor");
    QTest::addColumn<double>("heightFactor");
    QTest::addColumn<double>("fontFactor");
    QTest::addColumn<bool>("wide");

    QTest::newRow("1920x1080 takes 4:3") << QSizeF(1920, 1080) << 1.0 << QSizeF(1024, 768) << 1.875 << 1.40625
                                         << 1.40625 << true;
    QTest::newRow("1080x1080 takes square") << QSizeF(1080, 1080) << 1.0 << QSizeF(768, 768) << 1.40625
                                            << 1.40625 << 1.40625 << false;
    QTest::newRow("1080x1920 portrait takes square") << QSizeF(1080, 1920) << 1.0 << QSizeF(768, 768) << 1.40625
                                                     << 2.5 << 1.40625 << false;
    // 1400 / 1200 is 7/6, exactly midway between 1 and 4/3, so this row pins the tie to the wide
    // design. Here the width factor is the smaller one and sets the font.
    QTest::newRow("1400x1200 halfway goes to 4:3") << QSizeF(1400, 1200) << 1.0 << QSizeF(1024, 768)
                                                   << 1400.0 / 1024 << 1200.0 / 768 << 1400.0 / 1024 << true;
    QTest::newRow("1280x1024") << QSizeF(1280, 1024) << 1.0 << QSizeF(1024, 768) << 1.25 << 1024.0 / 768 << 1.25
                               << true;
    QTest::newRow("1024x768 is 1:1") << QSizeF(1024, 768) << 1.0 << QSizeF(1024, 768) << 1.0 << 1.0 << 1.0 << true;
    // The ratio stands on both sides: the factors are logical / design.
    QTest::newRow("960x540 at ratio 2") << QSizeF(960, 540) << 2.0 << QSizeF(2048, 1536) << 0.9375 << 0.703125
                                        << 0.703125 << true;
    QTest::newRow("fractional ratio 1.25") << QSizeF(1536, 864) << 1.25 << QSizeF(1280, 960) << 1.5 << 1.125
                                           << 1.125 << true;
}

void TestServiceDisplayScale::factors()
{
    QFETCH(QSizeF, window);
    QFETCH(double, ratio);
    QFETCH(QSizeF, defaultSize);
    QFETCH(double, widthFactor);
    QFETCH(double, heightFactor);
    QFETCH(double, fontFactor);
    QFETCH(bool, wide);
    TestEnv env;
    ServiceDisplayScale scale;
    scale.init(window, ratio);
    QCOMPARE(scale.defaultSize(), defaultSize);
    QCOMPARE(scale.widthFactor(), widthFactor);
    QCOMPARE(scale.heightFactor(), heightFactor);
    QCOMPARE(scale.fontFactor(), fontFactor);
    QCOMPARE(scale.isWideScreen(), wide);
    // QCOMPARE on doubles allows a tiny relative difference, which matters for factors such as
    // 1024 / 768 that have no exact binary form.
    QCOMPARE(scale.scaleW(10), 10 * widthFactor);
    QCOMPARE(scale.scaleH(10), 10 * heightFactor);
    QCOMPARE(scale.scaleF(10), 10 * fontFactor);
}

void TestServiceDisplayScale::logsTheWindowAndFactors()
{
    TestEnv env;
    ServiceDisplayScale scale;
    scale.init(QSizeF(1920, 1080), 1.0);
    const QString log = env.logText();
    // The text is matched literally, including height before width and factors without trailing
    // zeros, so rewording these log lines breaks the test.
    QVERIFY2(log.contains(u"[I] [ServiceDisplayScale.init] Display size h[1080] w[1920]"_s), qPrintable(log));
    QVERIFY2(log.contains(u"[ServiceDisplayScale.init] Default size Size(1024, 768)"_s), qPrintable(log));
    QVERIFY2(log.contains(u"[ServiceDisplayScale.init] ScaleFactor in app w[1.875] h[1.40625] fs[1.40625]"_s),
             qPrintable(log));
}

void TestServiceDisplayScale::unusableWindowLeavesFactorsUnchanged_data()
{
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<bool>("mounted");
    QTest::addColumn<QString>("logged");

    const QString empty = u"Error init window is empty"_s;
    // The window and ratio are usable in this row, so the mounted flag alone must cause the
    // refusal, with its own message.
    QTest::newRow("not mounted") << QSizeF(1920, 1080) << 1.0 << false
                                 << u"[E] [ServiceDisplayScale.init] Error init context is Null or not mounted"_s;
    QTest::newRow("zero size") << QSizeF(0, 0) << 1.0 << true << empty;
    QTest::newRow("zero width") << QSizeF(0, 1080) << 1.0 << true << empty;
    QTest::newRow("zero height") << QSizeF(1920, 0) << 1.0 << true << empty;
    QTest::newRow("negative size") << QSizeF(-1, -1) << 1.0 << true << empty;
    QTest::newRow("zero ratio") << QSizeF(1920, 1080) << 0.0 << true << empty;
    // Every ordered comparison with NaN is false, so a check written only as ratio <= 0 would let
    // this row through.
    QTest::newRow("nan ratio") << QSizeF(1920, 1080) << std::numeric_limits<double>::quiet_NaN() << true << empty;
    QTest::newRow("infinite width") << QSizeF(std::numeric_limits<double>::infinity(), 1080) << 1.0 << true << empty;
}

void TestServiceDisplayScale::unusableWindowLeavesFactorsUnchanged()
{
    QFETCH(QSizeF, window);
    QFETCH(double, ratio);
    QFETCH(bool, mounted);
    QFETCH(QString, logged);
    TestEnv env;
    ServiceDisplayScale scale;
    // A square window first, so the state differs from the starting values (1.40625 against 1.0,
    // 768x768 against 1024x768). A refused init() that reset the factors would then fail as surely
    // as one that recomputed them.
    scale.init(QSizeF(1080, 1080), 1.0);
    int calls = 0;
    QObject owner;
    scale.addListener(&owner, [&calls] { ++calls; });
    // Drops the lines of the successful init(), so the message looked for below can come only from
    // the refused one.
    env.clearLog();

    scale.init(window, ratio, mounted);
    QCOMPARE(scale.widthFactor(), 1.40625);
    QCOMPARE(scale.heightFactor(), 1.40625);
    QCOMPARE(scale.fontFactor(), 1.40625);
    QCOMPARE(scale.defaultSize(), QSizeF(768, 768));
    // A refused init() must not notify either, since nothing changed for a listener to pick up.
    QCOMPARE(calls, 0);
    QVERIFY2(env.logText().contains(logged), qPrintable(env.logText()));
}

void TestServiceDisplayScale::extensionsScaleByTheRegisteredService()
{
    using namespace NumExtensions;
    TestEnv env;
    registerScale();
    // 1536 / 1024 and 1152 / 768 are both 1.5, so all three factors agree here; the second window
    // below separates them.
    di<ServiceDisplayScale>().init(QSizeF(1536, 1152), 1.0);
    QCOMPARE(di<ServiceDisplayScale>().widthFactor(), 1.5);
    QCOMPARE(w(10), 15.0);
    QCOMPARE(10_w, 15.0);
    QCOMPARE(2.5_w, 3.75);
    QCOMPARE(h(10), 15.0);
    QCOMPARE(f(14), 21.0);

    // Read afresh on each call: a new window shows at the next build.
    di<ServiceDisplayScale>().init(QSizeF(2048, 768 * 1.25), 1.0);
    // Width is now 2048 / 1024 = 2, height 960 / 768 = 1.25, and the font follows the smaller: 14
    // * 1.25 = 17.5.
    QCOMPARE(w(10), 20.0);
    QCOMPARE(10_h, 12.5);
    QCOMPARE(14_f, 17.5);
}

// Runs after a test that registered the service, so it also needs that registration to be gone by
// now. Without a service the helpers return their argument as it is, a factor of 1.
void TestServiceDisplayScale::extensionsWithoutServiceLeaveNumbersUnscaled()
{
    using namespace NumExtensions;
    TestEnv env;
    QCOMPARE(w(10), 10.0);
    QCOMPARE(12_h, 12.0);
    QCOMPARE(f(14), 14.0);
}

void TestServiceDisplayScale::listenersAreCalledInOrderOncePerInit()
{
    TestEnv env;
    ServiceDisplayScale scale;
    QObject a, b, c;
    QStringList calls;
    scale.addListener(&a, [&calls] { calls << u"a"_s; });
    scale.addListener(&b, [&calls] { calls << u"b"_s; });
    scale.addListener(&c, [&calls] { calls << u"c"_s; });
    // The same owner again replaces its callback and keeps its place.
    scale.addListener(&a, [&calls] { calls << u"a2"_s; });
    QCOMPARE(scale.listenerCount(), 3);

    scale.init(QSizeF(1920, 1080), 1.0);
    QCOMPARE(calls, (QStringList{u"a2"_s, u"b"_s, u"c"_s}));
    scale.init(QSizeF(1080, 1080), 1.0);
    // Three owners, two calls of init(): the replaced callback of the first owner adds no fourth
    // call.
    QCOMPARE(calls.size(), 6);
}

void TestServiceDisplayScale::removedOrDestroyedOwnersAreNotCalled()
{
    TestEnv env;
    ServiceDisplayScale scale;
    QStringList calls;
    QObject kept, removed;
    auto destroyed = std::make_unique<QObject>();
    scale.addListener(&kept, [&calls] { calls << u"kept"_s; });
    scale.addListener(&removed, [&calls] { calls << u"removed"_s; });
    scale.addListener(destroyed.get(), [&calls] { calls << u"destroyed"_s; });
    scale.removeListener(&removed);
    // The callback itself captures only calls, so nothing but the owner's destruction can tell the
    // service to drop it.
    destroyed.reset(); // a screen closed without removing its listener

    scale.init(QSizeF(1920, 1080), 1.0);
    QCOMPARE(calls, QStringList{u"kept"_s});
    QCOMPARE(scale.listenerCount(), 1);

    // A null owner has no lifetime to follow, so the registration is ignored and the count stays
    // at 1.
    scale.addListener(nullptr, [&calls] { calls << u"nobody"_s; });
    QCOMPARE(scale.listenerCount(), 1);
}

void TestServiceDisplayScale::listenersMayChangeTheListWhileBeingCalled()
{
    TestEnv env;
    ServiceDisplayScale scale;
    QStringList calls;
    QObject first, third, added;
    auto second = std::make_unique<QObject>();

    // The first listener rebuilds its screen: it closes the second screen,
    // removes the third's listener and adds a new one.
    scale.addListener(&first, [&] {
        calls << u"first"_s;
        // Destroys an owner whose turn is still to come in the pass now running. On the second
        // init() the pointer is already null and this does nothing.
        second.reset();
        scale.removeListener(&third);
        scale.addListener(&added, [&calls] { calls << u"added"_s; });
    });
    scale.addListener(second.get(), [&calls] { calls << u"second"_s; });
    scale.addListener(&third, [&calls] { calls << u"third"_s; });
    // A listener that removes itself.
    QObject self;
    scale.addListener(&self, [&] {
        calls << u"self"_s;
        scale.removeListener(&self);
    });

    scale.init(QSizeF(1920, 1080), 1.0);
    // Removals take effect within the running pass, so second and third are skipped, while an
    // addition waits for the next pass. That self still runs shows that entries dropped ahead of
    // it do not make the walk skip one.
    QCOMPARE(calls, (QStringList{u"first"_s, u"self"_s}));

    calls.clear();
    // The same window again still notifies. The first callback re-adds an owner already listed,
    // which replaces its entry, so "added" appears once; self removed itself in the previous pass.
    scale.init(QSizeF(1920, 1080), 1.0);
    QCOMPARE(calls, (QStringList{u"first"_s, u"added"_s}));
}

// The guiless main creates a QCoreApplication, so the test needs no display. The .moc include
// below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServiceDisplayScale)
#include "test_service_display_scale.moc"
