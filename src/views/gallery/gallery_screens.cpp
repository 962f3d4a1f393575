// The guest screens in the gallery.

#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/models/app_context.h"
#include "app/services/service_app_context.h"
#include "app/services/service_display_scale.h"
#include "support/app/service_locator.h"
#include "views/gallery/gallery.h"
#include "views/order/dialog_payment.h"
#include "views/order/widget_order.h"

#include <QGridLayout>
#include <QHBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Text that does not parse becomes a default-built Decimal and nothing is reported, so check a new
// sample amount in the drawn image.
Decimal dec(std::string_view text)
{
    return Decimal::tryParse(text).value_or(Decimal());
}

ModifierItem modifier(const QString &name, std::string_view quantity, std::string_view price)
{
    return {name, dec(quantity), dec(price)};
}

ProductItem product(const QString &name, std::string_view quantity, std::string_view price,
                    QList<ModifierItem> modifiers = {})
{
    return {name, dec(quantity), dec(price), std::move(modifiers)};
}

// A one-product line. itemType and secondary keep their defaults, which is what sets it apart from
// pair(). The modifiers passed here belong to the line itself, while a product can carry its own
// list inside ProductItem.
OrderItem position(ProductItem primary, QList<ModifierItem> modifiers = {})
{
    OrderItem item;
    item.primary = std::move(primary);
    item.modifiers = std::move(modifiers);
    return item;
}

// A line of two halves: itemType 1 goes together with a filled secondary. There is no list for the
// line as a whole, so modifiers have to come inside one of the halves, as longOrder() does with
// the first.
OrderItem pair(ProductItem primary, ProductItem secondary)
{
    OrderItem item;
    item.itemType = 1;
    item.primary = std::move(primary);
    item.secondary = std::move(secondary);
    return item;
}

// Wraps an order in a context that counts as opened on the editing screen. The payment states that
// need another screen name overwrite currentIikoScreen after this call.
AppContext openOrder(Order order)
{
    AppContext context;
    context.terminalId = u"7f3c2a10-5b7e-4c1a-9d2e-3a4b5c6d7e8f"_s;
    context.currentIikoScreen = u"OrderEditScreen"_s;
    context.orderOpened = true;
    context.order = std::move(order);
    return context;
}

// Both loyalty switches are on even when the three figures are zero, so shortOrder() shows an
// enabled programme with nothing applied, earned or spent.
Loyalty loyalty(qint64 promotions, qint64 earned, double spent)
{
    Loyalty out;
    out.loyaltyEnabled = true;
    out.bonusEarnEnabled = true;
    out.promotionsApplied = promotions;
    out.orderPointsEarned = earned;
    out.orderPointsSpent = spent;
    return out;
}

// The plain case, with no client and no discount. Its lines still cover a size in brackets, a
// quantity above one, a price with kopecks and a modifier that costs nothing.
Order shortOrder()
{
    Order order;
    order.number = 17;
    order.loyalty = loyalty(0, 0, 0);
    order.orderItems = {
        position(product(u"Борщ с говядиной и сметаной"_s, "1", "390")),
        position(product(u"Морс клюквенный [0,5 л]"_s, "2", "150")),
        position(product(u"Пельмени домашние"_s, "1", "420.50"),
                 {modifier(u"Сметана"_s, "1", "40"), modifier(u"Без лука"_s, "1", "0")}),
    };
    return order;
}

// The stress case for wrapping and scrolling: thirty lines with long names, large amounts and a
// four-digit order number.
Order longOrder()
{
    const QStringList names = {
        u"Пицца Четыре сыра на тонком тесте с трюфельным маслом [большая]"_s,
        u"Стейк рибай из мраморной говядины зернового откорма"_s,
        u"Салат с тёплыми баклажанами, томатами и соусом песто"_s,
        u"Суп [id:12]"_s,
        u"Чизкейк Нью-Йорк с соусом из лесных ягод и мятой"_s,
        u"Лимонад домашний [1 л] облепиха-маракуйя-розмарин"_s,
    };
    Order order;
    order.number = 4521;
    order.loyalty = loyalty(2, 12345, 500);
    // Below 30 the two tests do not meet: i % 7 == 3 takes 3, 10, 17 and 24 as pairs, and i % 5 ==
    // 1 takes 1, 6, 11, 16, 21 and 26 as lines with modifiers. The other twenty are plain. The
    // first index to satisfy both is 31, where the pair would win because it is tested first.
    for (int i = 0; i < 30; ++i) {
        // The six names repeat in turn, so i = 8 takes names[2]. The pair branch leaves the name
        // unused and brings its own two.
        const QString &name = names[i % names.size()];
        if (i % 7 == 3) {
            order.orderItems.append(pair(product(u"Половина: Пепперони с халапеньо и двойной моцареллой"_s, "1",
                                                 "459990", {modifier(u"Сырный бортик"_s, "1", "120")}),
                                         product(u"Половина: Гавайская с ананасом и ветчиной"_s, "1", "449990")));
        } else if (i % 5 == 1) {
            // One of the modifiers has quantity 0, so that case is drawn beside quantities 1 and
            // 2.
            order.orderItems.append(position(product(name, "2", "123456.50"),
                                             {modifier(u"Соус барбекю фирменный с дымком"_s, "2", "45.50"),
                                              modifier(u"Без соли"_s, "0", "0"), modifier(u"Приборы"_s, "1", "0")}));
        } else {
            // Every third index gets a fractional quantity: i = 9 is sold as 0.5, i = 2 as 1.
            order.orderItems.append(position(product(name, i % 3 == 0 ? "0.5" : "1", "999999.99")));
        }
    }
    return order;
}

