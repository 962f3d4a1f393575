/*
 * Registers the staff's diagnostic views as gallery states, fed with invented log lines, payloads
 * and orders so that no terminal or network supplies them. Each builder prepares whatever shared
 * data its view reads, then constructs the view and puts it into the state it should be pictured
 * in. Settings that several states share are changed through a helper owned by the page, which
 * puts them back when the page is destroyed after the picture. The layout overlay states do the
 * same with a preview that ends with their page.
 */
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_debug.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/libs/ornelo_core/ui/screen_debug.h"
#include "app/models/app_context.h"
#include "app/services/service_app_context.h"
#include "app/services/service_display_scale.h"
#include "support/app/service_locator.h"
#include "support/libs/figma/tools_figma.h"
#include "support/tools/tools_storage.h"
#include "views/debug/screen_debug_data.h"
#include "views/debug/screen_logs.h"
#include "views/debug/widget_debug_data.h"
#include "views/debug/widget_tools_figma.h"
#include "views/gallery/gallery.h"
#include "views/order/widget_order.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

using namespace Qt::StringLiterals;

// The diagnostic screens staff open behind the PIN: the logs with every kind
// of entry and chip, and the data viewer folded and unfolded.
namespace {

// Used in both the request and the reply below, so the two entries belong to the same exchange.
const QString kUrl = u"https://pos.example.test/api/v1/terminals/7f3c2a10/components/guest-screen-app/connect"_s;

QStringList cacheLines()
{
    // In time order, with information, warning and error levels, and with plain, tagged and
    // request entries. The words Request and ToolsStorage occur here because logs() offers them as
    // filter chips; rename them in both places.
    return {
        u"2026-03-02 14:05:07.101234 [I] [App.init] guest-display 0.1.0 starting, data dir [/var/lib/guest-display]"_s,
        u"2026-03-02 14:05:07.205678 [I] ToolsStorage getString[ServiceTerminals.keyTerminalId][7f3c2a10-5b7e-4c1a-9d2e-3a4b5c6d7e8f]"_s,
        u"2026-03-02 14:05:08.311223 [I] Request => [PUT "_s + kUrl +
            u"] headers[{Authorization: ***, Accept: application/json}] data[{\"device_name\": \"Касса 2\"}]"_s,
        u"2026-03-02 14:05:08.512345 [I] Request <= [PUT "_s + kUrl +
            u"] code[200] headers[{content-type: application/json}] data[{\"id\":\"7f3c2a10\",\"number\":2,\"config\":{\"data\":{\"session_timeout_minutes\":240,\"settings_pin\":\"***\"}}}]"_s,
        u"2026-03-02 14:05:09.100001 [W] [ServiceRabbit.connect] the broker did not answer in time; retrying in 1500 ms"_s,
        u"2026-03-02 14:05:10.700321 [E] Request <= [POST https://pos.example.test/api/v1/terminals/7f3c2a10/tasks] ERROR 500 headers[{Accept: application/json}] [POST https://pos.example.test/api/v1/terminals/7f3c2a10/tasks] code[500] data[{\"message\":\"internal error\",\"phone\":\"…4567\"}]"_s,
    };
}

QStringList fileLines()
{
    // Entries from the day before, as an earlier run would have left them. The last is a stack
    // frame without time or level, so the view also has to show a line that does not follow the
    // log format.
    return {
        u"2026-03-01 21:40:02.000111 [I] [App.init] start-up sequence finished"_s,
        u"2026-03-01 21:40:03.123456 [I] Request <= [GET https://pos.example.test/api/v1/payload/AB12] code[404] headers[{}] data[{\"message\":\"not found\"}]"_s,
        u"#0 0x00007f1c2a3b4c5d in QCoreApplication::exec() () from /usr/lib/x86_64-linux-gnu/libQt6Core.so.6"_s,
    };
}

ScreenLogs *logs(QWidget *parent)
{
    // The third chip is an empty string on purpose: debug_logs_all_chips taps it.
    return new ScreenLogs({u"Request"_s, u"ToolsStorage"_s, QString()}, cacheLines(), fileLines(), parent);
}

DebugPayload homePayload()
{
    // The nesting matters: debug_data_unfolded_search opens context/order and context/order/items
    // by path and searches for total, so these keys must stay in step with it.
    DebugPayload payload(u"ScreenHomeState"_s);
    payload.put(u"terminalId"_s, u"7f3c2a10-5b7e-4c1a-9d2e-3a4b5c6d7e8f"_s);
    payload.put(u"config"_s, QJsonObject{{u"session_timeout_minutes"_s, 240}, {u"settings_pin"_s, u"***"_s}});
    payload.put(u"context"_s,
                QJsonObject{{u"orderOpened"_s, true},
                            {u"client"_s, QJsonObject{{u"name"_s, u"Анна"_s}, {u"phone"_s, u"…4567"_s}}},
                            {u"order"_s, QJsonObject{{u"total"_s, u"1240.00"_s},
                                                     {u"items"_s, QJsonArray{QJsonObject{{u"name"_s, u"Борщ"_s}},
                                                                             QJsonObject{{u"name"_s, u"Морс"_s}},
                                                                             QJsonObject{{u"name"_s, u"Хлеб"_s}}}}}}});
    return payload;
}

// Debug settings a state draws with, put back as they were when the state's
// page goes: the store is the gallery's own, but the design of every later
// state reads the same switches.
class StoredSwitches final : public QObject
{
public:
    // Make it a child of the state's page, and before the view that reads the settings. It then
    // lives through the rebuild and the grab, and goes with the page.
    explicit StoredSwitches(QObject *parent) : QObject(parent) {}
    ~StoredSwitches() override
    {
        // Records are replayed oldest first, so put each key once per object. If a key holding A
        // were set to B and then to C, the records A and B would be written back in that order and
        // leave B.
        ToolsStorage &store = di<ToolsStorage>();
        for (const auto &[key, value] : std::as_const(m_texts)) {
            // No value means that the key did not exist before, so it is removed and not left
            // behind as an empty text.
            if (value)
                store.putString(key, *value);
            else
                store.remove(key);
        }
        // A flag that was not stored earlier was read as false, and false is what gets written.
        for (const auto &[key, value] : std::as_const(m_flags))
            store.putBool(key, value);
        if (m_devMode)
            ServiceOrneloBuildConfig::setDevMode(*m_devMode);
        // Comes after the flags are back, because the design has to be worked out from the
        // restored values.
        if (m_redesign)
            di<ServiceOrneloDesign>().onBuildConfigUpdate();
    }
    void putString(const QString &key, const QString &value)
    {
        ToolsStorage &store = di<ToolsStorage>();
        // The old value has to be read before the new one is written on the next line.
        m_texts.append({key, store.getStringNullable(key)});
        store.putString(key, value);
    }
    void putBool(const QString &key, bool value)
    {
        ToolsStorage &store = di<ToolsStorage>();
        m_flags.append({key, store.getBool(key, false)});
        store.putBool(key, value);
    }
    void setDevMode(bool on)
    {
        // Saves the mode in force at the time of the call, so a second call on the same object
        // would replace the original with the value set by the first.
        m_devMode = ServiceOrneloBuildConfig::isDevMode();
        ServiceOrneloBuildConfig::setDevMode(on);
    }
    void useDefaultConfig()
    {
        // The flag is stored before the design is told to update, so the update already finds it.
        // m_redesign makes the destructor run the same update once the flag is restored.
        putBool(ServiceOrneloDebug::kKeyUseDefaultConfig, true);
        m_redesign = true;
        di<ServiceOrneloDesign>().onBuildConfigUpdate();
    }

private:
    // An empty optional marks a key that was absent, which differs from a key holding an empty
    // text.
    QList<QPair<QString, std::optional<QString>>> m_texts;
    QList<QPair<QString, bool>> m_flags;
    std::optional<bool> m_devMode;
    bool m_redesign = false;
};

// The debug screen scrolled to its foot, and kept there as its redraws
// change the height of what it scrolls.
void scrollToFoot(ScreenDebug *screen)
{
    // Does nothing when the screen has no scroll area.
    if (auto *scroll = screen->findChild<QScrollArea *>()) {
        QScrollBar *bar = scroll->verticalScrollBar();
        // While the builder runs the page is not laid out, so there is no final range to scroll to
        // yet. Following the signal moves the bar to the new maximum each time layout or a redraw
        // changes it. The bar is also the connection's context, so the connection ends with it.
        QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar](int, int max) { bar->setValue(max); });
    }
}

