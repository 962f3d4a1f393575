// Dish cards as real windows on the offscreen platform, their pictures over
// real HTTP on loopback: the fitted name, the size shared across a bar, the
// background modes and price colours, and a picture that fails.

#include "app/libs/ornelo_core/models/build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_dish_images.h"
#include "app/services/service_images.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/http_receiver.h"
#include "support/png_bytes.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_storage.h"
#include "views/recommendation/auto_size_group.h"
#include "views/recommendation/widget_dish_placeholder.h"
#include "views/recommendation/widget_recommendation.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace {

// Each test builds a CardEnv, which registers the services, applies a build configuration and
// starts a picture server, then shows cards and compares their state, colours and painted pixels
// with expected values. Pictures arrive through the event loop, so results that depend on a
// download are polled with the QTRY macros, while plain checks straight after showing a card see
// it before any answer. The service locator and the static configuration settings are shared by
// the whole process, and cleanup() puts them back between rows. A CardEnv therefore has to exist
// before the first card and outlive the last one, which its place as the first local in the tests
// ensures.
template <typename T> void lazy()
{
    ServiceLocator::instance().registerLazySingleton<T>([] { return std::make_shared<T>(); });
}

// The text must be a valid number: the parse result is dereferenced without a check, so this suits
// literals and table values only.
Decimal dec(std::string_view text)
{
    return *Decimal::tryParse(text);
}

// The defaults give a complete card with no picture, so a test names only the fields it is about.
// An empty imageUrl means there is nothing to download.
Recommendation dish(const QString &name, const QString &imageUrl = {}, std::string_view price = "350",
                    std::string_view weight = "250", const QString &weightType = u"г"_s)
{
    return Recommendation{name, {}, imageUrl, dec(price), dec(weight), weightType};
}

// Bottom-left pixel red, bottom-right blue, the rest white.
QByteArray cornersPng()
{
    // With 40 by 30 pixels the last column is 39 and the last row 29, which is where the two
    // coloured corners sit. White elsewhere makes a sample taken from a wrong pixel stand out.
    QImage image(QSize(40, 30), QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixelColor(0, 29, QColor(Qt::red));
    image.setPixelColor(39, 29, QColor(Qt::blue));
    return pngBytesOf(image);
}

// The members are destroyed in reverse order, so the server goes before the TestEnv that was set
// up first.
struct CardEnv {
    TestEnv env;
    HttpReceiver server;

    explicit CardEnv(const QString &preset = u"basic"_s, const QString &theme = u"light"_s,
                     const std::optional<QString> &backgroundDish = std::nullopt)
    {
        lazy<ToolsStorage>();
        lazy<ToolsEventBus>();
        lazy<ServiceOrneloBuildConfig>();
        lazy<ServiceOrneloBaseUrl>();
        lazy<ServiceOrneloDesign>();
        lazy<ServiceImages>();
        lazy<ServiceDishImages>();
        // The storage is waited for here, so it is ready before a configuration is applied or a
        // card asks for a picture.
        QCoro::waitFor(di<ToolsStorage>().init());
        // The hook has to be in place before setBuildConfig() below, or the first configuration
        // would be applied without it. cleanup() takes it out again.
        ServiceOrneloDesign::installBuildConfigHook();
        // Without a backgroundDish the key is left out altogether, which is a different case from
        // a key holding "default": the price colours in backgroundModes() depend on it.
        QJsonObject config{{u"preset"_s, preset}, {u"color_theme"_s, theme}};
        if (backgroundDish)
            config.insert(u"background_dish"_s, *backgroundDish);
        di<ServiceOrneloBuildConfig>().setBuildConfig(
            BuildConfig::fromJson(QJsonObject{{u"general_config"_s, QJsonObject{{u"config"_s, config}}}}));
        // Any path gets the same picture, so tests are free to invent file names. A test that
        // needs another answer replaces this default before it creates its card.
        server.setDefaultResponse(HttpScriptedResponse::withStatus(200, cornersPng(), "image/png"));
    }
    QString url(const QString &path) const { return server.url(path).toString(); }
};

// A card shown in a window of the given size.
std::unique_ptr<WidgetRecommendation> showCard(const Recommendation &recommendation, QSize size, bool single = false,
                                               AutoSizeGroup *group = nullptr)
{
    // The group is only borrowed and must outlive the returned card. The function doesn't wait for
    // the window to be exposed; a test that needs that waits itself.
    auto card = std::make_unique<WidgetRecommendation>(recommendation, single, group);
    card->resize(size);
    card->show();
    return card;
}

} // namespace

