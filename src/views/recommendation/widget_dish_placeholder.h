#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>

class QSvgRenderer;

// The picture a dish card shows when the dish has no picture or it failed to
// load: the design's "dish_placeholder" covering the whole box (from the
// configuration service's host while the configuration came from there, else
// from the program's assets), or the built-in plate drawn at the given width,
// centred in the box. The card draws it through paint(), inside its own
// rounded clip; on its own it draws itself.
class WidgetDishPlaceholder final : public QWidget
{
    Q_OBJECT
public:
    static constexpr auto kDefaultAsset = "assets/images/dish_stub.svg";

    struct Source {
        enum class Kind { builtIn, asset, network };
        Kind kind = Kind::builtIn;
        QString path;
        bool isSvg() const { return path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive); }
    };

    explicit WidgetDishPlaceholder(double width, QWidget *parent = nullptr);
    ~WidgetDishPlaceholder() override;

    void setStubWidth(double width);
    double stubWidth() const { return m_width; }
    // Reads the design again (a design change).
    Q_INVOKABLE void rebuild();

    static Source getSource();
    Source source() const { return m_source; }
    // Whether a configured network picture is still missing (loading or
    // failed): the built-in plate stands in meanwhile.
    bool isWaitingForNetwork() const { return m_source.kind == Source::Kind::network && m_network.isNull(); }

    void paint(QPainter &painter, const QRectF &box) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // The picture changed (a network placeholder arrived): repaint.
    void changed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintSvg(QPainter &painter, QSvgRenderer &renderer, const QRectF &box, bool cover) const;
    static void paintCover(QPainter &painter, const QImage &image, const QRectF &box);

    double m_width = 0;
    Source m_source;
    QImage m_network;
    QString m_requested;
    // Read once per design, not on every paint.
    std::unique_ptr<QSvgRenderer> m_svg;
    std::unique_ptr<QSvgRenderer> m_builtIn;
    QImage m_raster;
};
