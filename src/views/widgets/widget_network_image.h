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
    // Called once per failed link, after the failure is known.
    void setOnError(ErrorListener listener) { m_onError = std::move(listener); }

    bool hasImage() const { return !m_image.isNull(); }
    bool hasFailed() const { return m_failed; }
    const QImage &image() const { return m_image; }

Q_SIGNALS:
    void loaded();
    void failed(const QString &error);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onResult(const QString &url, const QImage &image, const QString &error);

    QString m_url;
    QImage m_image;
    bool m_failed = false;
    bool m_circle = false;
    ErrorListener m_onError;
    // The image scaled for the current size and pixel ratio: a page of the
    // idle screen is repainted on every frame of a slide.
    QPixmap m_scaled;
    quint64 m_scaledKey = 0;
};
