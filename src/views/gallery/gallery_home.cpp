// The home screen in the gallery: what a guest sees between orders, with an
// order of each kind, and while paying.

#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/models/app_context.h"
#include "app/services/link_watch.h"
#include "app/services/service_app_context.h"
#include "app/services/service_images.h"
#include "app/services/service_rabbit.h"
#include "support/app/service_locator.h"
#include "views/widgets/carousel_pager.h"
#include "views/gallery/gallery.h"
#include "views/home/screen_home.h"
#include "views/promo/widget_promo_bar.h"

#include <QLinearGradient>
#include <QPainter>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Links that never reach a network: their pictures are drawn here and put
// in the image cache before the screen asks for them.
const QString kIdleImages[] = {u"https://gallery.invalid/idle/1.jpg"_s, u"https://gallery.invalid/idle/2.jpg"_s,
                               u"https://gallery.invalid/idle/3.jpg"_s};
// Besides being the client's picture, this link is what providePictures() looks up to tell whether
// its work is done.
const QString kAvatar = u"https://gallery.invalid/avatar.jpg"_s;

// Paints a diagonal gradient with a centred caption. The caption's pixel size is an eighth of the
// height, 135 for 1080 and 32 for 256; a height under 8 would divide to 0, which QFont does not
// accept.
QImage picture(QSize size, QColor from, QColor to, const QString &caption)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(size.height() / 8);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(image.rect(), Qt::AlignCenter, caption);
    return image;
}

// Called by every home builder but paints only when needed. Without a registered image service it
// does nothing, and the screen is drawn without these pictures in the cache.
void providePictures()
{
    if (!ServiceLocator::instance().isRegistered<ServiceImages>())
        return;
    ServiceImages &images = di<ServiceImages>();
    // The avatar is inserted last, so finding it means the three idle pictures went in before it.
    // Keep it last when adding pictures, or a new one could be skipped.
    if (!images.cached(kAvatar).isNull())
        return;
    images.insert(kIdleImages[0], picture({1920, 1080}, QColor(0xC0392B), QColor(0xF39C12), u"Пицца недели −20 %"_s));
    images.insert(kIdleImages[1], picture({1920, 1080}, QColor(0x16A085), QColor(0x2C3E50), u"Лимонады"_s));
    images.insert(kIdleImages[2], picture({1920, 1080}, QColor(0x8E44AD), QColor(0x3498DB), u"Десерты"_s));
    images.insert(kAvatar, picture({256, 256}, QColor(0x34495E), QColor(0x95A5A6), u"А"_s));
}

// Takes text rather than a double, so "123456.50" reaches Decimal exactly as written. Text that
// can't be parsed becomes a default Decimal instead of stopping the gallery, so a typo shows only
// in the picture.
Decimal dec(std::string_view text)
{
    return Decimal::tryParse(text).value_or(Decimal());
}

OrderItem position(const QString &name, std::string_view quantity, std::string_view price,
                   QList<ModifierItem> modifiers = {})
{
    OrderItem item;
    // Filled by position: name, quantity, price, and a last field left at its default. A
    // reordering of the struct's fields must be followed here.
    item.primary = {name, dec(quantity), dec(price), {}};
    item.modifiers = std::move(modifiers);
    return item;
}

// Thirty positions that cycle through five long names. Positions 1, 5, 9 and so on to 29, eight in
// all counting from 0, have quantity 2 and a modifier; the other 22 have quantity 1 and a
// seven-digit price. As 4 and 5 share no factor, each name turns up both with and without a
// modifier.
Order longOrder()
{
    const QStringList names = {
        u"Пицца Четыре сыра на тонком тесте с трюфельным маслом [большая]"_s,
        u"Стейк рибай из мраморной говядины зернового откорма"_s,
        u"Салат с тёплыми баклажанами, томатами и соусом песто"_s,
        u"Чизкейк Нью-Йорк с соусом из лесных ягод и мятой"_s,
        u"Лимонад домашний [1 л] облепиха-маракуйя-розмарин"_s,
    };
    Order order;
    order.number = 4521;
    for (int i = 0; i < 30; ++i) {
        if (i % 4 == 1)
            order.orderItems.append(position(names[i % names.size()], "2", "123456.50",
                                             {{u"Соус барбекю фирменный с дымком"_s, dec("2"), dec("45.50")}}));
        else
            order.orderItems.append(position(names[i % names.size()], "1", "999999.99"));
    }
    order.loyalty.loyaltyEnabled = true;
    order.loyalty.bonusEarnEnabled = true;
    order.loyalty.orderPointsEarned = 12345;
    order.loyalty.promotionsApplied = 2;
    return order;
}

