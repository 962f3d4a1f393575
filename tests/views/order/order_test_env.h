/*
 * Constructing an OrderTestEnv registers the services, loads the build configuration from the
 * resources, lays a test's own texts over it and selects a preset and a color theme. The functions
 * in OrderMake only build order values and ask for no service, so they do not depend on that
 * setup. A test creates the environment first, builds an order with OrderMake and hands it to
 * setOrder(), which publishes it through ServiceAppContext. A missing configuration, or an amount
 * that does not parse, ends the run through qFatal().
 */
#pragma once

// What the order views' tests share: the design on the shipped build
// configuration, a context holder, and short ways to write an order.

#include "app/libs/ornelo_core/models/build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/models/app_context.h"
#include "app/services/service_app_context.h"
#include "support/app/service_locator.h"
#include "support/fixtures.h"
#include "support/tools/tools_event_bus.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <string_view>

struct OrderTestEnv {
    // As a member it is built before the constructor body runs, so it is already in place when the
    // services below are registered.
    TestEnv env;

    // `texts` is laid over the configuration's text overrides.
    explicit OrderTestEnv(const QString &preset = QStringLiteral("basic"), ColorTheme theme = ColorTheme::light,
                          const QJsonObject &texts = {})
    {
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ToolsEventBus>([] { return std::make_shared<ToolsEventBus>(); });
        locator.registerLazySingleton<ServiceOrneloBaseUrl>([] { return std::make_shared<ServiceOrneloBaseUrl>(); });
        locator.registerLazySingleton<ServiceOrneloBuildConfig>(
            [] { return std::make_shared<ServiceOrneloBuildConfig>(); });
        locator.registerLazySingleton<ServiceOrneloDesign>([] { return std::make_shared<ServiceOrneloDesign>(); });
        locator.registerLazySingleton<ServiceAppContext>([] { return std::make_shared<ServiceAppContext>(); });
        QFile shipped(QStringLiteral(":/assets/build_config.json"));
        if (!shipped.open(QIODevice::ReadOnly))
            qFatal("the shipped build configuration is missing");
        QJsonObject json = QJsonDocument::fromJson(shipped.readAll()).object();
        // toObject() gives a copy, empty when the key is absent, so the merged texts have to be
        // put back into `json` afterwards. A key on both sides takes the test's value; keys the
        // test does not name keep the shipped one.
        QJsonObject overrides = json.value(QLatin1StringView("texts_model")).toObject();
        for (auto it = texts.begin(); it != texts.end(); ++it)
            overrides.insert(it.key(), it.value());
        json.insert(QLatin1StringView("texts_model"), overrides);
        di<ServiceOrneloBuildConfig>().setBuildConfig(BuildConfig::fromJson(json));
        di<ServiceOrneloDesign>().setDesignConfigType(preset);
        di<ServiceOrneloDesign>().setDesignConfigColor(theme);
    }

    // Fills a fresh AppContext, so nothing from an earlier call is carried over into the one
    // handed on. Needs a constructed OrderTestEnv, whose constructor registers ServiceAppContext.
    static void setOrder(const Order &order)
    {
        AppContext context;
        context.orderOpened = true;
        context.order = order;
        di<ServiceAppContext>().setContext(context);
    }
};

namespace OrderMake {

// A typo in a fixture stops the program here instead of ending up in an order. A string_view need
// not end in a null character, hence the std::string made for %s.
inline Decimal dec(std::string_view text)
{
    const auto value = Decimal::tryParse(text);
    if (!value)
        qFatal("not a decimal: %s", std::string(text).c_str());
    return *value;
}

inline ModifierItem modifier(const QString &name, std::string_view quantity, std::string_view price)
{
    return {name, dec(quantity), dec(price)};
}

inline ProductItem product(const QString &name, std::string_view quantity, std::string_view price,
                           QList<ModifierItem> modifiers = {})
{
    return {name, dec(quantity), dec(price), std::move(modifiers)};
}

inline OrderItem position(ProductItem primary, QList<ModifierItem> modifiers = {})
{
    OrderItem item;
    item.primary = std::move(primary);
    item.modifiers = std::move(modifiers);
    return item;
}

// Sets itemType to 1 and fills `secondary`, both of which position() leaves at their defaults.
// Modifiers go with each of the two products; the position's own list is left alone.
inline OrderItem pair(ProductItem primary, ProductItem secondary)
{
    OrderItem item;
    item.itemType = 1;
    item.primary = std::move(primary);
    item.secondary = std::move(secondary);
    return item;
}

// 30 positions of every kind: long Russian names, six-digit prices, half
// portions, modifiers (free ones, and ones not ordered at all) and positions
// of two products with modifiers of their own. `variant` changes the texts
// and amounts but not the shape.
inline Order longOrder(int variant = 0)
{
    const QString suffix = variant == 0 ? QString() : QStringLiteral(" №%1").arg(variant);
    Order order;
    order.number = 4521 + variant;
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("Стейк рибай из мраморной говядины зернового откорма [%1]").arg(i) + suffix;
        // The choice depends on i alone, which keeps the shape equal across variants: 3, 10, 17
        // and 24 become pairs, 1, 6, 11, 16, 21 and 26 get modifiers, and the other 20 are plain.
        if (i % 7 == 3) {
            order.orderItems.append(
                pair(product(QStringLiteral("Половина: Пепперони с халапеньо") + suffix, "1",
                             variant == 0 ? "459990" : "1", {modifier(QStringLiteral("Сырный бортик"), "1", "120")}),
                     product(QStringLiteral("Половина: Гавайская") + suffix, "1", "449990",
                             {modifier(QStringLiteral("Ананас"), "2", "35")})));
        } else if (i % 5 == 1) {
            order.orderItems.append(position(product(name, "2", variant == 0 ? "123456.50" : "7"),
                                             {modifier(QStringLiteral("Соус барбекю") + suffix, "2", "45.50"),
                                              modifier(QStringLiteral("Без соли"), "0", "0"),
                                              modifier(QStringLiteral("Приборы"), "1", "0")}));
        } else {
            // The half portions are 0, 9, 12, 15, 18 and 27; the branches above have already taken
            // 3, 6, 21 and 24.
            order.orderItems.append(position(product(name, i % 3 == 0 ? "0.5" : "1", variant == 0 ? "99999.99" : "5")));
        }
    }
    return order;
}

} // namespace OrderMake
