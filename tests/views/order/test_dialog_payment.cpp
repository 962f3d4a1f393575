/*
 * Checks the payment dialog against the order in the app context: its texts, which of its parts
 * are visible, and the plural word that follows the points. Each test builds an OrderTestEnv
 * first, because useContext() needs a service registered there, then publishes a context and
 * creates the DialogPayment. When a test publishes a second context, it calls rebuild() before
 * looking at the dialog again. Results are read through the dialog's accessors for its parts.
 */
#include "order_test_env.h"

#include "app/app_translates.h"
#include "views/order/dialog_payment.h"
#include "views/order/widget_order_text.h"
#include "views/widgets/designed/widget_app_icon.h"
#include "views/widgets/designed/widget_app_progress_indicator.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace OrderMake;

namespace {

struct Payment {
    bool payScreen = true;
    bool closed = false;
    // No value leaves the order without a client, while an empty string gives a client who has no
    // name. The dialog is expected to treat the two differently.
    std::optional<QString> clientName;
    qint64 earned = 0;
};

// Builds the whole context anew, so a second call in one test does not amend the first order.
// Earned points are set even when there is no client, which lets a row check that they stay
// hidden.
void useContext(const Payment &payment)
{
    Order order;
    order.orderItems = {position(product(u"Борщ"_s, "1", "390"))};
    order.status = payment.closed ? u"Closed"_s : u"New"_s;
    order.loyalty.orderPointsEarned = payment.earned;
    if (payment.clientName) {
        Client client;
        client.name = *payment.clientName;
        order.client = client;
    }
    AppContext context;
    context.orderOpened = true;
    context.currentIikoScreen = payment.payScreen ? u"OrderPayScreen"_s : u"OrderEditScreen"_s;
    context.order = order;
    di<ServiceAppContext>().setContext(context);
}

// The plural words told apart, so that choosing the two form where the few
// form belongs shows.
QJsonObject pluralTexts()
{
    // The marks (0), (2) and (?) set apart forms that would otherwise read alike, so a wrong pick
    // fails the comparison. These words start with a capital and the expected ones do not, so the
    // change of case is covered too.
    return {{u"pluralBonusZero"_s, u"Баллов(0)"_s}, {u"pluralBonusOne"_s, u"Балл"_s},
            {u"pluralBonusTwo"_s, u"Балла(2)"_s},   {u"pluralBonusFew"_s, u"Балла"_s},
            {u"pluralBonusMany"_s, u"Баллов"_s},    {u"pluralBonusOther"_s, u"Баллов(?)"_s}};
}

} // namespace