Client longNameClient()
{
    Client client;
    client.name = u"Анастасия-Александра Константиновна Преображенская-Воскресенская"_s;
    // Relies on providePictures() having filled the cache, which the builders do before they
    // create the screen.
    client.imageUrl = kAvatar;
    return client;
}

// Wraps an order in the context of a terminal where it is open for editing. The payment states
// start from this too and then replace only the screen name.
AppContext withOrder(Order order)
{
    AppContext context;
    context.terminalId = u"7f3c2a10-5b7e-4c1a-9d2e-3a4b5c6d7e8f"_s;
    context.currentIikoScreen = u"OrderEditScreen"_s;
    context.orderOpened = true;
    context.order = std::move(order);
    return context;
}

// The long order with a known guest. Since client is set here, callers such as promoOrder() may go
// through order.client-> without a check; anonymousOrder() sets no client, so the same access
// there would be invalid.
Order identifiedOrder()
{
    Order order = longOrder();
    order.client = longNameClient();
    order.loyalty.clientGreetingMessage = u"Рады видеть вас снова! Сегодня двойные баллы за десерты"_s;
    order.loyalty.clientPointsTotal = 123456;
    return order;
}

// A short order without a client, worth 690 + 2 · 180 = 1050. The lemonade must stay at index 1,
// because the highlighted-change state edits that position.
Order anonymousOrder()
{
    Order order;
    order.number = 318;
    order.orderItems = {position(u"Пицца [большая] Маргарита"_s, "1", "690"),
                        position(u"Лимонад [0,5 л] домашний"_s, "2", "180")};
    order.loyalty.loyaltyEnabled = true;
    order.loyalty.bonusEarnEnabled = true;
    order.loyalty.anonymousGreetingText = u"Станьте участником программы лояльности"_s;
    order.loyalty.anonymousLoyaltyText = u"Получите 500 приветственных баллов и 10% кешбэка с каждого заказа"_s;
    order.loyalty.anonymousQrData = u"https://loyalty.example.ru/join?terminal=7f3c2a10&order=318"_s;
    return order;
}

// Promotion covers and dish pictures of every kind a terminal sends: a
// light one (the name must still read on it), a dark one, a busy one and a
// tall one; dishes on a plate.
const QString kCovers[] = {u"https://gallery.invalid/promo/light.jpg"_s, u"https://gallery.invalid/promo/dark.jpg"_s,
                           u"https://gallery.invalid/promo/busy.jpg"_s, u"https://gallery.invalid/promo/tall.jpg"_s};
const QString kDishes[] = {u"https://gallery.invalid/dish/1.jpg"_s, u"https://gallery.invalid/dish/2.jpg"_s,
                           u"https://gallery.invalid/dish/3.jpg"_s};

// A gradient with nine translucent circles. Everything is computed from the index and the size,
// with nothing random, so each run paints the same cover. In a 900 wide cover the radii cycle
// through 225, 180 and 150, and the opacity climbs from 90 to 210.
QImage cover(QSize size, QColor from, QColor to, QColor spots)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 9; ++i) {
        QColor color = spots;
        color.setAlpha(90 + 15 * i);
        painter.setBrush(color);
        const int r = size.width() / (4 + i % 3);
        // The remainder keeps each centre inside the picture: in a 900 by 900 cover circle 6 would
        // lie at 1038, 1866 and lands at 138, 66. The circles may still run over the edge.
        painter.drawEllipse(QPoint((i * 173) % size.width(), (i * 311) % size.height()), r, r);
    }
    return image;
}