// Lets a test column hold an optional string, so that a row can tell "not configured" from
// "configured as empty".
Q_DECLARE_METATYPE(std::optional<QString>)

class TestWidgetRecommendation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();

    void fittedNameNeverExceedsItsLines_data();
    void fittedNameNeverExceedsItsLines();
    void oneSizeForTheWholeBar();
    void cardKeepsItsProportions_data();
    void cardKeepsItsProportions();
    void rowTexts_data();
    void rowTexts();
    void backgroundModes_data();
    void backgroundModes();
    void failingPictureShowsThePlaceholderAndLogs();
    void everyPresetAndThemePaints_data();
    void everyPresetAndThemePaints();
    void placeholderSource_data();
    void placeholderSource();
    void cardsComeAndGoLeavingNothing();
    void anotherBackgroundModeRecoloursShownCards();
};

// Qt Test runs this after each data row, when the row's CardEnv, a local of the test function, is
// already gone. The hook, the developer mode and the debug values are static and would otherwise
// leak into the next row. The locator is emptied too, so the next CardEnv registers fresh
// services.
void TestWidgetRecommendation::cleanup()
{
    ServiceOrneloBuildConfig::setOnConfigApplied({});
    ServiceOrneloBuildConfig::setDevMode(false);
    ServiceOrneloBuildConfig::restoreBuiltInDebugValues();
    ServiceLocator::instance().reset();
}

// Seven names in four boxes give 28 rows. The word of 120 letters has no space to break at, the
// 300 characters ("ab cd " fifty times) have plenty, and the empty name checks that fitting copes
// with no text.
void TestWidgetRecommendation::fittedNameNeverExceedsItsLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<bool>("single");
    const QList<QPair<const char *, QString>> names{
        {"short", u"Борщ"_s},
        {"two words", u"Цезарь с курицей"_s},
        {"long", u"Большой домашний бургер с двойной говяжьей котлетой, беконом, сыром и соусом"_s},
        {"one long word", QString(u"Ы"_s).repeated(120)},
        {"300 characters", QString(u"ab cd "_s).repeated(50)},
        {"price inside", u"Combo 1 200 ₽"_s},
        {"empty", QString()},
    };
    const QList<QPair<const char *, QPair<QSize, bool>>> boxes{
        {"shared card", {QSize(167, 214), false}},
        {"single card", {QSize(344, 441), true}},
        {"small card", {QSize(90, 115), false}},
        {"large card", {QSize(500, 640), false}},
    };
    for (const auto &[nameLabel, name] : names)
        for (const auto &[boxLabel, box] : boxes)
            QTest::addRow("%s, %s", nameLabel, boxLabel) << name << box.first << box.second;
}

