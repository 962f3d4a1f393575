// The home screen in the gallery: what a guest sees between orders, with an
// order of each kind, and while paying.

#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/models/app_context.h"
#include "app/services/link_watch.h"
#include "app/services/service_app_context.h"
#include "app/services/service_images.h"
#include "app/services/service_rabbit.h"
#include "support/app/service_locator.h"
#include "views/gallery/gallery.h"
#include "views/home/screen_home.h"

#include <QLinearGradient>
#include <QPainter>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Links that never reach a network: their pictures are drawn here and put
// in the image cache before the screen asks for them.
const QString kIdleImages[] = {u"https://gallery.invalid/idle/1.jpg"_s, u"https://gallery.invalid/idle/2.jpg"_s,
                               u"https://gallery.invalid/idle/3.jpg"_s};
const QString kAvatar = u"https://gallery.invalid/avatar.jpg"_s;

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

void providePictures()
{
    if (!ServiceLocator::instance().isRegistered<ServiceImages>())
        return;
    ServiceImages &images = di<ServiceImages>();
    if (!images.cached(kAvatar).isNull())
        return;
    images.insert(kIdleImages[0], picture({1920, 1080}, QColor(0xC0392B), QColor(0xF39C12), u"Пицца недели −20 %"_s));
    images.insert(kIdleImages[1], picture({1920, 1080}, QColor(0x16A085), QColor(0x2C3E50), u"Лимонады"_s));
    images.insert(kIdleImages[2], picture({1920, 1080}, QColor(0x8E44AD), QColor(0x3498DB), u"Десерты"_s));
    images.insert(kAvatar, picture({256, 256}, QColor(0x34495E), QColor(0x95A5A6), u"А"_s));
}

Decimal dec(std::string_view text)
{
    return Decimal::tryParse(text).value_or(Decimal());
}

OrderItem position(const QString &name, std::string_view quantity, std::string_view price,
                   QList<ModifierItem> modifiers = {})
{
    OrderItem item;
    item.primary = {name, dec(quantity), dec(price), {}};
    item.modifiers = std::move(modifiers);
    return item;
}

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
    client.imageUrl = kAvatar;
    return client;
}

AppContext withOrder(Order order)
{
    AppContext context;
    context.terminalId = u"7f3c2a10-5b7e-4c1a-9d2e-3a4b5c6d7e8f"_s;
    context.currentIikoScreen = u"OrderEditScreen"_s;
    context.orderOpened = true;
    context.order = std::move(order);
    return context;
}

Order identifiedOrder()
{
    Order order = longOrder();
    order.client = longNameClient();
    order.loyalty.clientGreetingMessage = u"Рады видеть вас снова! Сегодня двойные баллы за десерты"_s;
    order.loyalty.clientPointsTotal = 123456;
    return order;
}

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

void addHomeState(const QString &name, std::function<std::optional<AppContext>()> context,
                  std::function<void(ScreenHome *)> then = {})
{
    Gallery::addScreenState(name, [context = std::move(context), then = std::move(then)](QWidget *parent) -> QWidget * {
        providePictures();
        ServiceAppContext &holder = di<ServiceAppContext>();
        if (std::optional<AppContext> value = context())
            holder.setContext(std::move(*value));
        else
            holder.clear();
        auto *screen = new ScreenHome(parent);
        screen->setCheckConfigOnShow(false);
        if (then)
            then(screen);
        return screen;
    });
}

} // namespace

void registerGalleryHome()
{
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
            AppContext context;
            context.orderOpened = false;
            context.greetingPromoImages = {kIdleImages[0], kIdleImages[1], kIdleImages[2]};
            return std::optional(context);
        },
        [](ScreenHome *screen) { screen->onDoubleTap(); });
    addHomeState(u"home_no_context"_s, [] { return std::optional<AppContext>(); });
    addHomeState(u"home_long_order_identified"_s, [] { return std::optional(withOrder(identifiedOrder())); });
    addHomeState(u"home_identified_recommendations"_s, [] {
        Order order = identifiedOrder();
        order.orderItems.resize(3);
        order.client->imageUrl.clear();
        order.loyalty.clientGreetingMessage.clear();
        order.loyalty.recommendations = {Recommendation{u"Тирамису"_s, {}, {}, dec("390"), dec("120"), u"г"_s}};
        return std::optional(withOrder(order));
    });
    addHomeState(u"home_anonymous_qr"_s, [] { return std::optional(withOrder(anonymousOrder())); });
    addHomeState(u"home_payment_waiting"_s, [] {
        AppContext context = withOrder(identifiedOrder());
        context.currentIikoScreen = u"OrderPayScreen"_s;
        return std::optional(context);
    });
    // The link to the terminal has been down past the grace period.
    const auto linkLost = [](ScreenHome *screen) { screen->linkWatch()->setGrace(std::chrono::seconds(0)); };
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
            const bool wasListening = rabbit && rabbit->isListening();
            if (rabbit)
                rabbit->simulateListening(true);
            di<ServiceAppContext>().setContext(changeOf(false));
            di<ServiceAppContext>().setContext(changeOf(true));
            if (rabbit && !wasListening)
                rabbit->simulateListening(false);
        });
    addHomeState(u"home_payment_paid"_s, [] {
        Order order = anonymousOrder();
        order.status = u"Closed"_s;
        order.loyalty.orderPointsEarned = 40;
        return std::optional(withOrder(order));
    });
}
