/*
 * Turns the branding JSON into a tree of records and back. BuildConfig reads one GeneralConfig and
 * a list of Localization, each with its own list of Brand, and all three of these hold a
 * DesignConfig. Reading gives a complete tree or throws: a malformed value deep inside fails
 * everything above it, and its error gains a path element at each list it passes through.
 * TapBarSetting stands outside this tree and serves the tab bar list of the design configuration.
 * getTranslate works on the raw texts object, which is not checked entry by entry while reading.
 */
#include "app/libs/ornelo_core/models/build_config.h"

#include "app/models/json_read.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

// Absent, null and empty all end up as an empty text, so the difference between them is lost.
// Fields where it matters use JsonRead::optionalString directly.
QString text(const QJsonObject &json, const QString &key)
{
    return JsonRead::optionalString(json, key).value_or(QString());
}

// An absent design gives a default DesignConfig, so callers need no check before they use it.
DesignConfig readDesignConfig(const QJsonObject &json, const QString &key)
{
    return JsonRead::optional<DesignConfig>(json, key).value_or(DesignConfig());
}

// A list under `key`: absent and null give an empty list; any element that
// is not of the expected kind fails the whole list.
template <typename Read>
auto readList(const QJsonObject &json, const QString &key, Read &&readElement)
    -> QList<decltype(readElement(QJsonValue()))>
{
    // The call inside decltype is not evaluated. It only finds the element type, so readElement
    // must accept a QJsonValue and return the record or text by value.
    QList<decltype(readElement(QJsonValue()))> out;
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull())
        return out;
    if (!v.isArray())
        throw JsonParseError(key, u"expected a list"_s);
    const QJsonArray list = v.toArray();
    out.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The index counts from zero, so the second brand is reported under "brands[1]".
        const QString where = key + u"[%1]"_s.arg(i);
        try {
            out.append(readElement(list.at(i)));
        } catch (const JsonParseError &e) {
            // Puts the element's place in front of the path the reader gave. A bad name in the
            // second brand of the first localization ends up as "localizations[0].brands[1].name".
            throw JsonRead::under(where, e);
        }
    }
    return out;
}

template <typename Record>
QList<Record> readRecordList(const QJsonObject &json, const QString &key)
{
    // The error for an element that is no object has an empty key, because readList adds the place
    // of the element itself.
    return readList(json, key, [](const QJsonValue &v) {
        if (!v.isObject())
            throw JsonParseError(QString(), u"expected an object"_s);
        return Record::fromJson(v.toObject());
    });
}

// The counterpart of readRecordList: order is kept, and an empty list is written as an empty array
// rather than left out.
template <typename Record>
QJsonArray toJsonArray(const QList<Record> &records)
{
    QJsonArray out;
    for (const Record &r : records)
        out.append(r.toJson());
    return out;
}

} // namespace

// ------------------------------------------------------------ FirebaseConfig

FirebaseConfig FirebaseConfig::fromJson(const QJsonObject &json)
{
    FirebaseConfig c;
    c.androidPackageName = text(json, u"android_package_name"_s);
    c.iosAppId = text(json, u"ios_app_id"_s);
    c.iosBundleId = text(json, u"ios_bundle_id"_s);
    return c;
}

QJsonObject FirebaseConfig::toJson() const
{
    return QJsonObject{{u"android_package_name"_s, androidPackageName},
                       {u"ios_app_id"_s, iosAppId},
                       {u"ios_bundle_id"_s, iosBundleId}};
}

// ------------------------------------------------------------- GeneralConfig

GeneralConfig GeneralConfig::fromJson(const QJsonObject &json)
{
    GeneralConfig c;
    c.title = text(json, u"title"_s);
    c.slug = text(json, u"slug"_s);
    c.icon = text(json, u"icon"_s);
    c.iconBackgroundColor = text(json, u"icon_background_color"_s);
    c.appstoreAppId = text(json, u"appstore_app_id"_s);
    c.googlePlayAppId = text(json, u"google_play_app_id"_s);
    c.appGalleryAppId = text(json, u"app_gallery_app_id"_s);
    c.intercomAppId = text(json, u"intercom_app_id"_s);
    c.intercomIosApiKey = text(json, u"intercom_ios_api_key"_s);
    c.intercomAndroidApiKey = text(json, u"intercom_android_api_key"_s);
    c.deepLinkSchema = text(json, u"deep_link_schema"_s);
    c.vendorVersion = text(json, u"vendor_version"_s);
    c.miniappAuthUrl = text(json, u"miniapp_auth_url"_s);
    c.designConfig = readDesignConfig(json, u"config"_s);
    // These four stay optional instead of falling back to an empty value, so toJson can leave out
    // a key that was not there.
    c.firebaseConfig = JsonRead::optional<FirebaseConfig>(json, u"firebase_config"_s);
    c.googleServicesConfig = JsonRead::optionalString(json, u"google_services_config"_s);
    c.googleServiceInfo = JsonRead::optionalString(json, u"google_service_info"_s);
    c.agconnectServices = JsonRead::optionalString(json, u"agconnect_services"_s);
    return c;
}

