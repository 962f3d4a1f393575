#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QPainter;
class QRectF;

// The picture a promotion shows when it has no cover or its cover failed:
// the brand's configured placeholder, else the preset's own picture. It is
// always scaled to the width and stands on the bottom edge.
class WidgetPromoStub final : public QWidget
{
    Q_OBJECT
public:
    // Where the picture comes from: a network link (a debug build
    // configuration with a host), an asset, or the preset's picture.
    struct Source {
        enum class Kind { network, asset };
        Kind kind = Kind::asset;
        QString path;
        bool operator==(const Source &) const = default;
    };

    explicit WidgetPromoStub(QWidget *parent = nullptr);

    static Source getSource();
    // The picture for the active design; null until a network placeholder
    // has arrived (the caller repaints on `changed`).
    QImage image() const { return m_image; }

    // Draws `image` scaled to the width of `box`, on its bottom edge.
    static void paintWidthFitted(QPainter &painter, const QRectF &box, const QImage &image);

    Q_INVOKABLE void rebuild();

Q_SIGNALS:
    void changed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static QImage _loadAsset(const QString &path);

    Source m_source;
    QImage m_image;
    bool m_built = false;
};