class TestDialogPayment final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void variantFollowsTheOrder_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("clientName");
        // Needed beside the name, since the row without a client and the row with a nameless one
        // both hold an empty QString.
        QTest::addColumn<bool>("hasClient");
        QTest::addColumn<qint64>("earned");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("points");

        // Values starting with @ are markers for translated texts. The table is filled before the
        // test function builds its environment, so the lookup is left to that function.
        const QString anonym = u"@anonym"_s;
        QTest::newRow("waiting") << false << QString() << false << qint64(150) << u"@waiting"_s << QString();
        QTest::newRow("paid, anonymous guest earns nothing shown")
            << true << QString() << false << qint64(150) << anonym << QString();
        QTest::newRow("paid, Анна, 150 points")
            << true << u"Анна"_s << true << qint64(150) << u"Анна, вам начислено"_s << u"+150 баллов"_s;
        // A nameless client gets the anonymous message but still sees the points, unlike the row
        // without a client, where 150 earned points show nothing.
        QTest::newRow("paid, guest without a name")
            << true << QString() << true << qint64(5) << anonym << u"+5 баллов"_s;
        QTest::newRow("paid, guest earned nothing")
            << true << u"Анна"_s << true << qint64(0) << u"Анна, вам начислено"_s << QString();
    }

    void variantFollowsTheOrder()
    {
        QFETCH(bool, closed);
        QFETCH(QString, clientName);
        QFETCH(bool, hasClient);
        QFETCH(qint64, earned);
        QFETCH(QString, message);
        QFETCH(QString, points);
        OrderTestEnv env;
        useContext({true, closed, hasClient ? std::optional(clientName) : std::nullopt, earned});
        DialogPayment dialog;
        dialog.resize(1024, 768);
        dialog.show();
        // isVisible() is true only when the window is shown as well, so the checks below need the
        // dialog on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        if (message == "@waiting"_L1)
            message = AppTranslatesText::toString(AppTranslates::dialogPaymentMessage);
        else if (message == "@anonym"_L1)
            message = AppTranslatesText::toString(AppTranslates::dialogPaymentSuccessMessageAnonym);
        const AppTranslates title =
            closed ? AppTranslates::dialogPaymentSuccessTitle : AppTranslates::dialogPaymentTitle;
        QCOMPARE(dialog.isPaid(), closed);
        QCOMPARE(dialog.title()->text(), AppTranslatesText::toUpperCaseIfDefault(title));
        QCOMPARE(dialog.message()->text(), message);
        QCOMPARE(dialog.pointsLine()->isVisible(), !points.isEmpty());
        // When no points are expected, the line only has to be hidden; the text it holds is not
        // compared.
        if (!points.isEmpty())
            QCOMPARE(dialog.pointsLine()->text(), points);
        QCOMPARE(dialog.doneMark()->isVisible(), closed);
        QCOMPARE(dialog.progress()->isVisible(), !closed);
        // Checked apart from visibility, because a hidden indicator could still be running its
        // animation.
        QCOMPARE(dialog.progress()->isAnimating(), !closed);
        // The card stands whole inside the window.
        QVERIFY(dialog.rect().contains(dialog.card()->geometry()));
        QVERIFY(dialog.card()->width() >= 350);
    }

    void pointsTakeTheirPluralForm_data()
    {
        QTest::addColumn<qint64>("earned");
        QTest::addColumn<QString>("word");
        // Among these rows the two form belongs to exactly 2, while 22 takes the few form like 3.
        // The last digit gives 21 and 1001 the one form, but 11, 12 and 111 end in a teen and take
        // the many form, as 5 and 150 do.
        QTest::newRow("1") << qint64(1) << u"балл"_s;
        QTest::newRow("2") << qint64(2) << u"балла(2)"_s;
        QTest::newRow("3") << qint64(3) << u"балла"_s;
        QTest::newRow("5") << qint64(5) << u"баллов"_s;
        QTest::newRow("11") << qint64(11) << u"баллов"_s;
        QTest::newRow("12") << qint64(12) << u"баллов"_s;
        QTest::newRow("21") << qint64(21) << u"балл"_s;
        QTest::newRow("22") << qint64(22) << u"балла"_s;
        QTest::newRow("111") << qint64(111) << u"баллов"_s;
        QTest::newRow("150") << qint64(150) << u"баллов"_s;
        QTest::newRow("1001") << qint64(1001) << u"балл"_s;
    }

    void pointsTakeTheirPluralForm()
    {
        QFETCH(qint64, earned);
        QFETCH(QString, word);
        OrderTestEnv env(u"basic"_s, ColorTheme::light, pluralTexts());
        useContext({false, true, u"Анна"_s, earned});
        // Not shown, since amount() and word() are compared here and visibility is not.
        DialogPayment dialog;
        QCOMPARE(dialog.pointsLine()->amount(), u"+"_s + QString::number(earned));
        QCOMPARE(dialog.pointsLine()->word(), word);
    }

    // The home screen keeps one dialog and rebuilds it on every context:
    // from waiting to paid and back, the parts follow.
    void rebuildSwitchesTheVariantInPlace()
    {
        OrderTestEnv env;
        useContext({true, false, u"Анна"_s, 150});
        DialogPayment dialog;
        dialog.resize(1024, 768);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Keeps the addresses of all child widgets, nested ones included, for the comparison after
        // the rebuild.
        const QList<QWidget *> before = dialog.findChildren<QWidget *>();
        QVERIFY(dialog.progress()->isAnimating());

        useContext({true, true, u"Анна"_s, 150});
        dialog.rebuild();
        QVERIFY(dialog.isPaid());
        QVERIFY(dialog.pointsLine()->isVisible());
        QVERIFY(!dialog.progress()->isAnimating());
        // The same pointers in the same order: the rebuild has to switch the existing widgets
        // over, and one that adds or drops a child fails here.
        QCOMPARE(dialog.findChildren<QWidget *>(), before);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestDialogPayment)
#include "test_dialog_payment.moc"
