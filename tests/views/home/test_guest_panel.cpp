// The guest panel on real offscreen windows: the identified guest's card,
// the anonymous invitation and its QR code as a phone would read it.

// Text results as UTF-8, the form the next ZXing release makes the only one.
#define ZX_USE_UTF8

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/services/service_display_scale.h"
#include "app/services/service_images.h"
#include "views/gallery/gallery.h"
#include "views/home/home_style.h"
#include "views/home/widget_anonym.h"
#include "views/home/widget_client.h"
#include "views/home/widget_profile_image.h"
#include "views/order/order_test_env.h"
#include "views/order/widget_order_text.h"
#include "views/widgets/designed/widget_barcode.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocumentFragment>

#include <ZXing/ReadBarcode.h>

using namespace Qt::StringLiterals;

// Lets QVariant hold a ColorTheme, which addColumn<ColorTheme>() and QFETCH need to carry the
// value from a data row to its test. The macro has to stand at global scope, ahead of the first
// use.
Q_DECLARE_METATYPE(ColorTheme)

namespace {

struct Span {
    QString text;
    bool digits;
};

// Sets just the open flag and the order; the other context fields keep their defaults, so a test
// sees the effect of the order alone.
AppContext contextWith(const Order &order)
{
    AppContext context;
    context.orderOpened = true;
    context.order = order;
    return context;
}

// Leaves order.client unset, which is what makes the guest anonymous. An empty string for any of
// the three stands for a field that is not configured.
Order anonymousOrder(const QString &greeting, const QString &loyaltyText, const QString &qr)
{
    Order order;
    order.loyalty.anonymousGreetingText = greeting;
    order.loyalty.anonymousLoyaltyText = loyaltyText;
    order.loyalty.anonymousQrData = qr;
    return order;
}

// Returns an empty string when no code can be read, so comparing the result with non-empty data
// fails cleanly instead of crashing.
QString readQr(const QImage &grabbed)
{
    // The Lum view below reads one byte per pixel, so the grab is turned into 8-bit gray first.
    // The view borrows these pixels rather than copying them, so page has to stay alive until
    // ReadBarcode() returns.
    const QImage page = grabbed.convertToFormat(QImage::Format_Grayscale8);
    // QImage pads each row to a multiple of four bytes: a 541 px wide gray image has 544 bytes per
    // row. Without the explicit row length the rows would be read shifted at such widths.
    const ZXing::ImageView view(page.constBits(), page.width(), page.height(), ZXing::ImageFormat::Lum,
                                int(page.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view);
    // fromStdString() decodes UTF-8, the form ZX_USE_UTF8 selects for text(). The row with
    // Cyrillic data depends on the two agreeing.
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}

} // namespace

// Qt Test runs each slot once per row of the _data slot with the same name. The widget tests share
// one order of steps: create the environment, put a context into ServiceAppContext, then build and
// show the widget, so that its first build already sees the data. The expected values stand in the
// rows, so a new case is usually a new row.
class TestGuestPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void qrOnThePanelReadsBack_data();
    void qrOnThePanelReadsBack();
    void anonymousPanelShows_data();
    void anonymousPanelShows();
    void invitationFitsTheCard_data();
    void invitationFitsTheCard();
    void invitationSpans_data();
    void invitationSpans();
    void clientCard_data();
    void clientCard();
    void nameAndBalanceStayReadable_data();
    void nameAndBalanceStayReadable();
    void invitationBreaksBetweenWords_data();
    void invitationBreaksBetweenWords();
    void invitationFitsOnTheGalleryScreens_data();
    void invitationFitsOnTheGalleryScreens();
    void noClientIsEmpty();
    void avatarPlaceholder_data();
    void avatarPlaceholder();
};

