/*
 * Answers GET requests for a configuration service and a Figma-style image export with fixed data,
 * some of it deliberately broken so that a client's error handling can be exercised. route() picks
 * the handler by path and returns nullopt for everything else. The export answer holds links under
 * baseUrl that lead back into route(), where one gives a drawn PNG and the other an expiry error.
 * Apart from that picture, drawn once and kept, nothing is remembered between requests.
 */
#include "sim_staff_services.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>

namespace {

QByteArray layoutFrame()
{
    // A wireframe of the order screen in its wide design size: outlines and
    // labels in magenta, so it stands out over the real screen.
    QImage image(QSize(1024, 768), QImage::Format_ARGB32);
    // Alpha 0 leaves the background fully transparent, so only the outlines, tints and labels
    // cover what lies beneath. This needs an image format with an alpha channel.
    image.fill(QColor(255, 255, 255, 0));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0xD0, 0x1C, 0x8B);
    p.setPen(QPen(ink, 3));
    p.setBrush(QColor(0xD0, 0x1C, 0x8B, 28));
    // The boxes keep a 24 px margin and gap: the left column spans x 24 to 464, the right one 488
    // to 1000 of 1024, and both end at y 744 of 768. Changing one size means shifting its
    // neighbours and the label rectangles below.
    p.drawRoundedRect(QRect(24, 24, 440, 200), 16, 16);   // guest card
    p.drawRoundedRect(QRect(24, 248, 440, 496), 16, 16);  // promotions
    p.drawRoundedRect(QRect(488, 24, 512, 560), 16, 16);  // order list
    p.drawRoundedRect(QRect(488, 608, 512, 136), 16, 16); // summary
    p.setPen(QPen(ink, 1, Qt::DashLine));
    // Row lines run from y 80 to 528 in steps of 56. The first closes the title strip (24 + 56),
    // and the last leaves one full row above the list's bottom edge at 584.
    for (int y = 80; y < 560; y += 56)
        p.drawLine(512, y, 976, y);
    QFont font;
    // A pixel size keeps the labels the same whatever the screen's DPI.
    font.setPixelSize(28);
    font.setBold(true);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRect(24, 24, 440, 200), Qt::AlignCenter, QStringLiteral("Гость"));
    p.drawText(QRect(24, 248, 440, 496), Qt::AlignCenter, QStringLiteral("Акции"));
    p.drawText(QRect(488, 24, 512, 56), Qt::AlignCenter, QStringLiteral("Ваш заказ"));
    p.drawText(QRect(488, 608, 512, 136), Qt::AlignCenter, QStringLiteral("Итого"));
    // Painting must be finished before the image is encoded.
    p.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

SimResponse png(const QByteArray &data)
{
    SimResponse r;
    r.body = data;
    r.contentType = "image/png";
    return r;
}

// Repeats the HTTP status inside the JSON body, next to the error text.
SimResponse figmaError(int status, const char *text)
{
    return SimResponse::json(
        status, QJsonObject{{QLatin1String("status"), status}, {QLatin1String("err"), QLatin1String(text)}});
}

std::optional<SimResponse> configService(const SimRequest &request)
{
    // route() lets only paths of four or five segments through, so the id is present, though it
    // may be empty and then ends in the 404.
    const QString id = request.segments.value(3);
    // Checked before the id, so a wrong key gives 401 even for an unknown configuration.
    if (request.header("Authorization") != SimStaffServices::kConfigKey)
        return SimResponse::error(401, "detail", QStringLiteral("Invalid API key"));
    if (id == QLatin1String("sim-config")) {
        const QJsonObject design{
            {QLatin1String("preset"), QLatin1String("modern")},
            {QLatin1String("color_theme"), QLatin1String("light")},
            {QLatin1String("color_styles"), QJsonObject{{QLatin1String("general"), QLatin1String("#2E7D32")}}}};
        return SimResponse::json(
            200, QJsonObject{{QLatin1String("general_config"),
                              QJsonObject{{QLatin1String("title"), QStringLiteral("Симулятор")},
                                          {QLatin1String("slug"), QLatin1String("sim")},
                                          {QLatin1String("config"), design}}},
                             {QLatin1String("localizations"), QJsonArray()},
                             {QLatin1String("texts_model"),
                              QJsonObject{{QLatin1String("orderTitle"), QStringLiteral("Заказ из симулятора")}}}});
    }
    // Status and headers look normal, but the JSON stops inside a string, so parsing must fail.
    // The body is written by hand because the JSON helper takes only complete values.
    if (id == QLatin1String("sim-config-broken")) {
        SimResponse r;
        r.body = R"({"general_config": {"title": "Симул)";
        return r;
    }
    if (id == QLatin1String("sim-config-unbuildable")) {
        // A valid build configuration whose design cannot be built: a text
        // style where the basic preset has a colour.
        const QJsonObject style{{QLatin1String("font_family"), QLatin1String("X")}};
        const QJsonObject basic{
            {QLatin1String("languages"),
             QJsonObject{{QLatin1String("ru"), QJsonObject{{QLatin1String("general"), style}}}}}};
        const QJsonObject design{{QLatin1String("preset"), QLatin1String("basic")},
                                 {QLatin1String("design_config_basic"), basic}};
        return SimResponse::json(
            200, QJsonObject{{QLatin1String("general_config"),
                              QJsonObject{{QLatin1String("title"), QStringLiteral("Недостроенный")},
                                          {QLatin1String("config"), design}}}});
    }
    // Well-formed JSON with an array at the top level, for clients that expect an object there.
    if (id == QLatin1String("sim-config-array"))
        return SimResponse::json(200, QJsonArray{1, 2, 3});
    return SimResponse::error(404, "detail", QStringLiteral("Not found"));
}