void TestWidgetRecommendation::fittedNameNeverExceedsItsLines()
{
    QFETCH(QString, name);
    QFETCH(QSize, box);
    QFETCH(bool, single);
    // The environment comes before the card because the card looks up its services while it is
    // built.
    CardEnv e;
    const auto card = showCard(dish(name), box, single);
    // The size is read only after the window is exposed, when the card has its final geometry.
    QVERIFY(QTest::qWaitForWindowExposed(card.get()));
    QVERIFY(card->nameLineCount() <= WidgetRecommendation::kNameMaxLines);
    QVERIFY(card->nameFontSize() >= WidgetRecommendation::kMinNameSize);
    QVERIFY(card->nameFontSize() <= WidgetRecommendation::kMaxNameSize);
    // The name starts from 12 on the card's grid and only ever shrinks.
    const double k = card->cardRect().width() / WidgetRecommendation::kGridWidth;
    // For a card half as wide as the grid k is 0.5, so the name starts from 6 unless the minimum
    // is larger, and the larger of the two is the bound. The 1e-9 absorbs floating point rounding.
    QVERIFY(card->nameFontSize() <= qMax(WidgetRecommendation::kMinNameSize, 12 * k) + 1e-9);
    // Only a name that does not fit even at the smallest size is cut (sizes
    // go down in whole steps from the card's own, so the last is below 11).
    if (card->nameFontSize() >= WidgetRecommendation::kMinNameSize + 1)
        QVERIFY(!card->isNameElided());
    // Only the "price inside" row gets here. Its ordinary spaces must have become no-break ones,
    // or a line could end between "1" and "200" or before the currency sign.
    if (name.contains(u"1 200"_s))
        QVERIFY(card->getDisplayName().contains(u"1\u00a0200\u00a0₽"_s));
    // Painting is run for its own sake: each name, the empty one included, has to get through it
    // in each box.
    card->grab();
}

void TestWidgetRecommendation::oneSizeForTheWholeBar()
{
    CardEnv e;
    // Declared before the bar, so it is destroyed after it: the cards owned by the bar can still
    // leave the group while they are being deleted.
    AutoSizeGroup group;
    QWidget bar;
    auto *row = new QHBoxLayout(&bar);
    auto *shortName = new WidgetRecommendation(dish(u"Чай"_s), false, &group, &bar);
    auto *longName = new WidgetRecommendation(
        dish(u"Большой домашний бургер с двойной говяжьей котлетой и соусом барбекю"_s), false, &group, &bar);
    auto *middle = new WidgetRecommendation(dish(u"Суп дня с гренками"_s), false, &group, &bar);
    for (WidgetRecommendation *card : {shortName, longName, middle})
        row->addWidget(card);
    // Three equal shares of 600 pixels give each card a little under 200 once the layout takes its
    // margins and spacing. Similar widths mean that the names, not the boxes, make the wanted
    // sizes differ.
    bar.resize(3 * 200, 256);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // Joining the group may need a turn of the event loop, so the count is polled before any
    // shared size is read.
    QTRY_COMPARE(group.memberCount(), 3);
    // This is the premise of the test: if both names wanted the same size, the comparisons below
    // would hold even without sharing.
    QVERIFY(longName->wantedNameSize() < shortName->wantedNameSize());
    // The smallest wanted size wins, because a larger one would not fit the longest name.
    QCOMPARE(group.size(), longName->wantedNameSize());
    for (WidgetRecommendation *card : {shortName, longName, middle}) {
        QCOMPARE(card->nameFontSize(), group.size());
        QVERIFY(card->nameLineCount() <= WidgetRecommendation::kNameMaxLines);
    }
    // The card that needed the least leaves: the others grow back.
    const double before = group.size();
    // Deleting a child also takes it out of the bar and its layout, so the bar won't delete it
    // twice. The count is compared without polling: a card must leave the group during its own
    // destruction.
    delete longName;
    QCOMPARE(group.memberCount(), 2);
    QVERIFY(group.size() > before);
    // With the long name gone, the smaller wish of the two remaining cards becomes the shared
    // size.
    QCOMPARE(shortName->nameFontSize(), qMin(shortName->wantedNameSize(), middle->wantedNameSize()));
}