// Fills the address field of the lower sections; the overlay states get their picture from
// layoutFrame() instead.
const QString kFigmaLink = u"https://www.figma.com/design/Kq7Lm2Xz9PbR4tYw/Guest-display?node-id=120-4381"_s;

// The frame a designer would lay over the order screen: the layout's blocks
// outlined in magenta on a transparent ground, in the wide design size.
QByteArray layoutFrame()
{
    // The blocks keep 24 pixels from the edges: the left ones span 24 to 516, the right ones 556
    // to 1000 of 1024, and both columns end at 744 of 768. The wide order screen splits at 540,
    // which falls in the gap between them.
    QImage image(QSize(1024, 768), QImage::Format_ARGB32);
    // A new image holds undefined pixels, so it must be cleared before painting; transparent lets
    // the screen show through between the outlines.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0xD0, 0x1C, 0x8B);
    p.setPen(QPen(ink, 3));
    // An alpha of 28 out of 255 tints the blocks by about 11 percent.
    p.setBrush(QColor(0xD0, 0x1C, 0x8B, 28));
    p.drawRoundedRect(QRect(24, 24, 492, 220), 16, 16);
    p.drawRoundedRect(QRect(24, 268, 492, 476), 16, 16);
    p.drawRoundedRect(QRect(556, 24, 444, 560), 16, 16);
    p.drawRoundedRect(QRect(556, 608, 444, 136), 16, 16);
    p.setPen(QPen(ink, 1, Qt::DashLine));
    // Nine dashed lines, at 96, 152 and so on up to 544, stand for order rows. They keep 24 pixels
    // inside the block on both sides.
    for (int y = 96; y < 560; y += 56)
        p.drawLine(580, y, 976, y);
    QFont font;
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRect(24, 24, 492, 220), Qt::AlignCenter, u"Гость"_s);
    p.drawText(QRect(24, 268, 492, 476), Qt::AlignCenter, u"Акции"_s);
    p.drawText(QRect(556, 24, 444, 64), Qt::AlignCenter, u"Ваш заказ"_s);
    p.drawText(QRect(556, 608, 444, 136), Qt::AlignCenter, u"Итого"_s);
    // Painting has to be finished before the image is encoded.
    p.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to tell the format from, so it is named here.
    image.save(&buffer, "PNG");
    return data;
}