QImage dishPicture(QColor plate, QColor food)
{
    QImage image(QSize(600, 450), QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(image.rect(), QColor(0x5a, 0x44, 0x38));
    painter.setPen(Qt::NoPen);
    painter.setBrush(plate);
    // The plate goes down before the food, which would otherwise be covered. Its radius of 190
    // around the centre leaves 35 pixels above and below in the 450 high picture.
    painter.drawEllipse(QPoint(300, 225), 190, 190);
    painter.setBrush(food);
    painter.drawEllipse(QPoint(300, 225), 120, 100);
    return image;
}

void providePromoPictures()
{
    if (!ServiceLocator::instance().isRegistered<ServiceImages>())
        return;
    ServiceImages &images = di<ServiceImages>();
    // Here the first cover is the marker, and the six other pictures are inserted in the same pass
    // right after it.
    if (!images.cached(kCovers[0]).isNull())
        return;
    images.insert(kCovers[0], cover({900, 900}, QColor(0xFFF3D6), QColor(0xFFFFFF), QColor(0xFFD36E)));
    images.insert(kCovers[1], cover({900, 900}, QColor(0x1B1F3B), QColor(0x3A0F2E), QColor(0x6C2BD9)));
    images.insert(kCovers[2], cover({1200, 800}, QColor(0xE74C3C), QColor(0x27AE60), QColor(0xF1C40F)));
    images.insert(kCovers[3], cover({600, 1000}, QColor(0x0E6251), QColor(0xA3E4D7), QColor(0xFDFEFE)));
    images.insert(kDishes[0], dishPicture(QColor(0xF4F6F7), QColor(0xD35400)));
    images.insert(kDishes[1], dishPicture(QColor(0xFDFEFE), QColor(0x7D3C98)));
    images.insert(kDishes[2], dishPicture(QColor(0xEAECEE), QColor(0x1E8449)));
}

// Returns `count` dishes, starting over after the fifth: 8 gives all five and then the first three
// again. The entries differ in what a card has to cope with: the second and fifth have no picture,
// the fourth and fifth have 0 as their second number, the last has no unit, and the third has a
// price inside its name.
QList<Recommendation> recommendedDishes(int count)
{
    const QList<Recommendation> all = {
        {u"Медовик домашний"_s, {}, kDishes[0], dec("290"), dec("150"), u"г"_s},
        {u"Капучино на овсяном молоке с сиропом солёная карамель"_s, {}, {}, dec("210"), dec("300"), u"мл"_s},
        {u"Сет роллов Филадельфия 1 290 ₽"_s, {}, kDishes[1], dec("12990"), dec("1200"), u"г"_s},
        {u"Сырники со сметаной"_s, {}, kDishes[2], dec("340"), dec("0"), u"шт"_s},
        {u"Лимонад"_s, {}, {}, dec("1234"), dec("0"), {}},
    };
    QList<Recommendation> out;
    for (int i = 0; i < count; ++i)
        out.append(all[i % all.size()]);
    return out;
}

// States pick these by index: 0 has the light cover, a code and two tags, 1 the dark cover and a
// single tag.
QList<Promotion> galleryPromotions()
{
    return {
        Promotion{u"!code!LUNCH20!code! Бизнес-ланч @GENERAL@−20%@GENERAL@ с 12 до 16"_s,
                  {u"скидка"_s, u"до 31 мая"_s},
                  kCovers[0]},
        Promotion{u"Каждый @SECONDARY@третий@SECONDARY@ десерт в подарок"_s, {u"акция"_s}, kCovers[1]},
    };
}

// Registers a screen state from two callbacks. `context` is called for each image and gives the
// data to show, or nothing to clear it; `then` gets the finished screen for changes that need a
// live object, such as turning the carousel, and may be left out.
void addHomeState(const QString &name, std::function<std::optional<AppContext>()> context,
                  std::function<void(ScreenHome *)> then = {})
{
    Gallery::addScreenState(name, [context = std::move(context), then = std::move(then)](QWidget *parent) -> QWidget * {
        // The pictures must be in the cache before the screen is created, since the screen asks
        // for them by link.
        providePictures();
        providePromoPictures();
        // The context holder is shared by all states, so each one sets or clears it; otherwise a
        // state would show what the previous one left behind.
        ServiceAppContext &holder = di<ServiceAppContext>();
        if (std::optional<AppContext> value = context())
            holder.setContext(std::move(*value));
        else
            holder.clear();
        // The link counts as lost just now, however long the gallery has
        // been drawing: within its grace period, unless a state says otherwise.
        ServiceLocator &locator = ServiceLocator::instance();
        // A link that is really listening is left alone. One that is not is switched on and off
        // again, which makes the moment of loss this very call. Without a registered service the
        // step is skipped.
        if (ServiceRabbit *rabbit = locator.isRegistered<ServiceRabbit>() ? &locator.get<ServiceRabbit>() : nullptr;
            rabbit && !rabbit->isListening()) {
            rabbit->simulateListening(true);
            rabbit->simulateListening(false);
        }
        auto *screen = new ScreenHome(parent);
        screen->setCheckConfigOnShow(false);
        // Runs while the builder is still at work, so its changes are in place before the window
        // is shown and grabbed.
        if (then)
            then(screen);
        return screen;
    });
}

// The identified guest's order cut from thirty positions to four, without avatar and greeting, so
// the promotions and dishes get the room. Of the four only the second keeps a modifier.
Order promoOrder(QList<Promotion> promotions, QList<Recommendation> dishes)
{
    Order order = identifiedOrder();
    order.orderItems.resize(4);
    order.client->imageUrl.clear();
    order.loyalty.clientGreetingMessage.clear();
    order.loyalty.promotions = std::move(promotions);
    order.loyalty.recommendations = std::move(dishes);
    return order;
}

// The carousel turned to `page` (0 is the first), standing still.
std::function<void(ScreenHome *)> atPage(int page)
{
    return [page](ScreenHome *screen) {
        WidgetPromoBar *bar = screen->promotionBar();
        // The pager's position counts on through repeated rounds of the items. Ten full rounds
        // plus the page land on that page exactly: with four items and page 2 it jumps to 42. The
        // count is read from the bar at this moment, so its items must already be set, which is
        // why this runs as a `then` step.
        bar->pager()->jumpTo(10.0 * double(bar->allItems().size()) + page);
    };
}

void addPromoStates()
{
    addHomeState(u"promo_bar_one_promotion"_s,
                 [] { return std::optional(withOrder(promoOrder({galleryPromotions()[0]}, {}))); });
    // One, two and three dishes stay below the four that fill a page, so these states show how a
    // page that isn't full divides its width.
    addHomeState(u"promo_bar_one_dish"_s,
                 [] { return std::optional(withOrder(promoOrder({}, recommendedDishes(1)))); });
    addHomeState(u"promo_bar_two_dishes"_s,
                 [] { return std::optional(withOrder(promoOrder({}, recommendedDishes(2)))); });
    addHomeState(u"promo_bar_three_dishes"_s,
                 [] { return std::optional(withOrder(promoOrder({}, recommendedDishes(3)))); });
    // Four pages: four dishes, one dish, then the two promotions (dots).
    addHomeState(u"promo_bar_five_dishes_two_promotions"_s,
                 [] { return std::optional(withOrder(promoOrder(galleryPromotions(), recommendedDishes(5)))); });
    addHomeState(
        u"promo_bar_five_dishes_two_promotions_page3"_s,
        [] { return std::optional(withOrder(promoOrder(galleryPromotions(), recommendedDishes(5)))); }, atPage(2));
    // Seven pages: the counter instead of dots.
    addHomeState(
        u"promo_bar_counter"_s,
        [] {
            // Eight dishes make two pages and five promotions make five more. Page index 3 is
            // therefore the second promotion, the one on the dark cover.
            QList<Promotion> promotions = galleryPromotions();
            promotions.append(Promotion{u"Кофе с собой"_s, {}, kCovers[2]});
            promotions.append(Promotion{u"Завтраки до полудня"_s, {u"утро"_s}, kCovers[3]});
            promotions.append(Promotion{u"Без картинки"_s, {}, {}});
            return std::optional(withOrder(promoOrder(promotions, recommendedDishes(8))));
        },
        atPage(3));
    // Every kind of tag on a busy picture, and a name far too long for its
    // lines: it shrinks until it fits.
    addHomeState(u"promo_every_tag_long_name"_s, [] {
        // The adjacent literals join into one string before the _s suffix applies, and the
        // unprefixed ones take the u prefix of the first. A tag may therefore not lose its closing
        // half when a line is rewrapped: each marker opens and closes with the same word.
        const Promotion promotion{
            u"!code!SPRING!code! @GENERAL@Весь@GENERAL@ апрель @SECONDARY@каждый@SECONDARY@ второй "
            "@SUCCESS@лимонад@SUCCESS@ за @ERROR@1 ₽@ERROR@, @TERTIARY@а@TERTIARY@ "
            "@HINT@десерты@HINT@ "
            "@DARK_1@со@DARK_1@ @BASIC_2@скидкой@BASIC_2@ @GREEN@двадцать@GREEN@ процентов!hide!служебное!hide!"_s,
            {u"скидка"_s, u"новинка"_s, u"только в зале"_s, u"до 30 апреля"_s},
            kCovers[2]};
        return std::optional(withOrder(promoOrder({promotion, galleryPromotions()[1]}, {})));
    });
    // No cover: the preset's stub picture.
    addHomeState(u"promo_stub"_s, [] {
        return std::optional(withOrder(promoOrder({Promotion{u"Подарок к заказу"_s, {u"подарок"_s}, {}}}, {})));
    });
    addHomeState(u"promo_tall_cover"_s, [] {
        return std::optional(withOrder(promoOrder(
            {Promotion{u"Завтраки @GENERAL@до полудня@GENERAL@"_s, {u"утро"_s}, kCovers[3]}, galleryPromotions()[0]},
            {})));
    });
    // The dish cards in each background mode: the preset's card colour
    // ("default" still switches the prices to their background colours), a
    // bottom corner of each picture, or a fixed colour.
    for (const QString &mode : {u"default"_s, u"color_left"_s, u"color_right"_s, u"#ff2e4a62"_s}) {
        // A fixed colour is named "color" in the state, which keeps the # and the hex digits out
        // of the PNG file name.
        const QString name = u"promo_dishes_background_"_s + (mode.startsWith(u'#') ? u"color"_s : mode);
        // Doesn't go through addHomeState(), because the build configuration has to be changed
        // before the screen exists and put back after it is gone. The mode is captured by value,
        // as the list it comes from ends with the loop.
        Gallery::addScreenState(name, [mode](QWidget *parent) -> QWidget * {
            ServiceOrneloBuildConfig &builds = di<ServiceOrneloBuildConfig>();
            // Copied before anything changes. The handler on the screen's destruction holds this
            // copy and restores it, so the changed mode lasts exactly as long as the screen.
            const BuildConfig saved = builds.getBuildConfig();
            QJsonObject json = saved.toJson();
            // QJsonObject values are copies, so changing the inner object alone has no effect. It
            // is put back from the inside out: config into general, then general into json. A
            // missing level starts as an empty object and is created by the inserts.
            QJsonObject general = json.value(u"general_config"_s).toObject();
            QJsonObject config = general.value(u"config"_s).toObject();
            config.insert(u"background_dish"_s, mode);
            general.insert(u"config"_s, config);
            json.insert(u"general_config"_s, general);
            builds.setBuildConfig(BuildConfig::fromJson(json));
            providePictures();
            providePromoPictures();
            // Set after the configuration and before the screen, so the screen is built with both
            // the new mode and the dishes.
            di<ServiceAppContext>().setContext(withOrder(promoOrder({}, recommendedDishes(4))));
            auto *screen = new ScreenHome(parent);
            screen->setCheckConfigOnShow(false);
            // The other states draw with the configuration as it was.
            QObject::connect(screen, &QObject::destroyed, screen,
                             [saved] { di<ServiceOrneloBuildConfig>().setBuildConfig(saved); });
            return screen;
        });
    }
    // An anonymous guest: the invitation above the carousel.
    addHomeState(u"promo_bar_anonymous"_s, [] {
        // Adds the carousel to an order without a client, so the invitation and the promotions
        // compete for the same column.
        Order order = anonymousOrder();
        order.loyalty.promotions = galleryPromotions();
        order.loyalty.recommendations = recommendedDishes(3);
        return std::optional(withOrder(order));
    });
}

} // namespace

