#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QSvgRenderer;

// An SVG icon from the program's assets, tinted with one colour over its own
// shapes (source-in) on a transparent square of `size` logical pixels. It is
// rendered at the screen's pixel density for the size it is drawn at, never
// scaled from a bitmap, so it stays sharp on any display. Without a colour
// it takes the preset's icon colour. With a tap action it is tappable.
//
//     auto *close = new WidgetAppIcon(u"assets/icons/close.32.svg"_s, 32, this);
//     close->setOnTap([this] { onCancelTap(); });
class WidgetAppIcon final : public QWidget
{
    Q_OBJECT
public:
    WidgetAppIcon(const QString &assetPath, double size, QWidget *parent = nullptr);
    ~WidgetAppIcon() override;

    QString assetPath() const { return m_assetPath; }
    void setAssetPath(const QString &assetPath);
    double iconSize() const { return m_size; }
    void setIconSize(double size);
    void setColor(std::optional<QColor> color);
    void setOnTap(std::function<void()> onTap);

    // The tint drawn now.
    QColor color() const;
    // Whether the SVG was read.
    bool isValid() const;

    Q_INVOKABLE void rebuild();

    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void load();

    QString m_assetPath;
    double m_size = 0;
    std::optional<QColor> m_color;
    std::function<void()> m_onTap;
    std::unique_ptr<QSvgRenderer> m_renderer;
    bool m_pressed = false;
    // The tinted rendering, kept while size, density and colour stay.
    QImage m_cache;
    QColor m_cacheColor;
};

namespace DesignedDetail {
// `renderer`'s picture fitted into a `logicalSize` square at `ratio` device
// pixels per logical one, centred, every drawn pixel recoloured with `color`
// (its own alpha kept). The image carries the ratio, so it draws at the
// logical size.
QImage renderTintedSvg(QSvgRenderer &renderer, QSizeF logicalSize, qreal ratio, const QColor &color);
} // namespace DesignedDetail
