#pragma once

#include "app/libs/ornelo_core/models/design_config.h"
#include "support/libs/json_serializable/json_serializable_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The branding of one installation, as shipped in "assets/build_config.json"
// or served by the configuration service. Only the design configuration and
// the text overrides are acted on; every other value is carried and written
// back unchanged. Text fields take a text, null or nothing; any other JSON
// type fails the whole record with a JsonParseError naming the key path.

class FirebaseConfig final : public JsonSerializableModel
{
public:
    QString androidPackageName; // "android_package_name"
    QString iosAppId;           // "ios_app_id"
    QString iosBundleId;        // "ios_bundle_id"

    static FirebaseConfig fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;
};

class GeneralConfig final : public JsonSerializableModel
{
public:
    QString title;                 // "title"
    QString slug;                  // "slug"
    QString icon;                  // "icon"
    QString iconBackgroundColor;   // "icon_background_color"
    QString appstoreAppId;         // "appstore_app_id"
    QString googlePlayAppId;       // "google_play_app_id"
    QString appGalleryAppId;       // "app_gallery_app_id"
    QString intercomAppId;         // "intercom_app_id"
    QString intercomIosApiKey;     // "intercom_ios_api_key": a credential, masked in every log line
    QString intercomAndroidApiKey; // "intercom_android_api_key": a credential, masked in every log line
    QString deepLinkSchema;        // "deep_link_schema"
    QString vendorVersion;         // "vendor_version"
    QString miniappAuthUrl;        // "miniapp_auth_url"
    DesignConfig designConfig;     // "config": the one field this program uses
    std::optional<FirebaseConfig> firebaseConfig;   // "firebase_config"
    std::optional<QString> googleServicesConfig;    // "google_services_config"
    std::optional<QString> googleServiceInfo;       // "google_service_info"
    std::optional<QString> agconnectServices;       // "agconnect_services"

    static GeneralConfig fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;
};

class Brand final : public JsonSerializableModel
{
public:
    QString name;              // "name"
    QString companyName;       // "company_name"
    QString slug;              // "slug"
    DesignConfig designConfig; // "config"

    static Brand fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;
};

class Localization final : public JsonSerializableModel
{
public:
    QString name;                  // "name"
    QString serverUrl;             // "server_url": read from JSON it always ends with "/"
    DesignConfig designConfig;     // "config"
    QStringList associatedDomains; // "associated_domains"
    QList<Brand> brands;           // "brands"

    static Localization fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;
};

// One entry of the design configuration's tab bar list (carried).
class TapBarSetting final : public JsonSerializableModel
{
public:
    QString deeplink;   // "deeplink"
    QString icon;       // "icon"
    QString iconActive; // "icon_active"
    int order = 0;      // "order": a JSON number cut toward zero

    static TapBarSetting fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;
};

class BuildConfig final : public JsonSerializableModel
{
public:
    GeneralConfig generalConfig;       // "general_config"
    QList<Localization> localizations; // "localizations"
    // "texts_model": text overrides by AppTranslates key name, each a text or
    // a map from language code to text.
    QJsonObject textsModel;

    static BuildConfig fromJson(const QJsonObject &json);
    QJsonObject toJson() const override;

    // The override for a text key: a text as it is, or the "ru" entry of a
    // map. Empty texts and entries of any other shape give nothing, so the
    // built-in text is shown rather than a blank or a number.
    std::optional<QString> getTranslate(const QString &key) const;
};
