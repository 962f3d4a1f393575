#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>

// A picture from a network link, loaded through the image cache and drawn
// covering the widget (cut to its aspect ratio, centred), or cut to a circle.
// Until it arrives, and after a failure, nothing is drawn: the owner decides
// what stands in for it. Setting the same link again does nothing, so hosts
// can set it on every rebuild.
class WidgetNetworkImage final : public QWidget
{
    Q_OBJECT
public:
    using ErrorListener = std::function<void(const QString &url, const QString &error)>;

    explicit WidgetNetworkImage(QWidget *parent = nullptr);

    void setUrl(const QString &url);
    QString url() const { return m_url; }
    void setCircle(bool circle);
    // For pictures as large as the screen: hold only the copy scaled to the
    // widget, made off the user-interface thread as soon as the picture
    // arrives (also while hidden, so a page is ready before it slides in),
    // and let the image cache drop the decoded original. The last few such
    // copies are shared between widgets, so a page that takes over the link
    // of its neighbour scales nothing.
    void setHoldScaledOnly(bool on) { m_scaledOnly = on; }
    // Forgets the scaled copies kept for sharing.
    static void dropSharedScaled();
    // Called once per failed link, after the failure is known.
    void setOnError(ErrorListener listener) { m_onError = std::move(listener); }

    bool hasImage() const { return !m_image.isNull() || (m_scaledOnly && !m_scaled.isNull()); }
    bool hasFailed() const { return m_failed; }
    const QImage &image() const { return m_image; }

Q_SIGNALS:
    void loaded();
    void failed(const QString &error);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onResult(const QString &url, const QImage &image, const QString &error);
    void load();
    QSize targetSize() const;
    void setScaled(const QPixmap &scaled);
    void scaleInBackground(const QImage &image);
    void onScaled(const QString &url, QSize target, const QImage &scaled);

    QString m_url;
    QImage m_image;
    bool m_failed = false;
    bool m_circle = false;
    ErrorListener m_onError;
    // The image scaled for the current size and pixel ratio: a page of the
    // idle screen is repainted on every frame of a slide.
    QPixmap m_scaled;
    quint64 m_scaledKey = 0;
    bool m_scaledOnly = false;
    quint64 m_job = 0; // the latest scaling asked for; older ones are dropped
};