// The services are looked up when a state is drawn, not here. By then the context holder must be
// registered, and the build configuration for the dish backgrounds; the image and link services
// are checked for and may be absent.
void registerGalleryHome()
{
    addPromoStates();
    addHomeState(u"home_idle"_s, [] {
        AppContext context;
        context.orderOpened = false;
        context.greetingPromoImages = {kIdleImages[0], kIdleImages[1], kIdleImages[2]};
        return std::optional(context);
    });
    // Staff double-tapped the pictures: the way into the settings.
    addHomeState(
        u"home_idle_settings"_s,
        [] {
            // The same context as home_idle, so the two pictures differ only by the double tap,
            // which is made by calling the handler directly.
            AppContext context;
            context.orderOpened = false;
            context.greetingPromoImages = {kIdleImages[0], kIdleImages[1], kIdleImages[2]};
            return std::optional(context);
        },
        [](ScreenHome *screen) { screen->onDoubleTap(); });
    // An empty optional clears the holder, which is a different case from a context that exists
    // but has no open order.
    addHomeState(u"home_no_context"_s, [] { return std::optional<AppContext>(); });
    addHomeState(u"home_long_order_identified"_s, [] { return std::optional(withOrder(identifiedOrder())); });
    addHomeState(u"home_identified_recommendations"_s, [] {
        Order order = identifiedOrder();
        // Shortened to three positions, with a single dish that has no picture.
        order.orderItems.resize(3);
        order.client->imageUrl.clear();
        order.loyalty.clientGreetingMessage.clear();
        order.loyalty.recommendations = {Recommendation{u"Тирамису"_s, {}, {}, dec("390"), dec("120"), u"г"_s}};
        return std::optional(withOrder(order));
    });
    addHomeState(u"home_anonymous_qr"_s, [] { return std::optional(withOrder(anonymousOrder())); });
    addHomeState(u"home_payment_waiting"_s, [] {
        AppContext context = withOrder(identifiedOrder());
        // The order stays open and unpaid; the screen name alone tells this state from
        // home_long_order_identified.
        context.currentIikoScreen = u"OrderPayScreen"_s;
        return std::optional(context);
    });
    // The link to the terminal has been down past the grace period.
    const auto linkLost = [](ScreenHome *screen) { screen->linkWatch()->setGrace(std::chrono::seconds(0)); };
    // The builder has just made the link drop, normally still within the grace period. A grace of
    // zero seconds ends that period at once, so the loss shows without waiting. `linkLost` must
    // run as a `then` step, because the watch belongs to the screen.
    addHomeState(
        u"home_link_lost_order"_s, [] { return std::optional(withOrder(identifiedOrder())); }, linkLost);
    addHomeState(
        u"home_link_lost_payment"_s,
        [] {
            AppContext context = withOrder(anonymousOrder());
            context.currentIikoScreen = u"OrderPayScreen"_s;
            return std::optional(context);
        },
        linkLost);
    // The cashier has just changed the lemonade's quantity and added a
    // dessert: both are highlighted while the guest looks.
    const auto changeOf = [](bool changed) {
        // Gives the same order before and after the change. The id is fixed, since
        // anonymousOrder() sets none and the two versions have to count as one order. Changed, the
        // lemonade goes from 2 to 3 and a third position appears, taking the sum from 1050 to 690
        // + 3 · 180 + 320 = 1550.
        Order order = anonymousOrder();
        order.id = u"3b8f6c2e-0000-4000-8000-000000000318"_s;
        if (changed) {
            order.orderItems[1].primary.quantity = dec("3");
            order.orderItems.append(position(u"Чизкейк Нью-Йорк"_s, "1", "320"));
        }
        return withOrder(order);
    };
    addHomeState(
        u"home_order_change_highlighted"_s, [changeOf] { return std::optional(changeOf(false)); },
        [changeOf](ScreenHome *) {
            // Changes are marked only while the link is live, and not for the
            // first context after it came up: one to catch up, then the change.
            ServiceLocator &locator = ServiceLocator::instance();
            ServiceRabbit *rabbit = locator.isRegistered<ServiceRabbit>() ? &locator.get<ServiceRabbit>() : nullptr;
            // Remembered before the link is switched on, so that only a link that was down is put
            // down again at the end and a live one stays up for later states.
            const bool wasListening = rabbit && rabbit->isListening();
            if (rabbit)
                rabbit->simulateListening(true);
            di<ServiceAppContext>().setContext(changeOf(false));
            // Must follow the unchanged context directly: the highlight comes from the difference
            // between the two, and the screen already exists to receive both.
            di<ServiceAppContext>().setContext(changeOf(true));
            if (rabbit && !wasListening)
                rabbit->simulateListening(false);
        });
    addHomeState(u"home_payment_paid"_s, [] {
        Order order = anonymousOrder();
        // The status marks the order as paid; withOrder() still reports it as open on the editing
        // screen, so the payment result is recognised by the order and not by the screen name.
        order.status = u"Closed"_s;
        order.loyalty.orderPointsEarned = 40;
        return std::optional(withOrder(order));
    });
}