QJsonObject GeneralConfig::toJson() const
{
    // These keys are written in every case. A title that was absent when read therefore comes back
    // as an empty text.
    QJsonObject out{
        {u"title"_s, title},
        {u"slug"_s, slug},
        {u"icon"_s, icon},
        {u"icon_background_color"_s, iconBackgroundColor},
        {u"appstore_app_id"_s, appstoreAppId},
        {u"google_play_app_id"_s, googlePlayAppId},
        {u"app_gallery_app_id"_s, appGalleryAppId},
        {u"intercom_app_id"_s, intercomAppId},
        {u"intercom_ios_api_key"_s, intercomIosApiKey},
        {u"intercom_android_api_key"_s, intercomAndroidApiKey},
        {u"deep_link_schema"_s, deepLinkSchema},
        {u"vendor_version"_s, vendorVersion},
        {u"miniapp_auth_url"_s, miniappAuthUrl},
        {u"config"_s, designConfig.toJson()},
    };
    if (firebaseConfig)
        out.insert(u"firebase_config"_s, firebaseConfig->toJson());
    if (googleServicesConfig)
        out.insert(u"google_services_config"_s, *googleServicesConfig);
    if (googleServiceInfo)
        out.insert(u"google_service_info"_s, *googleServiceInfo);
    if (agconnectServices)
        out.insert(u"agconnect_services"_s, *agconnectServices);
    return out;
}

// --------------------------------------------------------------------- Brand

Brand Brand::fromJson(const QJsonObject &json)
{
    Brand b;
    b.name = text(json, u"name"_s);
    b.companyName = text(json, u"company_name"_s);
    b.slug = text(json, u"slug"_s);
    b.designConfig = readDesignConfig(json, u"config"_s);
    return b;
}

QJsonObject Brand::toJson() const
{
    return QJsonObject{{u"name"_s, name},
                       {u"company_name"_s, companyName},
                       {u"slug"_s, slug},
                       {u"config"_s, designConfig.toJson()}};
}

// -------------------------------------------------------------- Localization

Localization Localization::fromJson(const QJsonObject &json)
{
    Localization l;
    l.name = text(json, u"name"_s);
    l.serverUrl = text(json, u"server_url"_s);
    // The check keeps a second slash from being added when written JSON is read again. An absent
    // or empty address becomes "/" and not an empty text.
    if (!l.serverUrl.endsWith(u'/'))
        l.serverUrl.append(u'/');
    l.designConfig = readDesignConfig(json, u"config"_s);
    l.associatedDomains = readList(json, u"associated_domains"_s, [](const QJsonValue &v) {
        // One element of another type, a number for example, fails the whole list instead of being
        // skipped.
        if (!v.isString())
            throw JsonParseError(QString(), u"expected a text"_s);
        return v.toString();
    });
    l.brands = readRecordList<Brand>(json, u"brands"_s);
    return l;
}

QJsonObject Localization::toJson() const
{
    return QJsonObject{{u"name"_s, name},
                       {u"server_url"_s, serverUrl},
                       {u"config"_s, designConfig.toJson()},
                       {u"associated_domains"_s, QJsonArray::fromStringList(associatedDomains)},
                       {u"brands"_s, toJsonArray(brands)}};
}

// ------------------------------------------------------------- TapBarSetting

TapBarSetting TapBarSetting::fromJson(const QJsonObject &json)
{
    TapBarSetting t;
    t.deeplink = text(json, u"deeplink"_s);
    t.icon = text(json, u"icon"_s);
    t.iconActive = text(json, u"icon_active"_s);
    t.order = JsonRead::optionalInt(json, u"order"_s).value_or(0);
    return t;
}

QJsonObject TapBarSetting::toJson() const
{
    return QJsonObject{
        {u"deeplink"_s, deeplink}, {u"icon"_s, icon}, {u"icon_active"_s, iconActive}, {u"order"_s, order}};
}

// --------------------------------------------------------------- BuildConfig

BuildConfig BuildConfig::fromJson(const QJsonObject &json)
{
    BuildConfig c;
    // An absent "general_config" gives an empty record with a default design, so a configuration
    // holding only texts can be read.
    c.generalConfig = JsonRead::optional<GeneralConfig>(json, u"general_config"_s).value_or(GeneralConfig());
    c.localizations = readRecordList<Localization>(json, u"localizations"_s);
    const QJsonValue texts = json.value(u"texts_model"_s);
    // Absent and null leave the texts empty, and every lookup then finds nothing. A list or a text
    // here fails the record.
    if (!texts.isUndefined() && !texts.isNull()) {
        if (!texts.isObject())
            throw JsonParseError(u"texts_model"_s, u"expected an object"_s);
        c.textsModel = texts.toObject();
    }
    return c;
}

QJsonObject BuildConfig::toJson() const
{
    return QJsonObject{{u"general_config"_s, generalConfig.toJson()},
                       {u"localizations"_s, toJsonArray(localizations)},
                       {u"texts_model"_s, textsModel}};
}

std::optional<QString> BuildConfig::getTranslate(const QString &key) const
{
    // A key without an override gives an undefined value, which is neither an object nor a string
    // and so falls through to the empty result.
    QJsonValue entry = textsModel.value(key);
    // Unwraps one level only. For {"ru": "A", "en": "B"} the entry becomes "A"; for a map with no
    // "ru" it becomes undefined, and no other language is tried.
    if (entry.isObject())
        entry = entry.toObject().value(u"ru"_s);
    if (!entry.isString() || entry.toString().isEmpty())
        return std::nullopt;
    return entry.toString();
}
