#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

// The layout overlay's settings and its one image: a frame of a Figma
// document, fetched as PNG through the Figma REST API, which designers lay
// over the running display to check it against their layout.
//
// The access token is a credential: it goes only into the "X-Figma-Token"
// header, never into a log line or on screen.
class ToolsFigma final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToolsFigma)
public:
    static inline const QString kFigmaEnabledKey = QStringLiteral("ToolsFigma.figmaEnabledKey");
    static inline const QString kFigmaUrlKey = QStringLiteral("ToolsFigma.figmaUrlKey");
    // A frame is a few megabytes at most; anything far above is not one.
    static constexpr qint64 kMaxImageBytes = 64LL * 1024 * 1024;
    static constexpr int kTimeoutMs = 30'000;

    ToolsFigma() = default;

    // Takes the access token and the API address from the settings.
    void init();
    // Seams for tests and tools; init() sets both.
    void setAccessToken(const QString &token) { m_token = token; }
    void setApiBaseUrl(const QString &url) { m_apiBaseUrl = url; }

    bool isFigmaEnabled();
    void setFigmaEnabled(bool value);
    QString getFigmaUrl();

    // Stores the link and loads its frame; the result of a link replaced in
    // the meantime is dropped. Gives the image, or nothing after a failure.
    QCoro::Task<std::optional<QByteArray>> setFigmaUrl(QString link);
    // One load; a failure is thrown as std::runtime_error with the text the
    // overlay's panel shows.
    QCoro::Task<QByteArray> loadFromUrl(QString link);

    // The gallery draws the overlay's states without the network and without
    // touching the stored switch: on, with this state, until endPreview().
    void showPreview(bool loading, std::optional<QByteArray> image, std::optional<QString> error);
    // Back to the stored switch, with nothing loaded.
    void endPreview();

    bool isLoading() const { return m_loading; }
    const std::optional<QByteArray> &image() const { return m_image; }
    const std::optional<QString> &error() const { return m_error; }
    QString currentLink() const { return m_link; }

    struct Target {
        QString fileKey;
        QString nodeId; // with ":" where the link has "-"
    };
    // The file key is the link's second path segment, the node its
    // "node-id" query item; without either there is nothing to load.
    static std::optional<Target> extract(const QString &link);

private:
    void _post();

    QString m_link;
    QString m_token;
    QString m_apiBaseUrl;
    bool m_loading = false;
    bool m_preview = false;
    std::optional<QByteArray> m_image;
    std::optional<QString> m_error;
};