ProductItem product(const QString &name, std::string_view quantity, std::string_view price)
{
    // Text that does not parse becomes a default Decimal and raises no error, so a typing slip in
    // the sample data would show up only in the picture.
    return {name, Decimal::tryParse(quantity).value_or(Decimal()), Decimal::tryParse(price).value_or(Decimal()), {}};
}

// The order screen of an open order, the left column left to its background.
QWidget *orderScreen(QWidget *parent)
{
    AppContext context;
    context.terminalId = u"7f3c2a10-5b7e-4c1a-9d2e-3a4b5c6d7e8f"_s;
    context.currentIikoScreen = u"OrderEditScreen"_s;
    context.orderOpened = true;
    Order order;
    order.number = 17;
    // The samples vary on purpose: a quantity above one, a price with a fraction and a name with
    // brackets in it.
    for (const auto &[name, quantity, price] :
         {std::tuple{u"Борщ с говядиной и сметаной"_s, "1", "390"},
          std::tuple{u"Морс клюквенный [0,5 л]"_s, "2", "150"}, std::tuple{u"Пельмени домашние"_s, "1", "420.50"}}) {
        OrderItem item;
        item.primary = product(name, quantity, price);
        order.orderItems.append(item);
    }
    context.order = order;
    // WidgetOrder is handed no order below, so the context goes into the shared service before the
    // widget is created.
    di<ServiceAppContext>().setContext(std::move(context));

    auto *page = new QWidget(parent);
    auto *columns = new QHBoxLayout(page);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    auto *left = new QWidget(page);
    // Needed for the palette colour to be painted on a plain child widget.
    left->setAutoFillBackground(true);
    QPalette palette = left->palette();
    palette.setColor(QPalette::Window,
                     configSwitch(&DesignConfigBasic::colorBasicF8F8F8, &DesignConfigClassic::colorBasicF8F8F8,
                                  &DesignConfigModern::colorBasicF0F0F0));
    left->setPalette(palette);
    // Read while building, after the display scale was set for this picture. The numbers are
    // stretch factors: 540 and 484 add up to 1024, so a window 1920 wide gives the left column
    // about 1012 pixels, and the equal pair splits the window in half.
    const bool wide = di<ServiceDisplayScale>().isWideScreen();
    columns->addWidget(left, wide ? 540 : 384);
    columns->addWidget(new WidgetOrder(false, page), wide ? 484 : 384);
    return page;
}