void TestGuestPanel::qrOnThePanelReadsBack_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<ColorTheme>("theme");
    QTest::addColumn<QString>("data");
    const QString link = u"https://loyalty.example.ru/join?terminal=7f3c2a10&order=318&utm=display"_s;
    QTest::newRow("basic light") << u"basic"_s << ColorTheme::light << link;
    QTest::newRow("classic dark card") << u"classic"_s << ColorTheme::dark << link;
    QTest::newRow("modern light") << u"modern"_s << ColorTheme::light << link;
    // Needs more than ASCII on both sides: the text has to be encoded into the code and decoded
    // again without loss, including the № sign.
    QTest::newRow("cyrillic data") << u"basic"_s << ColorTheme::dark << u"Гость №42: скидка 10%"_s;
}

void TestGuestPanel::qrOnThePanelReadsBack()
{
    QFETCH(QString, preset);
    QFETCH(ColorTheme, theme);
    QFETCH(QString, data);
    // Declared before the panel and therefore destroyed after it, so the widget is gone by the
    // time its environment is torn down. The other widget tests keep the same order.
    OrderTestEnv env(preset, theme);
    di<ServiceAppContext>().setContext(
        contextWith(anonymousOrder(u"Станьте участником"_s, u"Получите 500 баллов"_s, data)));
    WidgetAnonym panel;
    panel.resize(540, 208);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // A failed QVERIFY returns from the test, so the pointer is not dereferenced on the next line
    // when there is no code.
    QVERIFY(panel.qr());
    QVERIFY(panel.qr()->isVisible());
    // The whole card as the guest's phone sees it, not the code alone.
    QCOMPARE(readQr(panel.grab().toImage()), data);
}

// The rows fix when the panel counts as empty: one non-empty text is enough to show it, but QR
// data without any text is not, and then no code is built either. The last two columns are the
// expected results.
void TestGuestPanel::anonymousPanelShows_data()
{
    QTest::addColumn<bool>("context");
    QTest::addColumn<QString>("greeting");
    QTest::addColumn<QString>("loyaltyText");
    QTest::addColumn<QString>("qr");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("hasQr");
    QTest::newRow("no context") << false << u"Привет"_s << u"500"_s << u"q"_s << true << false;
    QTest::newRow("both texts empty, qr data") << true << QString() << QString() << u"q"_s << true << false;
    QTest::newRow("loyalty text, no qr") << true << QString() << u"Получите 500 баллов"_s << QString() << false
                                         << false;
    QTest::newRow("greeting and qr") << true << u"Привет"_s << QString() << u"q"_s << false << true;
}

void TestGuestPanel::anonymousPanelShows()
{
    QFETCH(bool, context);
    QFETCH(QString, greeting);
    QFETCH(QString, loyaltyText);
    QFETCH(QString, qr);
    QFETCH(bool, empty);
    QFETCH(bool, hasQr);
    OrderTestEnv env;
    // Without a context nothing is set at all, so the texts of the "no context" row never reach
    // the panel. This differs from setting a context whose order is empty.
    if (context)
        di<ServiceAppContext>().setContext(contextWith(anonymousOrder(greeting, loyaltyText, qr)));
    WidgetAnonym panel;
    panel.resize(540, 300);
    panel.show();
    QCOMPARE(panel.isEmpty(), empty);
    // An empty panel may either collapse to zero height or hide itself; both are accepted. A panel
    // with content must have a height and be visible as well.
    QCOMPARE(panel.height() == 0 || !panel.isVisible(), empty);
    QCOMPARE(panel.qr() != nullptr, hasQr);
    // The QR code goes when the data goes, on the same widget.
    if (hasQr) {
        // The greeting stays, so the panel itself does not become empty and just the code has to
        // go. rebuild() is called directly, so the check does not depend on the panel reacting to
        // the new context by itself.
        di<ServiceAppContext>().setContext(contextWith(anonymousOrder(greeting, loyaltyText, QString())));
        panel.rebuild();
        QVERIFY(!panel.qr());
    }
}

