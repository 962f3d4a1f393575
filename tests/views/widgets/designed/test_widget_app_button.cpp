/*
 * Drives the button with real mouse and key events and checks when its action runs, what blocks
 * it, and what is drawn under each design preset. ButtonWindow sets up the design services before
 * a button is added, and the tests show the window before they tap. A tap first plays the press
 * animation and only then starts the action, so results are polled. Actions are small coroutines
 * that count their calls; one of them waits on a Gate, which keeps the button busy for as long as
 * a test needs.
 */
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "support/fixtures.h"
#include "support/tools/tools_event_bus.h"
#include "views/widgets/designed/haptic_widget.h"
#include "views/widgets/designed/widget_app_button.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <QCoro/QCoroSignal>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Holds an action open until the test lets it finish.
class Gate final : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

// The call is counted before the coroutine suspends, so a test can see that the action has started
// while the gate is still shut. The gate and the counter are held as pointers and must outlive the
// run, which is why the test waits for the button to be idle before it ends.
QCoro::Task<void> gatedAction(Gate *gate, int *calls, bool fail)
{
    ++*calls;
    co_await qCoro(gate, &Gate::opened);
    if (fail)
        throw std::runtime_error("the action failed");
}

QCoro::Task<void> countingAction(int *calls)
{
    ++*calls;
    co_return;
}

// A shown window holding the buttons, with the design services on the
// shipped build configuration.
struct ButtonWindow {
    // Declared first, so it exists before the window and is destroyed after the window and the
    // buttons in it.
    TestEnv env;
    QWidget window;
    QVBoxLayout *layout = nullptr;

    explicit ButtonWindow(const QString &preset = u"basic"_s)
    {
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ToolsEventBus>([] { return std::make_shared<ToolsEventBus>(); });
        locator.registerLazySingleton<ServiceOrneloBaseUrl>([] { return std::make_shared<ServiceOrneloBaseUrl>(); });
        locator.registerLazySingleton<ServiceOrneloBuildConfig>(
            [] { return std::make_shared<ServiceOrneloBuildConfig>(); });
        locator.registerLazySingleton<ServiceOrneloDesign>([] { return std::make_shared<ServiceOrneloDesign>(); });
        QFile shipped(u":/assets/build_config.json"_s);
        // A missing resource stops the whole run instead of failing one case, since no button
        // could be drawn as configured without it.
        if (!shipped.open(QIODevice::ReadOnly))
            qFatal("the shipped build configuration is missing");
        di<ServiceOrneloBuildConfig>().setBuildConfig(
            BuildConfig::fromJson(QJsonDocument::fromJson(shipped.readAll()).object()));
        // Comes after the build configuration is set, so the preset asked for is chosen on top of
        // the shipped configuration.
        di<ServiceOrneloDesign>().setDesignConfigType(preset);
        layout = new QVBoxLayout(&window);
        window.resize(400, 300);
    }

    WidgetAppButton *add(const QString &text, WidgetAppButton::TapAction action)
    {
        auto *button = new WidgetAppButton(text, 50, std::move(action), &window);
        layout->addWidget(button);
        return button;
    }

    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

// Mouse clicks go to the inner haptic widget, while keys go to the button, which needs the focus
// first. Any name other than mouse or space means Return.
void tapWith(WidgetAppButton *button, const QString &how)
{
    if (how == "mouse"_L1) {
        QTest::mouseClick(button->haptic(), Qt::LeftButton, {}, button->haptic()->rect().center());
    } else {
        button->setFocus();
        QTest::keyClick(button, how == "space"_L1 ? Qt::Key_Space : Qt::Key_Return);
    }
}

// Pixels inside the button, clear of its rounded corners, that differ from
// the fill.
int pixelsOffFill(WidgetAppButton *button)
{
    const QImage image = button->grab().toImage();
    const QColor fill = button->fillColor();
    // The margin is the corner radius plus 3 pixels on each side. A button too small to leave
    // anything between the margins gives 0, the same as a plain fill.
    const int inset = int(WidgetAppButton::cornerRadius()) + 3;
    int off = 0;
    for (int y = inset; y < image.height() - inset; ++y)
        for (int x = inset; x < image.width() - inset; ++x)
            if (image.pixelColor(x, y) != fill)
                ++off;
    return off;
}

} // namespace

