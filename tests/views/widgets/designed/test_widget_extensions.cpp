/*
 * Covers the small helpers shared by the designed widgets: reading loose booleans, scaling margins
 * and updating a widget that may be gone. The boolean rows go through asBool as a JSON value and
 * as variants, and through the design's caps setting, so the different entry points are held to
 * one rule. The margin test depends on whether the display scale service is registered yet, and
 * the last test on a QPointer that turns null once its widget is deleted.
 */
#include "app/libs/ornelo_core/models/design_config.h"
#include "app/services/service_display_scale.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

using OptionalBool = std::optional<bool>;
Q_DECLARE_METATYPE(OptionalBool)

namespace {

// A widget that rebuilds the way the controls do, counting what happened.
class Rebuildable final : public QWidget
{
public:
    // Leaves a mark in `trail`, which the update callback writes to as well, so the list shows the
    // order of both.
    void rebuild() { trail << u"rebuild"_s; }
    QStringList trail;
};

} // namespace

class TestWidgetExtensions final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void asBoolReadsLooseBooleans_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<OptionalBool>("expected");
        // An absent value and an explicit null both give no answer, which is distinct from false.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << OptionalBool();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << OptionalBool();
        QTest::newRow("bool true") << QJsonValue(true) << OptionalBool(true);
        QTest::newRow("bool false") << QJsonValue(false) << OptionalBool(false);
        QTest::newRow("YES") << QJsonValue(u"YES"_s) << OptionalBool(true);
        QTest::newRow("On") << QJsonValue(u"On"_s) << OptionalBool(true);
        QTest::newRow("text 1") << QJsonValue(u"1"_s) << OptionalBool(true);
        QTest::newRow("True") << QJsonValue(u"True"_s) << OptionalBool(true);
        QTest::newRow("Off") << QJsonValue(u"Off"_s) << OptionalBool(false);
        QTest::newRow("no") << QJsonValue(u"no"_s) << OptionalBool(false);
        QTest::newRow("text 0") << QJsonValue(u"0"_s) << OptionalBool(false);
        QTest::newRow("FALSE") << QJsonValue(u"FALSE"_s) << OptionalBool(false);
        // Texts are not trimmed: a stray space makes the value unreadable.
        QTest::newRow("leading space") << QJsonValue(u" true"_s) << OptionalBool();
        QTest::newRow("trailing space") << QJsonValue(u"off "_s) << OptionalBool();
        QTest::newRow("empty text") << QJsonValue(u""_s) << OptionalBool();
        QTest::newRow("other text") << QJsonValue(u"да"_s) << OptionalBool();
        // Only exactly 1 and exactly 0 are read; 2 is not taken as true, nor is 0.5 rounded.
        QTest::newRow("number 1") << QJsonValue(1) << OptionalBool(true);
        QTest::newRow("number 1.0") << QJsonValue(1.0) << OptionalBool(true);
        QTest::newRow("number 0") << QJsonValue(0) << OptionalBool(false);
        QTest::newRow("number 2") << QJsonValue(2) << OptionalBool();
        QTest::newRow("number 0.5") << QJsonValue(0.5) << OptionalBool();
        QTest::newRow("number -1") << QJsonValue(-1) << OptionalBool();
        QTest::newRow("list") << QJsonValue(QJsonArray{true}) << OptionalBool();
        QTest::newRow("object") << QJsonValue(QJsonObject{{u"a"_s, true}}) << OptionalBool();
    }

    void asBoolReadsLooseBooleans()
    {
        QFETCH(QJsonValue, value);
        QFETCH(OptionalBool, expected);
        QCOMPARE(asBool(value), expected);
        // The same value held in a QVariant (from a settings file or a model
        // role) reads the same.
        QCOMPARE(asBool(value.toVariant()), expected);
        // This variant wraps the QJsonValue itself, while toVariant() above unpacks it into a
        // plain bool, number, text or list; both forms must be understood.
        QCOMPARE(asBool(QVariant::fromValue(value)), expected);
        // The design's "caps" follows the same rule, unreadable meaning yes.
        DesignConfig config;
        // For the undefined row `caps` keeps its initial value, as in a design that never mentions
        // it.
        if (!value.isUndefined())
            config.caps = value;
        // Only a readable false switches capitals off: "no" gives false, while "да", 2 or null
        // give true.
        QCOMPARE(config.isDefaultUpperCase(), expected.value_or(true));
    }

    // Variants built straight from C++ types, including the int and qint64 that a JSON number does
    // not turn up as in the rows above.
    void asBoolReadsPlainVariants_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<OptionalBool>("expected");
        QTest::newRow("invalid") << QVariant() << OptionalBool();
        QTest::newRow("bool") << QVariant(true) << OptionalBool(true);
        QTest::newRow("int 0") << QVariant(0) << OptionalBool(false);
        QTest::newRow("int 2") << QVariant(2) << OptionalBool();
        QTest::newRow("qint64 1") << QVariant(qint64(1)) << OptionalBool(true);
        QTest::newRow("text") << QVariant(u"Yes"_s) << OptionalBool(true);
        QTest::newRow("list") << QVariant(QVariantList{1}) << OptionalBool();
    }

    void asBoolReadsPlainVariants()
    {
        QFETCH(QVariant, value);
        QFETCH(OptionalBool, expected);
        QCOMPARE(asBool(value), expected);
    }

    void allDynamicScalesEachAxis()
    {
        TestEnv env;
        // Checked before the scale service is registered: without it margins pass through
        // unscaled. Registering first would lose this case.
        QCOMPARE(allDynamic(10), QMargins(10, 10, 10, 10));
        ServiceLocator::instance().registerLazySingleton<ServiceDisplayScale>(
            [] { return std::make_shared<ServiceDisplayScale>(); });
        // 1920 x 1080 against the 1024 x 768 design: 1.875 across, 1.40625 down.
        di<ServiceDisplayScale>().init(QSizeF(1920, 1080), 1.0);
        // Across 16 x 1.875 = 30; down 16 x 1.40625 = 22.5, rounded to 23. QMargins lists left,
        // top, right, bottom, so the two values alternate.
        QCOMPARE(allDynamic(16), QMargins(30, 23, 30, 23));
    }

    void setStateIfMountedSkipsDestroyedWidgets()
    {
        QPointer<Rebuildable> widget(new Rebuildable);
        // The callback runs first and the rebuild follows, so that the rebuild sees the new state.
        // The return value says that the widget was still there.
        QVERIFY(setStateIfMounted(widget, [](Rebuildable &w) { w.trail << u"update"_s; }));
        // With no callback it simply rebuilds, which accounts for the second "rebuild" in the
        // trail.
        QVERIFY(setStateIfMounted(widget));
        QCOMPARE(widget->trail, QStringList({u"update"_s, u"rebuild"_s, u"rebuild"_s}));

        // Deleting the widget clears the QPointer. From here on the helper must return false and
        // leave the callback alone, as `ran` shows; this callback also takes no widget, the other
        // accepted form.
        delete widget.data();
        bool ran = false;
        QVERIFY(!setStateIfMounted(widget, [&ran] { ran = true; }));
        QVERIFY(!setStateIfMounted(widget));
        QVERIFY(!ran);
    }
};

QTEST_MAIN(TestWidgetExtensions)
#include "test_widget_extensions.moc"