// "shrinks" tells whether the text has to be drawn below its style size to fit. The long texts are
// tried at 540 and at 420 px, and the short ones guard against shrinking without need.
void TestGuestPanel::invitationFitsTheCard_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("greeting");
    QTest::addColumn<QString>("invitation");
    QTest::addColumn<bool>("shrinks");
    const QString longGreeting = u"Станьте участником программы лояльности нашего ресторана"_s;
    const QString longInvitation = u"Получите 500 приветственных баллов и 10% кешбэка с каждого заказа"_s;
    QTest::newRow("short texts, wide column") << 540 << u"Привет!"_s << u"Получите 500 баллов"_s << false;
    QTest::newRow("long texts, wide column") << 540 << longGreeting << longInvitation << true;
    QTest::newRow("long texts, narrow column") << 420 << longGreeting << longInvitation << true;
    QTest::newRow("long invitation alone") << 420 << QString() << longInvitation << true;
}

void TestGuestPanel::invitationFitsTheCard()
{
    QFETCH(int, width);
    QFETCH(QString, greeting);
    QFETCH(QString, invitation);
    QFETCH(bool, shrinks);
    OrderTestEnv env;
    di<ServiceAppContext>().setContext(
        contextWith(anonymousOrder(greeting, invitation, u"https://loyalty.example.test/join?r=318"_s)));
    WidgetAnonym panel;
    panel.resize(width, 300);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // A scale of 1 is the unshrunk style size. Comparing the condition with the flag tests both
    // directions: long texts must shrink and short ones must not.
    QCOMPARE(panel.textScale() < 1, shrinks);
    // geometry() is relative to the direct parent, which need not be the panel. Mapping the corner
    // puts the labels and the code into one coordinate system, so their rectangles can be
    // compared.
    const auto inPanel = [&panel](const QWidget *child) {
        return QRect(child->mapTo(&panel, QPoint()), child->size());
    };
    const QRect loyalty = inPanel(panel.loyaltyText());
    QVERIFY(panel.rect().contains(loyalty));
    // The label holds all of its wrapped text: nothing cut at the bottom.
    QVERIFY(panel.loyaltyText()->heightForWidth(loyalty.width()) <= loyalty.height());
    QVERIFY(!loyalty.intersects(inPanel(panel.qr())));
    if (!greeting.isEmpty()) {
        const QRect greetingRect = inPanel(panel.greeting());
        QVERIFY(panel.rect().contains(greetingRect));
        QVERIFY(!greetingRect.intersects(loyalty));
        // lines() gives the text as drawn, so an ellipsis (U+2026) in it means that the greeting
        // was shortened to fit. None of the greetings in the rows contains one itself.
        QVERIFY(!panel.greeting()->lines().join(u' ').contains(u'\u2026'));
    }
}

// Expected split: each run of digits becomes a span of its own, and everything between the runs,
// spaces and the percent sign included, stays together. "кешбэк 10%" gives "кешбэк ", "10" and
// "%". Empty text gives no spans, not one empty span.
void TestGuestPanel::invitationSpans_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("spans"); // digits marked with a leading '#'
    QTest::newRow("digits in the middle")
        << u"Получите 1000 баллов"_s << QStringList{u"Получите "_s, u"#1000"_s, u" баллов"_s};
    QTest::newRow("leading digits") << u"500 баллов"_s << QStringList{u"#500"_s, u" баллов"_s};
    QTest::newRow("trailing digits and percent") << u"кешбэк 10%"_s << QStringList{u"кешбэк "_s, u"#10"_s, u"%"_s};
    QTest::newRow("only digits") << u"2024"_s << QStringList{u"#2024"_s};
    QTest::newRow("no digits") << u"Вступайте"_s << QStringList{u"Вступайте"_s};
    QTest::newRow("empty") << QString() << QStringList{};
}