// The order screen with the layout overlay over it, in the state given.
QWidget *overlaidOrder(QWidget *parent, bool loading, bool loaded, std::optional<QString> error, bool panelShown)
{
    // Set before the overlay is created, so it starts out with this preview. A state that is not
    // loaded passes no frame at all, which is not the same as an empty one.
    di<ToolsFigma>().showPreview(loading, loaded ? std::optional(layoutFrame()) : std::nullopt, std::move(error));
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(orderScreen(page));
    // The next state draws without the preview.
    QObject::connect(page, &QObject::destroyed, &di<ToolsFigma>(), [] { di<ToolsFigma>().endPreview(); });
    // The overlay covers the page and not the gallery's window. Null means that there is no layer
    // to keep above it.
    auto *overlay = new WidgetToolsFigma(page, nullptr);
    // A fractional offset within the allowed -2000 to 4000, equal to 124 taps of 0.1, so the panel
    // has a decimal to show.
    overlay->setTopOffset(12.4);
    overlay->setPanelShown(panelShown);
    return page;
}

} // namespace

void registerGalleryDebug()
{
    Gallery::addState(u"debug_logs"_s, [](QWidget *parent) { return logs(parent); });
    Gallery::addState(u"debug_logs_all_chips"_s, [](QWidget *parent) {
        auto *screen = logs(parent);
        screen->onFilterTap(u"Request"_s); // off: everything
        screen->onFilterTap(u""_s);        // the empty chip included
        screen->onFilterLongTap(u"ToolsStorage"_s);
        return screen;
    });
    Gallery::addState(u"debug_logs_search_expanded"_s, [](QWidget *parent) {
        auto *screen = logs(parent);
        // The search goes in before the tap, since narrowing the list can change which entry is
        // item 0.
        screen->searchField()->setText(u"put"_s);
        screen->onItemTap(0);
        return screen;
    });
    Gallery::addState(u"debug_logs_error_expanded"_s, [](QWidget *parent) {
        auto *screen = logs(parent);
        screen->onItemTap(0);
        return screen;
    });
    Gallery::addState(u"debug_screen"_s, [](QWidget *parent) { return new ScreenDebug(parent); });
    // After a configuration was loaded by URL: the fields filled, the way
    // back to the shipped one offered.
    Gallery::addState(u"debug_screen_loaded_config"_s, [](QWidget *parent) {
        auto *page = new QWidget(parent);
        // Created before the screen, so that the screen is built with these settings already
        // stored.
        auto *switches = new StoredSwitches(page);
        switches->putString(ServiceOrneloDebug::kKeyDebugUrl,
                            u"https://config.example.test/api/v01/config-app/3f6b1c2e-9d4a-4e7b-8c1d-2a5f6e7b8c9d/"_s);
        switches->putString(ServiceOrneloDebug::kKeyDebugSecret,
                            u"Api-Key AbCd1234.0123456789abcdef0123456789abcdef"_s);
        switches->setDevMode(true);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ScreenDebug(page));
        return page;
    });
    // The built-in defaults in use: no address fields.
    Gallery::addState(u"debug_screen_default_config"_s, [](QWidget *parent) {
        // The default configuration is switched on before the screen is constructed, and the
        // design is updated with it, so both draw from the same settings.
        auto *page = new QWidget(parent);
        (new StoredSwitches(page))->useDefaultConfig();
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ScreenDebug(page));
        return page;
    });
    // The lower sections switched on and filled in.
    Gallery::addState(u"debug_screen_lower_sections_on"_s, [](QWidget *parent) {
        auto *page = new QWidget(parent);
        auto *switches = new StoredSwitches(page);
        switches->putString(ToolsFigma::kFigmaUrlKey, kFigmaLink);
        switches->putBool(ToolsFigma::kFigmaEnabledKey, true);
        switches->putBool(ServiceOrneloDebug::kKeySlowRequests, true);
        switches->putString(ServiceOrneloDebug::kKeySlowRequestsUrl, u"payload"_s);
        // The delay is stored as text, like the address part beside it, while the switch for slow
        // requests is a flag.
        switches->putString(ServiceOrneloDebug::kKeySlowRequestsMs, u"2000"_s);
        switches->putBool(ServiceOrneloDebug::kKeyCachedLogsInFile, true);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *screen = new ScreenDebug(page);
        layout->addWidget(screen);
        // Connected before the window is shown, so the first layout already takes the view to its
        // foot.
        scrollToFoot(screen);
        return page;
    });
    Gallery::addState(u"debug_screen_lower_sections_off"_s, [](QWidget *parent) {
        // Changes no settings and draws with what the store holds, so it depends on the states
        // before it having put theirs back.
        auto *screen = new ScreenDebug(parent);
        scrollToFoot(screen);
        return screen;
    });
    // The four overlay states differ in the flags they pass: loaded with the panel, loaded without
    // it, still loading, and failed with an error text. Neither of the last two passes a frame.
    Gallery::addState(u"figma_overlay_loaded"_s,
                      [](QWidget *parent) { return overlaidOrder(parent, false, true, std::nullopt, true); });
    Gallery::addState(u"figma_overlay_panel_hidden"_s,
                      [](QWidget *parent) { return overlaidOrder(parent, false, true, std::nullopt, false); });
    Gallery::addState(u"figma_overlay_loading"_s,
                      [](QWidget *parent) { return overlaidOrder(parent, true, false, std::nullopt, true); });
    Gallery::addState(u"figma_overlay_error"_s, [](QWidget *parent) {
        return overlaidOrder(parent, false, false, u"Error: imageUrl == null"_s, true);
    });
    Gallery::addState(u"debug_data"_s, [](QWidget *parent) { return new ScreenDebugData(homePayload(), parent); });
    Gallery::addState(u"debug_data_unfolded_search"_s, [](QWidget *parent) {
        auto *screen = new ScreenDebugData(homePayload(), parent);
        // The outer path is opened before the one inside it. The search comes last, when the entry
        // for total is already unfolded.
        screen->data()->toggle(u"context/order"_s);
        screen->data()->toggle(u"context/order/items"_s);
        screen->searchField()->setText(u"total"_s);
        return screen;
    });
}