SimResponse figmaImages(const SimRequest &request, const QString &baseUrl)
{
    // The checks run in a fixed order: token, then file key, then format. A request with several
    // mistakes reports only the first.
    if (request.header("X-Figma-Token").isEmpty())
        return figmaError(403, "No token provided");
    if (request.header("X-Figma-Token") != SimStaffServices::kFigmaToken)
        return figmaError(403, "Invalid token");
    if (request.segments.value(2) != QLatin1String("SimLayout"))
        return figmaError(404, "Not found");
    if (request.query.queryItemValue(QLatin1String("format")) != QLatin1String("png"))
        return figmaError(400, "Unsupported format");
    // Full decoding turns 1%3A2%2C1%3A3 into "1:2,1:3" before the split at commas.
    const QString ids = request.query.queryItemValue(QLatin1String("ids"), QUrl::FullyDecoded);
    QJsonObject images;
    // Empty parts are skipped, so "1:2,,1:3" yields two entries, and an empty list yields an empty
    // images object with status 200.
    for (const QString &id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Node 1:2 links to the picture that route() can serve and 1:3 to one it refuses as
        // expired. Other ids get null, so a single request can mix all three results.
        if (id == QLatin1String("1:2"))
            images.insert(id, QString(baseUrl + QLatin1String("/figma-images/order.png")));
        else if (id == QLatin1String("1:3"))
            images.insert(id, QString(baseUrl + QLatin1String("/figma-images/expired.png")));
        else
            images.insert(id, QJsonValue::Null);
    }
    return SimResponse::json(200,
                             QJsonObject{{QLatin1String("err"), QJsonValue::Null}, {QLatin1String("images"), images}});
}

} // namespace

namespace SimStaffServices {

std::optional<SimResponse> route(const SimRequest &request, const QString &baseUrl)
{
    const QStringList &s = request.segments;
    if (request.method != "GET")
        return std::nullopt;
    // Also accepts a trailing slash, which shows up as an empty fifth segment. The size is tested
    // before s[0] to s[2] are read, which keeps the indexes in range.
    const bool configPath = s.size() == 4 || (s.size() == 5 && s[4].isEmpty());
    if (configPath && s[0] == QLatin1String("api") && s[1] == QLatin1String("v01") &&
        s[2] == QLatin1String("config-app"))
        return configService(request);
    if (s.size() == 3 && s[0] == QLatin1String("v1") && s[1] == QLatin1String("images"))
        return figmaImages(request, baseUrl);
    if (s.size() == 2 && s[0] == QLatin1String("figma-images")) {
        if (s[1] == QLatin1String("order.png")) {
            // Drawn on the first request and reused afterwards. Drawing text needs a running
            // QGuiApplication.
            static const QByteArray frame = layoutFrame();
            return png(frame);
        }
        // Every name other than order.png ends here, expired.png included, and gets an XML error
        // in the style of a storage service instead of JSON.
        SimResponse r;
        r.status = 403;
        r.contentType = "application/xml";
        r.body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>AccessDenied</Code>"
                 "<Message>Request has expired</Message></Error>";
        return r;
    }
    return std::nullopt;
}

} // namespace SimStaffServices