// The case with everything at once: a named client, a discount, applied promotions, and points
// both earned and spent. The payment states reuse it.
Order discountOrder()
{
    Order order;
    order.number = 318;
    order.loyalty = loyalty(3, 150, 100);
    Client client;
    client.name = u"Анна"_s;
    // Having a client at all is what separates this order from the anonymous ones; only the name
    // is filled.
    order.client = client;
    order.discountAmount = dec("150");
    order.orderItems = {
        position(product(u"Пицца [большая] Маргарита"_s, "1", "690"), {modifier(u"Двойной сыр"_s, "1", "90")}),
        position(product(u"Лимонад [0,5 л] домашний"_s, "2", "180")),
        pair(product(u"Половина: Четыре сыра"_s, "1", "360"), product(u"Половина: Диабло"_s, "1", "340")),
    };
    return order;
}

// The context lives in one shared service, so what one state sets is still there for the next. An
// empty optional therefore has to clear the holder, or order_no_context would show the order of
// the state built before it.
void useContext(std::optional<AppContext> context)
{
    ServiceAppContext &holder = di<ServiceAppContext>();
    if (context)
        holder.setContext(std::move(*context));
    else
        holder.clear();
}

// The order layout as the home screen gives it: the guest's column on the
// left (empty here: it is drawn by the guest panel) and the order on the
// right, split 540 : 484 on a wide window and evenly on a square one; the
// payment dialog, when asked for, over both.
struct LayoutOptions {
    // Puts DialogPayment over the columns. It does not follow from the context, so a payment state
    // has to set both.
    bool payment = false;
    // Handed to WidgetOrder when it is made, in place of the double tap that shows the icon on the
    // real screen.
    bool settings = false;
};

// Returns a page owned by the parent. The columns and the dialog are children of the page and go
// with it.
QWidget *orderLayout(QWidget *parent, LayoutOptions options)
{
    auto *page = new QWidget(parent);
    page->setObjectName(u"GalleryOrderLayout"_s);
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    auto *left = new QWidget(page);
    // Without this a plain child widget would not paint its palette's window colour, and the empty
    // column would show whatever lies behind it.
    left->setAutoFillBackground(true);
    QPalette palette = left->palette();
    palette.setColor(QPalette::Window,
                     configSwitch(&DesignConfigBasic::colorBasicF8F8F8, &DesignConfigClassic::colorBasicF8F8F8,
                                  &DesignConfigModern::colorBasicF0F0F0));
    left->setPalette(palette);
    auto *order = new WidgetOrder(options.settings, page);
    const bool wide = di<ServiceDisplayScale>().isWideScreen();
    // These are stretch factors, not pixels: 540 and 484 add up to 1024, so a page 2048 wide gives
    // 1080 and 968 as long as no minimum size interferes. Two equal factors of 384 halve the
    // square layout.
    columns->addWidget(left, wide ? 540 : 384);
    columns->addWidget(order, wide ? 484 : 384);
    grid->addLayout(columns, 0, 0);
    // The dialog shares cell 0, 0 with the columns, so both fill the page. It is made last, which
    // stacks it above its siblings.
    if (options.payment)
        grid->addWidget(new DialogPayment(page), 0, 0);
    return page;
}

// Takes a function and not a ready context, so that each building of the state makes its order
// afresh.
void addOrderState(const QString &name, std::function<std::optional<AppContext>()> context, LayoutOptions options = {})
{
    Gallery::addScreenState(name, [context = std::move(context), options](QWidget *parent) {
        // The context goes in before the widgets are made, so they find this state's order and not
        // the previous one.
        useContext(context());
        return orderLayout(parent, options);
    });
}

} // namespace

void registerGalleryScreens()
{
    addOrderState(u"order_no_context"_s, [] { return std::optional<AppContext>(); });
    addOrderState(u"order_empty"_s, [] {
        Order order;
        order.number = 0;
        return std::optional(openOrder(order));
    });
    addOrderState(u"order_short"_s, [] { return std::optional(openOrder(shortOrder())); });
    addOrderState(u"order_long"_s, [] { return std::optional(openOrder(longOrder())); });
    addOrderState(u"order_discount_points_promotions"_s, [] { return std::optional(openOrder(discountOrder())); });
    addOrderState(u"order_settings_icon"_s, [] { return std::optional(openOrder(shortOrder())); }, {.settings = true});
    addOrderState(u"payment_waiting"_s,
                  [] {
                      // The order's status stays unset; only the screen name tells that payment
                      // has begun.
                      AppContext context = openOrder(discountOrder());
                      context.currentIikoScreen = u"OrderPayScreen"_s;
                      return std::optional(context);
                  },
                  {.payment = true});
    addOrderState(u"payment_paid_client"_s,
                  [] {
                      Order order = discountOrder();
                      order.status = u"Closed"_s;
                      AppContext context = openOrder(order);
                      context.currentIikoScreen = u"OrderPayScreen"_s;
                      return std::optional(context);
                  },
                  {.payment = true});
    // Here the screen name stays OrderEditScreen and only the closed status marks the order as
    // paid. The 40 points replace the zero that shortOrder() sets, giving an order with points to
    // its credit but no client.
    addOrderState(u"payment_paid_anonymous"_s,
                  [] {
                      Order order = shortOrder();
                      order.status = u"Closed"_s;
                      order.loyalty.orderPointsEarned = 40;
                      return std::optional(openOrder(order));
                  },
                  {.payment = true});
}
