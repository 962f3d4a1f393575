#pragma once

// JSON keys of the guest context records and their order, shared by the
// readers and writers in app_context*.cpp. Not for use elsewhere: other code
// goes through fromJson/toJson.

#include "app/models/app_context.h"

#include <QLatin1StringView>

#include <span>

namespace AppContextJson {

using namespace Qt::StringLiterals;

namespace Key {
// AppContext
inline constexpr auto terminalId = "terminalId"_L1;
inline constexpr auto greetingText = "greetingText"_L1;
inline constexpr auto greetingLogoImage = "greetingLogoImage"_L1;
inline constexpr auto greetingPromoImages = "greetingPromoImages"_L1;
inline constexpr auto currentIikoScreen = "currentIikoScreen"_L1;
inline constexpr auto orderOpened = "orderOpened"_L1;
inline constexpr auto order = "order"_L1;
// Order
inline constexpr auto orderItems = "orderItems"_L1;
inline constexpr auto id = "id"_L1;
inline constexpr auto number = "number"_L1;
inline constexpr auto loyalty = "loyalty"_L1;
inline constexpr auto client = "client"_L1;
inline constexpr auto discountAmount = "discountAmount"_L1;
inline constexpr auto status = "status"_L1;
// OrderItem
inline constexpr auto itemType = "itemType"_L1;
inline constexpr auto primary = "primary"_L1;
inline constexpr auto secondary = "secondary"_L1;
inline constexpr auto modifiers = "modifiers"_L1;
// ProductItem, ModifierItem, Client, Promotion, Recommendation
inline constexpr auto name = "name"_L1;
inline constexpr auto quantity = "quantity"_L1;
inline constexpr auto price = "price"_L1;
inline constexpr auto surname = "surname"_L1;
inline constexpr auto phoneNumber = "phoneNumber"_L1;
inline constexpr auto cardNumber = "cardNumber"_L1;
inline constexpr auto imageUrl = "imageUrl"_L1;
inline constexpr auto tags = "tags"_L1;
inline constexpr auto weight = "weight"_L1;
inline constexpr auto weightType = "weightType"_L1;
// Loyalty
inline constexpr auto recommendations = "recommendations"_L1;
inline constexpr auto promotions = "promotions"_L1;
inline constexpr auto anonymousGreetingText = "anonymousGreetingText"_L1;
inline constexpr auto anonymousLoyaltyText = "anonymousLoyaltyText"_L1;
inline constexpr auto anonymousQrData = "anonymousQrData"_L1;
inline constexpr auto clientGreetingMessage = "clientGreetingMessage"_L1;
inline constexpr auto clientPointsTotal = "clientPointsTotal"_L1;
inline constexpr auto clientPointsAvailable = "clientPointsAvailable"_L1;
inline constexpr auto orderPointsSpent = "orderPointsSpent"_L1;
inline constexpr auto orderPointsEarned = "orderPointsEarned"_L1;
inline constexpr auto promotionsApplied = "promotionsApplied"_L1;
inline constexpr auto bonusEarnEnabled = "bonusEarnEnabled"_L1;
inline constexpr auto loyaltyEnabled = "loyaltyEnabled"_L1;
} // namespace Key

// Which record a key's value holds (Plain for texts, numbers and lists of
// texts), so nested objects can be written with their own key order.
enum class Kind {
    Plain,
    AppContext,
    Order,
    OrderItem,
    ProductItem,
    ModifierItem,
    Client,
    Loyalty,
    Promotion,
    Recommendation,
};

struct KeyEntry {
    QLatin1StringView key;
    Kind child = Kind::Plain;
};

// The keys of every record in their writing order.
inline constexpr KeyEntry kAppContextKeys[] = {
    {Key::terminalId},        {Key::greetingText}, {Key::greetingLogoImage}, {Key::greetingPromoImages},
    {Key::currentIikoScreen}, {Key::orderOpened},  {Key::order, Kind::Order}};
inline constexpr KeyEntry kOrderKeys[] = {{Key::orderItems, Kind::OrderItem},
                                          {Key::id},
                                          {Key::number},
                                          {Key::loyalty, Kind::Loyalty},
                                          {Key::client, Kind::Client},
                                          {Key::discountAmount},
                                          {Key::status}};
inline constexpr KeyEntry kOrderItemKeys[] = {{Key::itemType},
                                              {Key::primary, Kind::ProductItem},
                                              {Key::secondary, Kind::ProductItem},
                                              {Key::modifiers, Kind::ModifierItem}};
inline constexpr KeyEntry kProductItemKeys[] = {
    {Key::name}, {Key::quantity}, {Key::price}, {Key::modifiers, Kind::ModifierItem}};
inline constexpr KeyEntry kModifierItemKeys[] = {{Key::name}, {Key::quantity}, {Key::price}};
inline constexpr KeyEntry kClientKeys[] = {
    {Key::name}, {Key::surname}, {Key::phoneNumber}, {Key::cardNumber}, {Key::imageUrl}};
inline constexpr KeyEntry kLoyaltyKeys[] = {{Key::recommendations, Kind::Recommendation},
                                            {Key::promotions, Kind::Promotion},
                                            {Key::anonymousGreetingText},
                                            {Key::anonymousLoyaltyText},
                                            {Key::anonymousQrData},
                                            {Key::clientGreetingMessage},
                                            {Key::clientPointsTotal},
                                            {Key::clientPointsAvailable},
                                            {Key::orderPointsSpent},
                                            {Key::orderPointsEarned},
                                            {Key::promotionsApplied},
                                            {Key::bonusEarnEnabled},
                                            {Key::loyaltyEnabled}};
inline constexpr KeyEntry kPromotionKeys[] = {{Key::name}, {Key::tags}, {Key::imageUrl}};
inline constexpr KeyEntry kRecommendationKeys[] = {{Key::name},  {Key::tags},   {Key::imageUrl},
                                                   {Key::price}, {Key::weight}, {Key::weightType}};

inline std::span<const KeyEntry> keyOrder(Kind kind)
{
    switch (kind) {
    case Kind::AppContext:
        return kAppContextKeys;
    case Kind::Order:
        return kOrderKeys;
    case Kind::OrderItem:
        return kOrderItemKeys;
    case Kind::ProductItem:
        return kProductItemKeys;
    case Kind::ModifierItem:
        return kModifierItemKeys;
    case Kind::Client:
        return kClientKeys;
    case Kind::Loyalty:
        return kLoyaltyKeys;
    case Kind::Promotion:
        return kPromotionKeys;
    case Kind::Recommendation:
        return kRecommendationKeys;
    case Kind::Plain:
        break;
    }
    return {};
}

template <typename T> inline constexpr Kind kindOf = Kind::Plain;
template <> inline constexpr Kind kindOf<AppContext> = Kind::AppContext;
template <> inline constexpr Kind kindOf<Order> = Kind::Order;
template <> inline constexpr Kind kindOf<OrderItem> = Kind::OrderItem;
template <> inline constexpr Kind kindOf<ProductItem> = Kind::ProductItem;
template <> inline constexpr Kind kindOf<ModifierItem> = Kind::ModifierItem;
template <> inline constexpr Kind kindOf<Client> = Kind::Client;
template <> inline constexpr Kind kindOf<Loyalty> = Kind::Loyalty;
template <> inline constexpr Kind kindOf<Promotion> = Kind::Promotion;
template <> inline constexpr Kind kindOf<Recommendation> = Kind::Recommendation;

} // namespace AppContextJson
