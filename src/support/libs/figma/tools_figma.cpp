/*
 * Keeps the overlay's switch and link in the tools storage, and loads the linked frame in two
 * requests: one asks the API where the rendered PNG is, the next fetches it. setFigmaUrl() drives
 * a load and owns the loading, image and error state; loadFromUrl() only returns bytes or throws.
 * State changes here are followed by an event without data, so listeners read the new state
 * through the getters. init() or the setters must supply the token before a load.
 */
#include "support/libs/figma/tools_figma.h"

#include "configs/app_settings.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/libs/rest/http_client.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_storage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
const QString kTag = u"ToolsFigma"_s;

[[noreturn]] void fail(const QString &text)
{
    // The text travels as UTF-8 in what(); setFigmaUrl() converts it back the same way.
    throw std::runtime_error(text.toStdString());
}
} // namespace

void ToolsFigma::init()
{
    m_token = AppSettings::instance().figmaAccessToken();
    m_apiBaseUrl = AppSettings::instance().figmaApiBaseUrl();
}

bool ToolsFigma::isFigmaEnabled()
{
    if (m_preview)
        return true;
    return di<ToolsStorage>().getBool(kFigmaEnabledKey);
}

void ToolsFigma::setFigmaEnabled(bool value)
{
    di<ToolsStorage>().putBool(kFigmaEnabledKey, value);
}

QString ToolsFigma::getFigmaUrl()
{
    return di<ToolsStorage>().getString(kFigmaUrlKey);
}

void ToolsFigma::showPreview(bool loading, std::optional<QByteArray> image, std::optional<QString> error)
{
    m_preview = true;
    m_loading = loading;
    m_image = std::move(image);
    m_error = std::move(error);
    _post();
}

void ToolsFigma::endPreview()
{
    // Without a preview this must do nothing, otherwise it would wipe a really loaded image and
    // post a needless event.
    if (!m_preview)
        return;
    m_preview = false;
    m_loading = false;
    m_image.reset();
    m_error.reset();
    _post();
}

void ToolsFigma::_post()
{
    if (ServiceLocator::instance().isRegistered<ToolsEventBus>())
        di<ToolsEventBus>().post(EventFigmaUpdate{});
}

std::optional<ToolsFigma::Target> ToolsFigma::extract(const QString &link)
{
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
    const QString node = QUrlQuery(url).queryItemValue(u"node-id"_s, QUrl::FullyDecoded);
    if (segments.size() < 2 || segments.at(1).isEmpty() || node.isEmpty())
        return std::nullopt;
    // A link with the path /design/AbC/Home and node-id=12-34 gives the key "AbC" and the node
    // "12:34".
    return Target{segments.at(1), QString(node).replace(u'-', u':')};
}

QCoro::Task<QByteArray> ToolsFigma::loadFromUrl(QString link)
{
    if (m_token.isEmpty())
        fail(u"figmaToken is Empty. Please call ToolsFigma.init with figmaToken."_s);
    const std::optional<Target> target = extract(link);
    if (!target)
        fail(u"Error: not extracted"_s);

    // A client of its own, without the platform's interceptors: the request
    // log would print the address of a private design file for nothing.
    // HTTPS only (plain HTTP to loopback alone), so the token never travels
    // in the clear.
    HttpClient client;
    client.setTimeoutMs(kTimeoutMs);
    client.setMaxBodyBytes(kMaxImageBytes);
    HttpRequestOptions images;
    QUrl api(m_apiBaseUrl.trimmed() + u"/v1/images/"_s + target->fileKey);
    QUrlQuery query;
    query.addQueryItem(u"ids"_s, target->nodeId);
    query.addQueryItem(u"format"_s, u"png"_s);
    api.setQuery(query);
    images.url = api;
    images.setHeader(u"X-Figma-Token"_s, m_token);
    // Members are read only before this first wait. From here on the load works with its locals,
    // so it does not depend on the object still existing; keep it that way when adding steps.
    const HttpResult answer = co_await client.fetch(images);
    if (!answer.isOk() || answer.response->statusCode != 200) {
        if (answer.error && !answer.error->response())
            // The failure's own error line says only what the panel says.
            TaggedLogger::info(kTag, u"the Figma API did not answer: "_s + answer.error->text());
        fail(u"Error: UNKNOWN"_s);
    }
    // The answer maps node ids to image addresses, keyed by the form with ":", which is why the
    // lookup uses the id from extract() and not the link's spelling. A missing entry or a JSON
    // null is not a string and fails the check below.
    const QJsonValue imageUrl = answer.response->json().object().value(u"images"_s).toObject().value(target->nodeId);
    if (!imageUrl.isString() || imageUrl.toString().isEmpty())
        fail(u"Error: imageUrl == null"_s);

    // A fresh set of options, so the token header of the first request is not sent to the address
    // the API returned.
    HttpRequestOptions png;
    png.url = QUrl(imageUrl.toString());
    const HttpResult picture = co_await client.fetch(png);
    if (picture.isOk() && picture.response->statusCode == 200)
        co_return picture.response->body;
    // The server's own words are preferred as the error text, whether its answer came attached to
    // an error or as a plain response with a status other than 200. The client's error text is
    // used only when there is no answer at all.
    if (picture.error && picture.error->response())
        fail(u"Error: "_s + QString::fromUtf8(picture.error->response()->body));
    if (picture.response)
        fail(u"Error: "_s + QString::fromUtf8(picture.response->body));
    fail(u"Error: "_s + (picture.error ? picture.error->text() : QString()));
}

QCoro::Task<std::optional<QByteArray>> ToolsFigma::setFigmaUrl(QString link)
{
    di<ToolsStorage>().putString(kFigmaUrlKey, link);
    // The current link also identifies the current load: each load compares its own link with this
    // one when it finishes.
    m_link = link;
    m_loading = true;
    m_image.reset();
    m_error.reset();
    _post();

    QPointer<ToolsFigma> self(this);
    std::optional<QString> failure;
    try {
        QByteArray bytes = co_await loadFromUrl(link);
        // The object may have been destroyed during the wait, so this check has to come before any
        // member is touched. After a change of link the newer load owns the state, and this one
        // leaves even m_loading alone.
        if (!self)
            co_return std::nullopt;
        if (m_link != link)
            co_return std::nullopt;
        m_loading = false;
        m_image = bytes;
        _post();
        co_return bytes;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    logE(u"Error"_s, *failure);
    // The failure is logged in any case, but it reaches the panel only if the object still exists
    // and the link is still the current one.
    if (self && m_link == link) {
        m_loading = false;
        m_error = *failure;
        m_image.reset();
        _post();
    }
    co_return std::nullopt;
}