// A shared card is 176 by 225 and a single one 427 by 548. In a box of 176 by 400 the width is the
// limit and 175 pixels of height stay unused; in 400 by 225 the height is the limit and 224 pixels
// of width stay unused.
void TestWidgetRecommendation::cardKeepsItsProportions_data()
{
    QTest::addColumn<bool>("single");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSizeF>("card");
    QTest::newRow("shared, width decides") << false << QSize(176, 400) << QSizeF(176, 225);
    QTest::newRow("shared, height decides") << false << QSize(400, 225) << QSizeF(176, 225);
    QTest::newRow("single, width decides") << true << QSize(427, 900) << QSizeF(427, 548);
    QTest::newRow("single, height decides") << true << QSize(500, 548) << QSizeF(427, 548);
}

void TestWidgetRecommendation::cardKeepsItsProportions()
{
    QFETCH(bool, single);
    QFETCH(QSize, box);
    QFETCH(QSizeF, card);
    CardEnv e;
    const auto widget = showCard(dish(u"Борщ"_s), box, single);
    const QRectF rect = widget->cardRect();
    QVERIFY(qAbs(rect.width() - card.width()) < 0.01);
    QVERIFY(qAbs(rect.height() - card.height()) < 0.01);
    // Spare width is split evenly: in the box 500 wide the card of 427 runs from 36.5 to 463.5.
    // Spare height is not split, as the card stays at the top edge.
    QVERIFY(qAbs(rect.center().x() - box.width() / 2.0) < 0.01);
    QCOMPARE(rect.top(), 0.0);
}

void TestWidgetRecommendation::rowTexts_data()
{
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("weightType");
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<QString>("amount");
    // A whole weight is shown without decimals, and a no-break space ties it to its unit.
    QTest::newRow("grams") << u"350"_s << u"250"_s << u"г"_s << u"250\u00a0г"_s << u"350"_s;
    // A weight of zero drops the number but keeps the unit with its leading space. In the next row
    // the unit is empty as well, and then the space goes too.
    QTest::newRow("pieces without a weight") << u"99"_s << u"0"_s << u"шт"_s << u"\u00a0шт"_s << u"99"_s;
    QTest::newRow("nothing") << u"99"_s << u"0"_s << QString() << QString() << u"99"_s;
    // A fractional weight gets two decimals, so 1.5 becomes 1.50, while the whole price 1234 gets
    // none, only a gap after the thousands.
    QTest::newRow("thousands gap") << u"1234"_s << u"1.5"_s << u"кг"_s << u"1.50\u00a0кг"_s << u"1 234"_s;
}

void TestWidgetRecommendation::rowTexts()
{
    QFETCH(QString, price);
    QFETCH(QString, weight);
    QFETCH(QString, weightType);
    QFETCH(QString, sizeText);
    QFETCH(QString, amount);
    CardEnv e;
    // The card is never shown, since these texts depend only on its recommendation. The temporary
    // std::string values last until the end of this declaration, long enough for dec() to parse
    // the views into them.
    const WidgetRecommendation card(dish(u"Борщ"_s, {}, price.toStdString(), weight.toStdString(), weightType), false,
                                    nullptr);
    QCOMPARE(card.sizeText(), sizeText);
    QCOMPARE(card.amountText(), amount);
    QCOMPARE(card.currencyText(), u"\u00a0₽"_s);
}