void TestGuestPanel::invitationSpans()
{
    QFETCH(QString, text);
    QFETCH(QStringList, spans);
    QStringList got;
    // The digit flag is folded into the string as a leading '#', so a single list comparison
    // checks the text, flag, number and order of the spans. This works while no test text contains
    // '#' itself.
    for (const WidgetAnonym::Span &span : WidgetAnonym::styledSpans(text))
        got << (span.isDigits ? u"#"_s : QString()) + span.text;
    QCOMPARE(got, spans);
}

// The rows fix what stands at the bottom of the card. A greeting message is shown when there is
// one; without it, the recommendations heading appears if there are recommendations but no
// promotions. With a bottom text the card is 208 high, without one 100.
void TestGuestPanel::clientCard_data()
{
    QTest::addColumn<QString>("greetingMessage");
    QTest::addColumn<bool>("recommendations");
    QTest::addColumn<bool>("promotions");
    QTest::addColumn<bool>("earn");
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("bottom"); // "#title": the recommendations heading
    QTest::newRow("recommendations without promotions") << QString() << true << false << true << 208.0 << u"#title"_s;
    QTest::newRow("recommendations and promotions, message")
        << u"С возвращением"_s << true << true << true << 208.0 << u"С ВОЗВРАЩЕНИЕМ"_s;
    QTest::newRow("recommendations and promotions, no message")
        << QString() << true << true << true << 100.0 << QString();
    QTest::newRow("message only, no points") << u"Привет"_s << false << false << false << 208.0 << u"ПРИВЕТ"_s;
    QTest::newRow("nothing") << QString() << false << false << true << 100.0 << QString();
}

void TestGuestPanel::clientCard()
{
    QFETCH(QString, greetingMessage);
    QFETCH(bool, recommendations);
    QFETCH(bool, promotions);
    QFETCH(bool, earn);
    QFETCH(double, height);
    QFETCH(QString, bottom);
    OrderTestEnv env;
    Order order;
    Client client;
    client.name = u"Анастасия-Александра Константиновна Преображенская"_s;
    order.client = client;
    order.loyalty.clientGreetingMessage = greetingMessage;
    order.loyalty.bonusEarnEnabled = earn;
    // The balance is set in every row, also where earning is off. There showsPoints() must be
    // false because of the setting, not because the total is missing.
    order.loyalty.clientPointsTotal = 123456;
    if (recommendations)
        order.loyalty.recommendations = {Recommendation{u"Тирамису"_s, {}, {}, {}, {}, {}}};
    if (promotions)
        order.loyalty.promotions = {Promotion{u"Акция"_s, {}, {}}};
    di<ServiceAppContext>().setContext(contextWith(order));
    WidgetClient card;
    card.resize(540, 300);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QVERIFY(!card.isEmpty());
    // The card was resized to 300 above, so 208 or 100 can only come from the card setting its own
    // height.
    QCOMPARE(card.height(), qRound(height));
    // "#title" is replaced by the translated heading, so the row does not depend on its wording.
    // Other rows already hold the upper-case form the card should draw, such as "ПРИВЕТ" for
    // "Привет", and are compared as they stand.
    const QString expected =
        bottom == u"#title"_s ? AppTranslatesText::toUpperCaseIfDefault(AppTranslates::recommendationsTitle) : bottom;
    QCOMPARE(card.bottomText(), expected);
    // The heading's own line break is drawn as one.
    if (!expected.isEmpty())
        QCOMPARE(card.findChild<WidgetOrderText *>(u"WidgetClient_message"_s)->lines(), expected.split(u'\n'));
    QCOMPARE(card.showsPoints(), earn);
    if (earn)
        QCOMPARE(card.points()->text(), u"123 456"_s);
    // The long name stays inside the card, on a second line at most.
    QVERIFY(card.name()->lines().size() <= 2);
    QVERIFY(card.name()->geometry().right() <= card.width());
    // The client was given a name and no picture, so the avatar has to fall back to the
    // placeholder.
    QVERIFY(card.avatar()->showsPlaceholder());
}

