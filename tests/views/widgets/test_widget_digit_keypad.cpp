// The on-screen digit keypad in a real offscreen window: taps by mouse and by
// touch reach the field as typed digits, quick taps on one key are two
// digits, the field keeps the focus for the physical keyboard, and a
// disabled keypad takes nothing; in every preset.

#include "views/order/order_test_env.h"
#include "views/widgets/designed/widget_app_button_secondary.h"
#include "views/widgets/widget_digit_keypad.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Qt registers a touch device for the life of the process and never frees
// it: make one, once, as Qt's own tests do.
QPointingDevice *touchScreen()
{
    static QPointingDevice *const device = QTest::createTouchDevice();
    return device;
}
} // namespace

namespace {

struct KeypadWindow {
    OrderTestEnv design;
    QWidget window;
    QLineEdit *field = nullptr;
    WidgetDigitKeypad *keypad = nullptr;

    explicit KeypadWindow(const QString &preset = u"basic"_s) : design(preset)
    {
        auto *layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        keypad = new WidgetDigitKeypad(52, &window);
        keypad->setTarget(field);
        keypad->setColors(Qt::darkGray, Qt::black);
        layout->addWidget(field);
        layout->addWidget(keypad);
        window.resize(320, 360);
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
        field->setFocus();
    }
    QPoint centreOf(Qt::Key key) const
    {
        const QWidget *button = keypad->key(key);
        return button->mapTo(&window, button->rect().center());
    }
    void tap(Qt::Key key) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centreOf(key)); }
    bool exposed = false;
};

} // namespace

class TestWidgetDigitKeypad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void layout_data();
    void layout();
    void mouseTapsType();
    void touchTapsType();
    void quickTapsAreTwoDigits();
    void keyboardKeepsWorking();
    void disabledTakesNothing();
};

void TestWidgetDigitKeypad::layout_data()
{
    QTest::addColumn<QString>("preset");
    QTest::newRow("basic") << u"basic"_s;
    QTest::newRow("classic") << u"classic"_s;
    QTest::newRow("modern") << u"modern"_s;
}

void TestWidgetDigitKeypad::layout()
{
    QFETCH(QString, preset);
    KeypadWindow w(preset);
    QVERIFY(w.exposed);
    // 1 2 3 / 4 5 6 / 7 8 9 / _ 0 ⌫, each an outlined design button.
    const QList<Qt::Key> order{Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5,
                               Qt::Key_6, Qt::Key_7, Qt::Key_8, Qt::Key_9};
    for (int i = 0; i < order.size(); ++i) {
        WidgetAppButtonSecondary *key = w.keypad->key(order[i]);
        QVERIFY(key);
        QCOMPARE(key->text(), QString::number(i + 1));
        QCOMPARE(key->height(), 52);
        QCOMPARE(key->borderColor(), QColor(Qt::darkGray));
        QCOMPARE(key->textColor(), QColor(Qt::black));
        if (i % 3 > 0)
            QVERIFY(key->x() > w.keypad->key(order[i - 1])->x());
        if (i >= 3)
            QVERIFY(key->y() > w.keypad->key(order[i - 3])->y());
    }
    QCOMPARE(w.keypad->key(Qt::Key_0)->x(), w.keypad->key(Qt::Key_8)->x());
    QCOMPARE(w.keypad->key(Qt::Key_Backspace)->x(), w.keypad->key(Qt::Key_9)->x());
    QVERIFY(w.keypad->key(Qt::Key_Backspace)->y() > w.keypad->key(Qt::Key_9)->y());

    // Something is drawn on each key, the delete key's icon included.
    const QImage image = w.keypad->grab().toImage();
    for (Qt::Key key : {Qt::Key_1, Qt::Key_0, Qt::Key_Backspace}) {
        const QWidget *button = w.keypad->key(key);
        const QRect inner = QRect(button->pos(), button->size()).adjusted(8, 8, -8, -8);
        int inked = 0;
        const qreal ratio = image.devicePixelRatio();
        for (int y = inner.top(); y < inner.bottom(); ++y)
            for (int x = inner.left(); x < inner.right(); ++x)
                inked += qGray(image.pixel(int(x * ratio), int(y * ratio))) < 128 ? 1 : 0;
        QVERIFY2(inked > 10, qPrintable(u"key %1 looks empty"_s.arg(int(key))));
    }
}

void TestWidgetDigitKeypad::mouseTapsType()
{
    KeypadWindow w;
    for (Qt::Key key : {Qt::Key_4, Qt::Key_8, Qt::Key_1, Qt::Key_5, Qt::Key_Backspace, Qt::Key_0})
        w.tap(key);
    QCOMPARE(w.field->text(), u"4810"_s);
    // The taps never took the focus from the field.
    QVERIFY(w.field->hasFocus());
}

void TestWidgetDigitKeypad::touchTapsType()
{
    KeypadWindow w;
    QPointingDevice *screen = touchScreen();
    for (Qt::Key key : {Qt::Key_2, Qt::Key_7}) {
        QTest::touchEvent(w.window.windowHandle(), screen).press(0, w.centreOf(key));
        QTest::touchEvent(w.window.windowHandle(), screen).release(0, w.centreOf(key));
    }
    QTRY_COMPARE(w.field->text(), u"27"_s);
    QVERIFY(w.field->hasFocus());
}

void TestWidgetDigitKeypad::quickTapsAreTwoDigits()
{
    KeypadWindow w;
    // The second press of a double tap comes as a double click, well inside
    // the first tap's press animation.
    QTest::mouseDClick(w.window.windowHandle(), Qt::LeftButton, {}, w.centreOf(Qt::Key_1));
    QCOMPARE(w.field->text(), u"11"_s);
}

void TestWidgetDigitKeypad::keyboardKeepsWorking()
{
    KeypadWindow w;
    w.tap(Qt::Key_3);
    QTest::keyClick(w.window.windowHandle(), Qt::Key_9);
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Backspace);
    QTest::keyClick(w.window.windowHandle(), Qt::Key_6);
    w.tap(Qt::Key_2);
    QCOMPARE(w.field->text(), u"362"_s);
}

void TestWidgetDigitKeypad::disabledTakesNothing()
{
    KeypadWindow w;
    w.keypad->setEnabled(false);
    w.tap(Qt::Key_5);
    w.keypad->press(Qt::Key_5);
    QCOMPARE(w.field->text(), QString());
    // Drawn faded, so staff see it takes nothing.
    QVERIFY(w.keypad->key(Qt::Key_5)->textColor().alphaF() < 0.5);
    w.keypad->setEnabled(true);
    QCOMPARE(w.keypad->key(Qt::Key_5)->textColor(), QColor(Qt::black));
    w.tap(Qt::Key_5);
    QCOMPARE(w.field->text(), u"5"_s);
}

QTEST_MAIN(TestWidgetDigitKeypad)
#include "test_widget_digit_keypad.moc"