// Six modes for three presets give 18 rows. The presence of the setting, not its value, decides
// dishPrices: even "default" and the meaningless "soup" switch the price colours, though both keep
// the preset's background.
void TestWidgetRecommendation::backgroundModes_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<std::optional<QString>>("mode");
    QTest::addColumn<QColor>("loaded"); // invalid: the preset's card colour
    QTest::addColumn<bool>("dishPrices");
    for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s}) {
        const QByteArray p = preset.toLatin1();
        QTest::addRow("%s, no mode", p.data()) << preset << std::optional<QString>() << QColor() << false;
        QTest::addRow("%s, default", p.data()) << preset << std::optional<QString>(u"default"_s) << QColor() << true;
        QTest::addRow("%s, left corner", p.data())
            << preset << std::optional<QString>(u"color_left"_s) << QColor(Qt::red) << true;
        QTest::addRow("%s, right corner", p.data())
            << preset << std::optional<QString>(u"color_right"_s) << QColor(Qt::blue) << true;
        // Eight digits are read with alpha first: FF is opaque, then red 00, green FF and blue 00.
        // Read with alpha last, the same digits would be a fully transparent magenta, so the row
        // also pins the order.
        QTest::addRow("%s, a colour", p.data())
            << preset << std::optional<QString>(u"#FF00FF00"_s) << QColor(Qt::green) << true;
        QTest::addRow("%s, not a colour", p.data()) << preset << std::optional<QString>(u"soup"_s) << QColor() << true;
    }
}

void TestWidgetRecommendation::backgroundModes()
{
    QFETCH(QString, preset);
    QFETCH(std::optional<QString>, mode);
    QFETCH(QColor, loaded);
    QFETCH(bool, dishPrices);
    CardEnv e(preset, u"light"_s, mode);
    // Read after the CardEnv is built, because the colour depends on the preset just applied.
    const QColor presetColor = WidgetRecommendation::presetCardColor();
    // True only for color_left and color_right, the modes that need pixels from the picture. The
    // other modes have their colour before any download.
    const bool edge = mode && mode->startsWith(u"color_"_s);
    const auto card = showCard(dish(u"Борщ"_s, e.url(u"/borsch.png"_s)), QSize(176, 225));
    // Edge modes wait for the picture with the preset's colour.
    if (edge)
        QCOMPARE(card->backgroundColor(), presetColor);
    QTRY_COMPARE(card->pictureState(), WidgetRecommendation::PictureState::loaded);
    // Compared as rgba() values because QColor's own equality also looks at the colour spec and at
    // 16-bit channels, which can differ for the same visible colour.
    QCOMPARE(card->backgroundColor().rgba(), loaded.isValid() ? loaded.rgba() : presetColor.rgba());
    // The point sampled below is the middle of a card 176 wide, at y = 223, one row above the last
    // one.
    const QImage shot = card->grab().toImage();
    // The bottom of the card, below the text, shows the background.
    QCOMPARE(shot.pixelColor(88, 223).rgb(), card->backgroundColor().rgb());

    // configSwitch() picks the entry of the active preset. Classic and modern have the same amount
    // and currency colours with and without a dish background, so only the basic rows can tell a
    // wrong choice: there the amount goes from FF1E1E to 101010 and the currency from 606060 to
    // 101010.
    const QColor dishAmount = configSwitch(
        &DesignConfigBasic::color101010, &DesignConfigClassic::colorGeneralD1B155,
        [](const DesignConfigModern &c) { return isDark() ? c.colorBasic202020 : c.colorSecondaryFFDC60; });
    const QColor plainAmount = configSwitch(
        &DesignConfigBasic::colorGeneralFF1E1E, &DesignConfigClassic::colorGeneralD1B155,
        [](const DesignConfigModern &c) { return isDark() ? c.colorBasic202020 : c.colorSecondaryFFDC60; });
    QCOMPARE(card->amountColor(), dishPrices ? dishAmount : plainAmount);
    const QColor dishCurrency = configSwitch(&DesignConfigBasic::color101010, &DesignConfigClassic::colorDark808080,
                                             &DesignConfigModern::colorBasicD0D0D0);
    const QColor plainCurrency =
        configSwitch(&DesignConfigBasic::colorDark606060, &DesignConfigClassic::colorDark808080,
                     &DesignConfigModern::colorBasicD0D0D0);
    QCOMPARE(card->currencyColor(), dishPrices ? dishCurrency : plainCurrency);
}