void TestGuestPanel::nameAndBalanceStayReadable_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("greetingMessage");
    // The card in the square screen's column (384 less the margins) and in
    // the 4:3 one (540 less the margins), with and without a message under.
    for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s}) {
        // 352 is 384 less two margins of 16, and 508 further down is 540 less the same two
        // margins.
        QTest::addRow("%s square", qPrintable(preset)) << preset << 352 << u"Рады видеть вас снова!"_s;
        QTest::addRow("%s square short card", qPrintable(preset)) << preset << 352 << QString();
        QTest::addRow("%s 4:3", qPrintable(preset)) << preset << 508 << u"Рады видеть вас снова!"_s;
    }
}

// A common name and a five-digit balance are never cut, and neither is
// drawn smaller than the card's message text.
void TestGuestPanel::nameAndBalanceStayReadable()
{
    QFETCH(QString, preset);
    QFETCH(int, width);
    QFETCH(QString, greetingMessage);
    OrderTestEnv env(preset);
    Order order;
    Client client;
    client.name = u"Анастасия"_s;
    order.client = client;
    order.loyalty.clientGreetingMessage = greetingMessage;
    order.loyalty.bonusEarnEnabled = true;
    order.loyalty.clientPointsTotal = 12345;
    di<ServiceAppContext>().setContext(contextWith(order));
    WidgetClient card;
    card.resize(width, 300);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    // Retries while events are processed, so the layout and the text fit can settle. The
    // single-shot checks below rely on that and have to stay after it. One unbroken line also
    // shows that the balance was neither wrapped nor shortened.
    QTRY_COMPARE(card.points()->lines(), QStringList{u"12 345"_s});
    QCOMPARE(card.name()->lines(), QStringList{AppTranslatesText::toUpperCaseIfDefault(u"Анастасия"_s)});
    // The size the name's style asks for, before any fitting. The checks below form a chain: this
    // size is at least that of the message, and both the name and the balance are drawn at exactly
    // this size, so neither was shrunk.
    const int styleSize = textStyleFont(card.name()->textStyle()).pixelSize();
    const int readable = textStyleFont(HomeStyle::messageStyle()).pixelSize();
    QVERIFY2(styleSize >= readable, qPrintable(u"%1 px, the message %2 px"_s.arg(styleSize).arg(readable)));
    QCOMPARE(card.name()->drawnFont().pixelSize(), styleSize);
    QCOMPARE(card.points()->drawnFont().pixelSize(), styleSize);
    const QRect points(card.points()->mapTo(&card, QPoint()), card.points()->size());
    QVERIFY(card.rect().contains(points));
}

void TestGuestPanel::invitationBreaksBetweenWords_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QSize>("screen");
    for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s}) {
        QTest::addRow("%s square", qPrintable(preset)) << preset << QSize(1080, 1080);
        QTest::addRow("%s 4:3", qPrintable(preset)) << preset << QSize(1024, 768);
        QTest::addRow("%s wide", qPrintable(preset)) << preset << QSize(1920, 1080);
    }
}

