#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The one cache of network images (guest avatars, idle screen pictures,
// promotion and dish images). Links come from the terminal, so they are
// treated as untrusted: only http and https are fetched, at most
// kMaxParallel at a time, and an image larger than the byte cap is dropped
// before it is read in full. Answers are kept on disk under the data dir
// (bounded), decoded off the user-interface thread, and the decoded images
// are kept in memory (bounded) so a rebuild shows them at once.
//
//     di<ServiceImages>().fetch(url, this, [this](const QImage &image, const QString &error) { ... });
//
// The callback runs on the user-interface thread, once, and only while the
// context object lives; exactly one of image and error is set.
class ServiceImages final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ServiceImages)
public:
    using Callback = std::function<void(const QImage &image, const QString &error)>;

    // Why a link last failed. `refused`: its server will answer the same
    // next time (4xx, bytes that are not an image, too large, not http(s)).
    // `transient`: the answer was cut off on the way (time-out, lost or
    // refused connection, 5xx) and may well come through later.
    enum class Failure { none, refused, transient };

    static constexpr int kMaxParallel = 4;
    static constexpr qint64 kDefaultMaxImageBytes = 8 * 1024 * 1024;
    static constexpr qint64 kDiskCacheBytes = 100 * 1024 * 1024;
    static constexpr qint64 kMemoryCacheBytes = 64 * 1024 * 1024;
    static constexpr qint64 kEncodedCacheBytes = 16 * 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 30'000;
    // Decoded pictures larger than this on a side are scaled down: no
    // screen of the display is larger, and a 20000 px picture would take
    // over a gigabyte once decoded.
    static constexpr int kMaxSide = 4096;

    ServiceImages();
    ~ServiceImages() override;

    // Whether a link may be fetched: an absolute http or https URL with a host.
    static bool isAllowedUrl(const QString &url);

    // The decoded image when it is in memory already.
    QImage cached(const QString &url) const;
    // Loads the image (memory, then disk, then network) and calls back.
    // `accept`, when given, is the request's Accept header if this call
    // starts the download.
    void fetch(const QString &url, QObject *context, Callback callback, const QByteArray &accept = {});
    // Loads the image ahead so a later fetch finds it in memory.
    void precache(const QString &url);
    // Drops the decoded image of `url` from memory: for big pictures whose
    // owner keeps only a copy scaled to where it is drawn. A later fetch
    // decodes it again from the downloaded bytes, which stay (bounded) at a
    // small share of the decoded size. An image without those bytes (put in
    // by insert()) stays.
    void release(const QString &url)
    {
        if (m_encoded.contains(url))
            m_memory.remove(url);
    }
    // How the last load of `url` failed; none once it has loaded (or was
    // never tried).
    Failure lastFailure(const QString &url) const { return m_failures.value(url, Failure::none); }

    // Seams for tests and benchmarks.
    void setMaxImageBytes(qint64 bytes) { m_maxImageBytes = bytes; }
    qint64 maxImageBytes() const { return m_maxImageBytes; }
    // Downloads running right now, and the most that ran at once.
    int runningCount() const { return int(m_running.size()); }
    int peakRunning() const { return m_peakRunning; }
    void clearMemory() { m_memory.clear(); }
    // Puts a decoded image in memory as if it had been loaded from `url`
    // (the gallery draws screens without a network).
    void insert(const QString &url, const QImage &image);
    QString diskCacheDir() const { return m_diskDir; }
    // Whether the answer now being handed to the callbacks of `url` came from
    // the disk cache or the kept downloaded bytes rather than the network;
    // true only while they run.
    bool isServedFromCache(const QString &url) const { return m_servedFromCache.contains(url); }

private:
    struct Waiter {
        QPointer<QObject> context;
        bool hasContext = false;
        Callback callback;
    };
    struct Decoded {
        QImage image;
        QString error;
    };
    struct Encoded {
        QByteArray bytes;
        bool svg = false;
    };

    void _pump();
    void _start(const QString &url);
    void _onFinished(QNetworkReply *reply, const QString &url);
    void _decode(const QString &url, QByteArray bytes, bool svg);
    void _complete(const QString &url, const QImage &image, const QString &error);
    void _noteFailure(const QString &url, Failure failure);
    static Decoded _decodeBytes(const QByteArray &bytes, bool svg);

    QNetworkAccessManager *m_nam = nullptr;
    QString m_diskDir;
    QCache<QString, QImage> m_memory;
    QCache<QString, Encoded> m_encoded; // the answers decoded so far
    QHash<QString, QList<Waiter>> m_waiters;
    QQueue<QString> m_queue;
    QHash<QString, QByteArray> m_accept; // queued downloads that name their Accept header
    QHash<QString, QPointer<QNetworkReply>> m_running;
    QSet<QString> m_servedFromCache; // between a reply and its callbacks
    int m_peakRunning = 0;
    // Bounded: a link from every context of a long day must not pile up.
    static constexpr int kMaxFailuresKept = 1024;
    QHash<QString, Failure> m_failures;
    qint64 m_maxImageBytes = kDefaultMaxImageBytes;
};

// A configured image path made a link on `base` when it is not one already:
// "/media/a.svg" on "https://host" gives "https://host/media/a.svg"; a path
// starting with "http" (any letter case) or an empty one stays as it is.
// Every "///" of the result becomes "//".
QString useGlobalLinkIfNeed(const QString &path, const QString &base);