void TestWidgetRecommendation::failingPictureShowsThePlaceholderAndLogs()
{
    CardEnv e;
    // Replaced before the card is created, so that its only request already gets the failure.
    e.server.setDefaultResponse(HttpScriptedResponse::withStatus(404, "gone", "text/plain"));
    const QString url = e.url(u"/gone.png"_s);
    const auto card = showCard(dish(u"Борщ"_s, url), QSize(176, 225));
    // Checked without polling, while the request is still under way: a loading card must not show
    // the placeholder yet.
    QCOMPARE(card->pictureState(), WidgetRecommendation::PictureState::loading);
    QVERIFY(!card->showsPlaceholder());
    QTRY_COMPARE(card->pictureState(), WidgetRecommendation::PictureState::failed);
    QVERIFY(card->showsPlaceholder());
    const auto *shimmer = card->findChild<QWidget *>(u"WidgetRecommendation_shimmer"_s);
    // The shimmer stays a child of the card after the failure and is only hidden. As the card
    // itself is shown, isVisible() speaks for the shimmer alone.
    QVERIFY(shimmer);
    QVERIFY(!shimmer->isVisible());
    QVERIFY(e.env.logText().contains(u"[E] [ServiceDishImages._onLoaded] Ошибка при загрузке изображения: "_s + url));
    // The placeholder is drawn: the plate's grey rim shows in the picture box.
    const QImage shot = card->grab().toImage();
    // One row across the picture box is compared with its pixel at x = 1. A box of one flat colour
    // would give no difference, so the first differing pixel proves that something was drawn.
    bool drawn = false;
    for (int x = 0; x < 176 && !drawn; ++x)
        drawn = shot.pixelColor(x, 67) != shot.pixelColor(1, 67);
    QVERIFY(drawn);

    // No picture at all: the placeholder at once, and nothing is fetched.
    const qsizetype requests = e.server.requestCount();
    const auto none = showCard(dish(u"Чай"_s), QSize(176, 225));
    QCOMPARE(none->pictureState(), WidgetRecommendation::PictureState::none);
    QVERIFY(none->showsPlaceholder());
    QCOMPARE(e.server.requestCount(), requests);
}

void TestWidgetRecommendation::everyPresetAndThemePaints_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("theme");
    for (const char *preset : {"basic", "classic", "modern"})
        for (const char *theme : {"light", "dark"})
            QTest::addRow("%s %s", preset, theme) << QString::fromLatin1(preset) << QString::fromLatin1(theme);
}

void TestWidgetRecommendation::everyPresetAndThemePaints()
{
    QFETCH(QString, preset);
    QFETCH(QString, theme);
    CardEnv e(preset, theme);
    // The four-digit price puts more text in the amount colour on the card than the default would.
    const auto card = showCard(dish(u"Цезарь с курицей"_s, e.url(u"/caesar.png"_s), "1234"), QSize(176, 225));
    QTRY_COMPARE(card->pictureState(), WidgetRecommendation::PictureState::loaded);
    const QImage shot = card->grab().toImage();
    // Text in the name and price colours lands on the card.
    const auto hasColourNear = [&shot](const QColor &colour, QRect area) {
        // QRect::bottom() and right() are the last pixels inside, hence the <= in both loops: a
        // height of 40 from y = 140 covers 140 to 179.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Antialiasing blends glyph edges with the background, so a near match is enough.
                // For 101010 a pixel of 181818 differs by 8 in each channel, 24 in all, and
                // passes; 1C1C1C differs by 36 and doesn't.
                if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) <
                    30)
                    return true;
            }
        return false;
    };
    // The name area leaves 16 pixels free on either side of the 176; the amount is looked for in
    // the right half, from x = 88 to 159.
    QVERIFY(hasColourNear(card->nameColor(), QRect(16, 140, 144, 40)));
    QVERIFY(hasColourNear(card->amountColor(), QRect(88, 185, 72, 24)));
}