// Every word of the invitation fits its column at the size it is drawn in,
// so the lines break between words and none is split or cut.
void TestGuestPanel::invitationBreaksBetweenWords()
{
    QFETCH(QString, preset);
    QFETCH(QSize, screen);
    OrderTestEnv env(preset);
    // Registration comes before the first di<ServiceDisplayScale>() lookup, and init() before the
    // width is computed and the panel built, so that both belong to the screen of this row.
    ServiceLocator::instance().registerLazySingleton<ServiceDisplayScale>(
        [] { return std::make_shared<ServiceDisplayScale>(); });
    di<ServiceDisplayScale>().init(QSizeF(screen), 1.0);
    // The card in the left column, as the home screen splits it.
    const double share = di<ServiceDisplayScale>().isWideScreen() ? 540.0 / 1024 : 0.5;
    // Before the margins, the wide share makes 1012.5 px of a 1920 px screen, and the half share
    // makes 540 px of 1080. The result is rounded once, after the margins are taken off.
    const int width = qRound(screen.width() * share - 2 * NumExtensions::w(16));
    const QString invitation = u"Получите 500 приветственных баллов и 10% кешбэка с каждого заказа"_s;
    di<ServiceAppContext>().setContext(contextWith(anonymousOrder(
        u"Станьте участником программы лояльности"_s, invitation, u"https://loyalty.example.test/join?r=318"_s)));
    WidgetAnonym panel;
    panel.resize(width, 300);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Taken from the label once it is shown, so a font reduced to fit is measured at its reduced
    // size.
    const QFontMetricsF metrics(panel.loyaltyText()->font());
    const int column = panel.loyaltyText()->width();
    // Words are measured in the case they are drawn in, since capitals are usually wider than
    // small letters and the plain text could pass where the drawn one does not fit.
    for (const QString &word : AppTranslatesText::toUpperCaseIfDefault(invitation).split(u' '))
        QVERIFY2(metrics.horizontalAdvance(word) <= column,
                 qPrintable(u"%1 is %2 wide in %3"_s.arg(word).arg(metrics.horizontalAdvance(word)).arg(column)));
    QVERIFY(!panel.greeting()->lines().join(u' ').contains(u'\u2026'));
}

// Three presets, two themes and three screens make 18 rows, with names such as "basic light
// 1080x1080".
void TestGuestPanel::invitationFitsOnTheGalleryScreens_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QSize>("screen");
    for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s})
        for (const QString &theme : {u"light"_s, u"dark"_s})
            for (const QSize screen : {QSize(1080, 1080), QSize(1024, 768), QSize(1920, 1080)})
                QTest::addRow("%s %s %dx%d", qPrintable(preset), qPrintable(theme), screen.width(), screen.height())
                    << preset << theme << screen;
}

// The invitation as the whole home screen draws it, after the rebuild a
// design change makes: a fit made for another size must not stay, so every
// word fits the column it is drawn in and the text ends inside the card.
void TestGuestPanel::invitationFitsOnTheGalleryScreens()
{
    QFETCH(QString, preset);
    QFETCH(QString, theme);
    QFETCH(QSize, screen);
    OrderTestEnv env;
    ServiceLocator &locator = ServiceLocator::instance();
    locator.registerLazySingleton<ServiceDisplayScale>([] { return std::make_shared<ServiceDisplayScale>(); });
    locator.registerLazySingleton<ServiceImages>([] { return std::make_shared<ServiceImages>(); });
    Gallery::registerAll();
    // A QVERIFY that fails inside the callback leaves just the callback, and a callback that is
    // not called checks nothing. The flag, tested after render(), makes sure that a visible panel
    // was really found.
    bool seen = false;
    QVERIFY(Gallery::render(u"home_anonymous_qr"_s, {preset, theme, screen}, [&](QWidget *window, const QImage &) {
        auto *panel = window->findChild<WidgetAnonym *>();
        QVERIFY(panel && panel->isVisible());
        seen = true;
        const QLabel *text = panel->loyaltyText();
        const QFontMetricsF metrics(text->font());
        // The label holds its text as HTML. Without stripping the markup, tags and attributes
        // would be measured as if they were words of the invitation.
        const QString plain = QTextDocumentFragment::fromHtml(text->text()).toPlainText();
        QVERIFY(!plain.isEmpty());
        for (const QString &word : plain.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts))
            QVERIFY2(
                metrics.horizontalAdvance(word) <= text->width(),
                qPrintable(u"%1 is %2 wide in %3"_s.arg(word).arg(metrics.horizontalAdvance(word)).arg(text->width())));
        // heightForWidth() tells how much height the wrapped text needs at the present width. A
        // larger value than the label's own height means that the last lines are cut off.
        QVERIFY2(text->heightForWidth(text->width()) <= text->height(),
                 qPrintable(u"%1 lines high in %2"_s.arg(text->heightForWidth(text->width())).arg(text->height())));
        const QRect drawn(text->mapTo(panel, QPoint(0, 0)), text->size());
        QVERIFY2(panel->rect().contains(drawn), "the invitation runs off the card");
        QVERIFY(!panel->greeting()->lines().join(u' ').contains(u'\u2026'));
    }));
    QVERIFY(seen);
}

