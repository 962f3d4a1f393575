/*
 * Trades a user name and password for token data with one form-encoded POST. getToken checks the
 * realm, joins escaped fields into the body, awaits the answer and hands the parsed JSON to
 * AuthData. The client built here adds crash capture but neither a bearer header nor a token
 * refresh, so a token can be fetched without holding one.
 */
#include "app/api/auth_rest_client.h"

#include "app/models/json_parse_error.h"
#include "configs/app_settings.h"
#include "support/libs/rest/crash_http_integration.h"
#include "support/libs/rest/http_client_builder.h"

#include <QJsonDocument>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

QString formField(const QString &name, const QString &value)
{
    // Escaping keeps a value from splitting the form: a password a&b=c travels as a%26b%3Dc. The
    // name goes in as it is, so it must need no escaping.
    return name + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

AuthRestClient::AuthRestClient() : AuthRestClient(AppSettings::instance().authBaseUrl()) {}

AuthRestClient::AuthRestClient(QString baseUrl) : RestClientBase(std::move(baseUrl), buildClient()) {}

std::shared_ptr<HttpClient> AuthRestClient::buildClient()
{
    return HttpClientBuilder::instanceClient([](HttpClient &client) { CrashHttpIntegration::install(client); },
                                             [](HttpRequestOptions &) {}, 2);
}

QCoro::Task<AuthData> AuthRestClient::getToken(QString password, QString realm, QString username)
{
    const std::optional<QString> realmSegment = segment(realm);
    if (!realmSegment)
        throw std::invalid_argument("the realm is not a usable path segment");
    HttpRequestOptions request = options("POST", u"/realms/"_s + *realmSegment + u"/protocol/openid-connect/token"_s);
    request.setHeader(u"Content-Type"_s, u"application/x-www-form-urlencoded"_s);
    const QStringList fields{formField(u"grant_type"_s, u"password"_s), formField(u"client_id"_s, QString(kClientId)),
                             formField(u"username"_s, username), formField(u"password"_s, password)};
    request.body = fields.join(u'&').toUtf8();
    const HttpResponse response = co_await send(std::move(request));
    // A body that is not a JSON object becomes an empty object here, so rejecting it is left to
    // AuthData::fromJson.
    const QJsonDocument doc = QJsonDocument::fromJson(response.body);
    co_return AuthData::fromJson(doc.object());
}