void TestWidgetRecommendation::placeholderSource_data()
{
    QTest::addColumn<std::optional<QString>>("configured");
    QTest::addColumn<bool>("devMode");
    QTest::addColumn<QString>("debugUrl");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    using Kind = WidgetDishPlaceholder::Source::Kind;
    const QString plate = QString::fromLatin1(WidgetDishPlaceholder::kDefaultAsset);
    QTest::newRow("nothing configured") << std::optional<QString>() << false << QString() << int(Kind::builtIn)
                                        << plate;
    // An empty value counts as not configured, even in developer mode with a usable debug link.
    QTest::newRow("empty") << std::optional<QString>(QString()) << true << u"http://127.0.0.1:9/x"_s
                           << int(Kind::builtIn) << plate;
    // Outside developer mode the folders are dropped: /media/brand/dish.png keeps only dish.png,
    // which is looked up among the bundled images.
    QTest::newRow("asset by its last segment") << std::optional<QString>(u"/media/brand/dish.png"_s) << false
                                               << QString() << int(Kind::asset) << u"assets/images/dish.png"_s;
    // Only the host is taken from the debug link. Its scheme, port and path are dropped, and the
    // configured path is put after that host under https.
    QTest::newRow("dev mode takes the configuration host")
        << std::optional<QString>(u"/media/dish.svg"_s) << true << u"http://127.0.0.1:9/api/config"_s
        << int(Kind::network) << u"https://127.0.0.1/media/dish.svg"_s;
    // The scheme is recognised in capitals too, and the link is passed on exactly as written.
    QTest::newRow("dev mode keeps a full link")
        << std::optional<QString>(u"HTTP://127.0.0.1:9/d.png"_s) << true << u"http://127.0.0.1:9/x"_s
        << int(Kind::network) << u"HTTP://127.0.0.1:9/d.png"_s;
    // The debug text has no host to build a link from, so the rule of the last segment applies
    // again.
    QTest::newRow("dev mode without a host uses the asset")
        << std::optional<QString>(u"media/d.png"_s) << true << u"not a link"_s << int(Kind::asset)
        << u"assets/images/d.png"_s;
}