// The context is set and its order is open, so the missing client is the one reason left for the
// card to be empty and take no height.
void TestGuestPanel::noClientIsEmpty()
{
    OrderTestEnv env;
    di<ServiceAppContext>().setContext(contextWith(Order{}));
    WidgetClient card;
    card.show();
    QVERIFY(card.isEmpty());
    QCOMPARE(card.height(), 0);
}

// The rows fix the choice of placeholder. With nothing configured it is the tinted built-in
// picture; with just a male one set, the same path as a plain asset. A neutral one wins over a
// female one, and its file name is looked up among the bundled images: "/media/avatars/guest.png"
// becomes "assets/images/guest.png". The kind travels as an int, which needs no metatype
// declaration.
void TestGuestPanel::avatarPlaceholder_data()
{
    QTest::addColumn<QString>("female");
    QTest::addColumn<QString>("male");
    QTest::addColumn<QString>("neutral");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    using Kind = WidgetProfileImage::Placeholder::Kind;
    QTest::newRow("none configured") << QString() << QString() << QString() << int(Kind::tinted)
                                     << u"assets/images/profile_male.svg"_s;
    QTest::newRow("only male") << QString() << u"/media/m.png"_s << QString() << int(Kind::asset)
                               << u"assets/images/profile_male.svg"_s;
    QTest::newRow("neutral, last segment") << u"/f.png"_s << QString() << u"/media/avatars/guest.png"_s
                                           << int(Kind::asset) << u"assets/images/guest.png"_s;
}

void TestGuestPanel::avatarPlaceholder()
{
    QFETCH(QString, female);
    QFETCH(QString, male);
    QFETCH(QString, neutral);
    QFETCH(int, kind);
    QFETCH(QString, path);
    OrderTestEnv env;
    // Starts from the shipped configuration, so everything apart from the three avatar keys keeps
    // real values.
    QFile shipped(u":/assets/build_config.json"_s);
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(shipped.readAll()).object();
    QJsonObject general = json.value(u"general_config"_s).toObject();
    QJsonObject design = general.value(u"config"_s).toObject();
    // An empty value removes the key instead of storing an empty string, so those rows test a
    // setting that is absent, whatever the shipped file holds.
    const auto put = [&design](const QString &key, const QString &value) {
        if (value.isEmpty())
            design.remove(key);
        else
            design.insert(key, value);
    };
    put(u"avatar_placeholder_female"_s, female);
    put(u"avatar_placeholder_male"_s, male);
    put(u"avatar_placeholder_neutral"_s, neutral);
    // QJsonObject hands out copies, so the edits made to design do not reach json by themselves.
    // They are written back from the inside out; swapping the two inserts would leave the old
    // design in json.
    general.insert(u"config"_s, design);
    json.insert(u"general_config"_s, general);
    di<ServiceOrneloBuildConfig>().setBuildConfig(BuildConfig::fromJson(json));
    // The new configuration is stored first and then applied to the design. This has to succeed
    // before getPlaceholder() is asked, or the row would be judged on the previous settings.
    QVERIFY(di<ServiceOrneloDesign>().onBuildConfigUpdate());
    const WidgetProfileImage::Placeholder placeholder = WidgetProfileImage::getPlaceholder();
    QCOMPARE(int(placeholder.kind), kind);
    QCOMPARE(placeholder.path, path);
}

// Creates the application object that widgets require and runs the slots. The moc include below
// belongs to it, because a Q_OBJECT class defined in a .cpp file needs its generated code in the
// same file.
QTEST_MAIN(TestGuestPanel)
#include "test_guest_panel.moc"