class TestWidgetAppButton final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void disabledButtonIgnoresTaps_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("mouse") << u"mouse"_s;
        QTest::newRow("space") << u"space"_s;
        QTest::newRow("return") << u"return"_s;
    }

    void disabledButtonIgnoresTaps()
    {
        QFETCH(QString, how);
        ButtonWindow w;
        int disabledCalls = 0;
        int witnessCalls = 0;
        auto *disabled = w.add(u"Принять"_s, [&disabledCalls] { return countingAction(&disabledCalls); });
        auto *witness = w.add(u"Отмена"_s, [&witnessCalls] { return countingAction(&witnessCalls); });
        disabled->setEnabled(false);
        QVERIFY(w.show());

        tapWith(disabled, how);
        // Covers the direct call as well, which goes past the event handling that drops input to a
        // disabled widget.
        disabled->tap();
        QVERIFY(!disabled->haptic()->isAnimating());
        // An enabled button tapped afterwards runs its action after the press
        // animation: by then a tap the disabled one had taken would have run.
        tapWith(witness, u"mouse"_s);
        QTRY_COMPARE(witnessCalls, 1);
        QCOMPARE(disabledCalls, 0);
        QVERIFY(!disabled->isBusy());
    }

    void secondTapWhileTheActionRunsDoesNothing_data()
    {
        QTest::addColumn<QString>("secondTap");
        QTest::addColumn<bool>("fail");
        QTest::newRow("mouse") << u"mouse"_s << false;
        QTest::newRow("return") << u"return"_s << false;
        QTest::newRow("space, action fails") << u"space"_s << true;
    }

    void secondTapWhileTheActionRunsDoesNothing()
    {
        QFETCH(QString, secondTap);
        QFETCH(bool, fail);
        ButtonWindow w;
        Gate gate;
        int calls = 0;
        auto *button = w.add(u"Принять"_s, [&gate, &calls, fail] { return gatedAction(&gate, &calls, fail); });
        QVERIFY(w.show());
        // Counts the taps themselves, apart from the action. Once it reaches 2, the second tap is
        // known to have arrived, so a call count still at 1 means the busy button ignored it and
        // not that the test looked too early.
        QSignalSpy taps(button->haptic(), &HapticWidget::tapped);

        tapWith(button, u"mouse"_s);
        QTRY_COMPARE(calls, 1);
        QVERIFY(button->isBusy());

        tapWith(button, secondTap);
        QTRY_COMPARE(taps.count(), 2);
        QCOMPARE(calls, 1);

        Q_EMIT gate.opened();
        QTRY_VERIFY(!button->isBusy());
        // A failed action frees the button and its error reaches the
        // unhandled-error hook.
        QCOMPARE(w.env.logText().contains(u"Unhandled error: the action failed"_s), fail);

        // A fresh tap must work after either outcome. The gate is opened again because this second
        // run waits on it too.
        tapWith(button, u"mouse"_s);
        QTRY_COMPARE(calls, 2);
        Q_EMIT gate.opened();
        QTRY_VERIFY(!button->isBusy());
    }

    void pressShrinksTheButtonBeforeTheAction()
    {
        ButtonWindow w;
        int calls = 0;
        auto *button = w.add(u"Принять"_s, [&calls] { return countingAction(&calls); });
        QVERIFY(w.show());
        tapWith(button, u"mouse"_s);
        // Read straight after the click, before the event loop can go on: the tap is taken but its
        // action has not run.
        QVERIFY(button->haptic()->isTapPending());
        QCOMPARE(calls, 0);
        // Polling catches the press on its way; 0.02 is just enough to tell it from rest.
        // Afterwards the value must return to exactly 0, or the button would stay slightly shrunk.
        QTRY_VERIFY(button->haptic()->pressValue() > 0.02);
        QTRY_COMPARE(calls, 1);
        QTRY_VERIFY(!button->haptic()->isAnimating());
        QCOMPARE(button->haptic()->pressValue(), 0.0);
    }

    void emptyLabelShowsNoText_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("drawsText");
        for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s}) {
            QTest::addRow("%s, empty", qPrintable(preset)) << preset << QString() << false;
            QTest::addRow("%s, label", qPrintable(preset)) << preset << u"Принять"_s << true;
        }
    }

    void emptyLabelShowsNoText()
    {
        QFETCH(QString, preset);
        QFETCH(QString, text);
        QFETCH(bool, drawsText);
        ButtonWindow w(preset);
        auto *button = w.add(text, {});
        QVERIFY(w.show());
        // The text the button reports and the pixels it paints are checked separately, so a label
        // that is set but not painted fails, and so do stray pixels with no label.
        QCOMPARE(button->displayedText().isEmpty(), !drawsText);
        QCOMPARE(pixelsOffFill(button) > 0, drawsText);
    }

    void onlyTheModernPresetVeilsADisabledButton_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("veiled");
        for (const QString &theme : {u"light"_s, u"dark"_s}) {
            QTest::addRow("basic, %s", qPrintable(theme)) << u"basic"_s << theme << false;
            QTest::addRow("classic, %s", qPrintable(theme)) << u"classic"_s << theme << false;
            QTest::addRow("modern, %s", qPrintable(theme)) << u"modern"_s << theme << true;
        }
    }

    void onlyTheModernPresetVeilsADisabledButton()
    {
        QFETCH(QString, preset);
        QFETCH(QString, theme);
        QFETCH(bool, veiled);
        ButtonWindow w(preset);
        di<ServiceOrneloDesign>().setDesignConfigColor(theme == "dark"_L1 ? ColorTheme::dark : ColorTheme::light);
        // The label is empty so that the centre pixel sampled below shows only the fill and the
        // veil, never a letter.
        auto *button = w.add(QString(), {});
        QVERIFY(w.show());
        button->setEnabled(false);
        // The fill moves to the disabled colour over 200 ms.
        QTRY_COMPARE(button->fillColor(), button->targetFillColor());
        QCOMPARE(button->isVeiled(), veiled);

        const QColor fill = button->fillColor();
        const QColor drawn = button->grab().toImage().pixelColor(button->width() / 2, button->height() / 2);
        // The veil is the preset's "plain" colour at alpha 26 over the fill
        // (black in the light theme, white in the dark one).
        const QColor veil = configSwitch(QColor(), QColor(), &DesignConfigModern::colorPlain000000);
        // With the veil, a channel of 200 becomes about 179.6 under black and 205.6 under white.
        // The tolerance of 1.5 absorbs rounding in the painting: for 179.6 it accepts 179 to 181.
        const double a = veiled ? 26.0 / 255.0 : 0.0;
        const auto near = [&](int got, int under, int over) {
            return std::abs(got - (under * (1 - a) + over * a)) <= 1.5;
        };
        QVERIFY2(near(drawn.red(), fill.red(), veil.red()) && near(drawn.green(), fill.green(), veil.green()) &&
                     near(drawn.blue(), fill.blue(), veil.blue()),
                 qPrintable(u"drawn %1, fill %2"_s.arg(drawn.name(), fill.name())));

        button->setEnabled(true);
        // Checked without waiting: the veil goes as soon as the button is enabled and does not
        // follow the fill's fade.
        QVERIFY(!button->isVeiled());
    }
};

QTEST_MAIN(TestWidgetAppButton)
#include "test_widget_app_button.moc"