void TestWidgetRecommendation::placeholderSource()
{
    QFETCH(std::optional<QString>, configured);
    QFETCH(bool, devMode);
    QFETCH(QString, debugUrl);
    QFETCH(int, kind);
    QFETCH(QString, path);
    CardEnv e;
    // This configuration replaces the one from CardEnv, preset and theme included. The key is left
    // out when the row has no value.
    QJsonObject config;
    if (configured)
        config.insert(u"dish_placeholder"_s, *configured);
    di<ServiceOrneloBuildConfig>().setBuildConfig(
        BuildConfig::fromJson(QJsonObject{{u"general_config"_s, QJsonObject{{u"config"_s, config}}}}));
    // Both settings are static and have to be in place before getSource() is called; cleanup()
    // restores them after the row.
    ServiceOrneloBuildConfig::setDevMode(devMode);
    ServiceOrneloBuildConfig::setDebugUrl(debugUrl);
    const WidgetDishPlaceholder::Source source = WidgetDishPlaceholder::getSource();
    QCOMPARE(int(source.kind), kind);
    QCOMPARE(source.path, path);
    // Whatever the source, something is drawn: a missing asset or a network
    // picture not yet in falls back to the plate.
    WidgetDishPlaceholder placeholder(176);
    placeholder.resize(176, 135);
    // The format keeps alpha, and the fill is required because a new QImage holds undefined
    // pixels. Row 67 below is the middle of the height of 135.
    QImage image(placeholder.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    placeholder.render(&image);
    bool drawn = false;
    for (int x = 0; x < image.width() && !drawn; ++x)
        drawn = image.pixelColor(x, 67).alpha() > 0;
    QVERIFY(drawn);
}

void TestWidgetRecommendation::cardsComeAndGoLeavingNothing()
{
    // A bar is rebuilt on every order: its cards must leave no subscription,
    // group member or load behind, even when they go while still loading.
    CardEnv e(u"basic"_s, u"light"_s, u"color_left"_s);
    HttpScriptedResponse slow = HttpScriptedResponse::withStatus(200, cornersPng(), "image/png");
    // The delay keeps loads under way when the odd rounds destroy their bar at once. Even rounds
    // wait for the pictures, so both ways of leaving are covered.
    slow.delayMs = 50;
    e.server.setDefaultResponse(slow);
    AutoSizeGroup group;
    // Both counts are taken after the services exist and before the first bar, so only what the
    // cards leave behind can change them.
    const size_t subscribers = di<ToolsEventBus>().subscriberCount();
    const qsizetype widgets = QApplication::allWidgets().size();
    for (int round = 0; round < 20; ++round) {
        QWidget bar;
        auto *row = new QHBoxLayout(&bar);
        for (int i = 0; i < 4; ++i) {
            // Round and position make each of the 80 links unique, so the picture cache can't
            // answer in place of the server and each card really loads.
            const QString url = e.url(u"/dish_%1_%2.png"_s.arg(round).arg(i));
            row->addWidget(new WidgetRecommendation(dish(u"Блюдо %1"_s.arg(i), url), false, &group, &bar));
        }
        bar.resize(720, 230);
        bar.show();
        // Also a check on the round before: a member left over would make the count 5 or more, and
        // the poll would time out.
        QTRY_COMPARE(group.memberCount(), 4);
        if (round % 2 == 0) {
            const auto cards = bar.findChildren<WidgetRecommendation *>();
            // The condition is evaluated anew on each try. The list of cards can be taken once,
            // because the bar owns them until the round ends.
            QTRY_VERIFY(std::all_of(cards.begin(), cards.end(), [](const WidgetRecommendation *card) {
                return card->pictureState() == WidgetRecommendation::PictureState::loaded;
            }));
        }
    }
    QCOMPARE(group.memberCount(), 0);
    QCOMPARE(group.size(), 0.0);
    QCOMPARE(di<ToolsEventBus>().subscriberCount(), subscribers);
    // Polled, unlike the counts above, because a load whose card has gone may take a moment to
    // end.
    QTRY_COMPARE(di<ServiceDishImages>().loadsInProgress(), 0);
    // Objects given to deleteLater() live until this event is delivered, so it is sent now;
    // otherwise widgets already on their way out would still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(QApplication::allWidgets().size(), widgets);
}

void TestWidgetRecommendation::anotherBackgroundModeRecoloursShownCards()
{
    CardEnv e(u"basic"_s, u"light"_s, u"color_left"_s);
    const auto card = showCard(dish(u"Борщ"_s, e.url(u"/borsch.png"_s)), QSize(176, 225));
    QTRY_COMPARE(card->pictureState(), WidgetRecommendation::PictureState::loaded);
    QCOMPARE(card->backgroundColor(), QColor(Qt::red));

    // Only the corner changes from left to right, so the same picture must now give blue instead
    // of red.
    di<ServiceOrneloBuildConfig>().setBuildConfig(BuildConfig::fromJson(QJsonObject{
        {u"general_config"_s, QJsonObject{{u"config"_s, QJsonObject{{u"background_dish"_s, u"color_right"_s}}}}}}));
    di<ToolsEventBus>().post(EventDesignUpdate{});
    // Sampled again from the picture the cache keeps: no new download.
    QTRY_COMPARE(card->backgroundColor(), QColor(Qt::blue));
    QCOMPARE(card->pictureState(), WidgetRecommendation::PictureState::loaded);
    // One request in total, the first download included, shows that the second colour came from
    // the kept picture.
    QCOMPARE(e.server.requestCount(), 1);
}

// The test class is declared in a .cpp file, so the moc output has to be included after it;
// without it the class has no meta-object and doesn't link.
QTEST_MAIN(TestWidgetRecommendation)
#include "test_widget_recommendation.moc"
