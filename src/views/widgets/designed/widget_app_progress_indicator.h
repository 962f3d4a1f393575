#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

class QSvgRenderer;
class QVariantAnimation;

// The program's busy animation. By default four dots in two rows of two turn
// about their centre once a second; the design's "preloader_file" replaces
// them with a brand picture from "assets/images/" (PNG, JPEG or SVG, animated
// SVGs play). A named picture that the asset catalogue does not have shows
// nothing at all rather than someone else's animation; a raster picture that
// does not decode falls back to the dots.
//
// The animation runs only while the indicator is visible; hidden, it holds no
// timer.
class WidgetAppProgressIndicator final : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { dots, raster, svg, empty };

    static constexpr int kTurnMs = 1000;

    explicit WidgetAppProgressIndicator(QWidget *parent = nullptr);
    ~WidgetAppProgressIndicator() override;

    // Re-reads the design: the preloader, the dot size, colour and shape.
    Q_INVOKABLE void rebuild();

    Mode mode() const { return m_mode; }
    // The candidate asset of "preloader_file", empty when none is named.
    QString preloaderAsset() const { return m_asset; }
    bool isAnimating() const;
    // The turn of the dots, 0..1.
    double turn() const { return m_turn; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateRunning();
    void paintDots(QPainter &painter) const;
    // Side of the square the dots turn in: the group's diagonal, so no
    // corner is cut at 45 degrees.
    double dotsBox() const;

    Mode m_mode = Mode::dots;
    QString m_asset;
    QImage m_raster;
    std::unique_ptr<QSvgRenderer> m_svg;
    QVariantAnimation *m_animation = nullptr;
    double m_turn = 0;
    bool m_loaded = false;
};
