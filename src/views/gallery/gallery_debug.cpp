#include "views/debug/screen_debug_data.h"
#include "views/debug/screen_logs.h"
#include "views/debug/widget_debug_data.h"
#include "views/gallery/gallery.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>

using namespace Qt::StringLiterals;

// The diagnostic screens staff open behind the PIN: the logs with every kind
// of entry and chip, and the data viewer folded and unfolded.
namespace {

const QString kUrl = u"https://pos.example.test/api/v1/terminals/7f3c2a10/components/guest-screen-app/connect"_s;

QStringList cacheLines()
{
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
    return {
        u"2026-03-01 21:40:02.000111 [I] [App.init] start-up sequence finished"_s,
        u"2026-03-01 21:40:03.123456 [I] Request <= [GET https://pos.example.test/api/v1/payload/AB12] code[404] headers[{}] data[{\"message\":\"not found\"}]"_s,
        u"#0 0x00007f1c2a3b4c5d in QCoreApplication::exec() () from /usr/lib/x86_64-linux-gnu/libQt6Core.so.6"_s,
    };
}

ScreenLogs *logs(QWidget *parent)
{
    return new ScreenLogs({u"Request"_s, u"ToolsStorage"_s, QString()}, cacheLines(), fileLines(), parent);
}

DebugPayload homePayload()
{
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
        screen->searchField()->setText(u"put"_s);
        screen->onItemTap(0);
        return screen;
    });
    Gallery::addState(u"debug_logs_error_expanded"_s, [](QWidget *parent) {
        auto *screen = logs(parent);
        screen->onItemTap(0);
        return screen;
    });
    Gallery::addState(u"debug_data"_s, [](QWidget *parent) { return new ScreenDebugData(homePayload(), parent); });
    Gallery::addState(u"debug_data_unfolded_search"_s, [](QWidget *parent) {
        auto *screen = new ScreenDebugData(homePayload(), parent);
        screen->data()->toggle(u"context/order"_s);
        screen->data()->toggle(u"context/order/items"_s);
        screen->searchField()->setText(u"total"_s);
        return screen;
    });
}
