/*
 * Shows either turning dots or a picture named by the design, as decided by rebuild(), which
 * stores the outcome in m_mode. Sizing, painting and the decision to animate all follow that mode.
 * A single endless animation supplies the repaints: for the dots its value is the angle, for an
 * animated SVG it is only the clock. Show and hide events and rebuild() all pass through
 * updateRunning(), which starts or stops it.
 */
#include "views/widgets/designed/widget_app_progress_indicator.h"

#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_assets.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "views/widgets/designed/widget_extensions.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

constexpr double kDot = 12; // .f
constexpr double kGap = 6;  // .f

// Answers false while the asset service is not registered, so a named picture then leads to the
// empty mode.
bool assetExists(const QString &path)
{
    ServiceLocator &locator = ServiceLocator::instance();
    return locator.isRegistered<ServiceAssets>() && locator.get<ServiceAssets>().isAssetExists(path);
}

} // namespace

WidgetAppProgressIndicator::WidgetAppProgressIndicator(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetAppProgressIndicator"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks pass through to whatever lies beneath the indicator.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kTurnMs);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    // Loops without end. The values 0 and 1 are the same angle, so the wrap from one turn to the
    // next is seamless.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_turn = value.toDouble();
        update();
    });
    rebuild();
}

WidgetAppProgressIndicator::~WidgetAppProgressIndicator() = default;

void WidgetAppProgressIndicator::rebuild()
{
    const QString file = DesignedDetail::designConfig().preloaderFile.value_or(QString());
    // Only the last path segment counts: "brand/img/logo.png" is looked up as "logo.png" in the
    // images folder.
    const QString name = file.section(u'/', -1);
    const QString asset = name.isEmpty() ? QString() : QString(ServiceAssets::kImagesDir) + name;
    // An unchanged name skips the loading, so repeated rebuilds do not read the file again.
    // m_loaded lets the first call through, when an empty name would equal the initial m_asset.
    if (!m_loaded || asset != m_asset) {
        m_loaded = true;
        m_asset = asset;
        m_raster = {};
        m_svg.reset();
        // Also the result for an ending that no branch below recognises, such as ".gif".
        m_mode = Mode::dots;
        // Lower-cased for the comparison only; the lookup and the loading use the name as written.
        const QString ending = asset.toLower();
        if (asset.isEmpty()) {
            m_mode = Mode::dots;
        } else if (ending.endsWith(".png"_L1) || ending.endsWith(".jpg"_L1)) {
            if (!assetExists(asset)) {
                m_mode = Mode::empty;
            } else if (m_raster.load(DesignedDetail::assetFile(asset))) {
                m_mode = Mode::raster;
            } else {
                logE(u"the preloader [%1] does not decode, the default animation is shown"_s.arg(asset));
                m_mode = Mode::dots;
            }
        } else if (ending.endsWith(".svg"_L1)) {
            if (!assetExists(asset)) {
                m_mode = Mode::empty;
            } else {
                // An animated picture draws the frame of the moment it is
                // painted; the repaints come from our own animation, which
                // runs only while the indicator is visible. The renderer's
                // own timer would tick for as long as it exists (asking it
                // for 0 frames a second later does not stop it), so it is
                // never started. A child, so whatever it runs is seen with
                // the window's objects.
                m_svg = std::make_unique<QSvgRenderer>(this);
                m_svg->setFramesPerSecond(0);
                if (m_svg->load(DesignedDetail::assetFile(asset)) && m_svg->isValid()) {
                    m_mode = Mode::svg;
                } else {
                    // Unlike a raster picture, an SVG that cannot be read shows nothing instead of
                    // the dots.
                    m_mode = Mode::empty;
                }
            }
        }
    }
    // Must follow the choice of mode, since it asks the new mode, and the new renderer, whether
    // anything moves.
    updateRunning();
    updateGeometry();
    update();
}

double WidgetAppProgressIndicator::dotsBox() const
{
    // If f() leaves the sizes at 12 and 6, the group is 30 wide, its diagonal is 42.4 and the box
    // becomes 43.
    const double group = 2 * f(kDot) + f(kGap);
    return std::ceil(group * std::numbers::sqrt2);
}

// The renderer is used unchecked because Mode::svg is set only once it has loaded. The empty mode
// asks for 0 by 0, so together with the fixed size policy it takes no room in a layout.
QSize WidgetAppProgressIndicator::sizeHint() const
{
    switch (m_mode) {
    case Mode::dots: {
        const int side = qCeil(dotsBox());
        return {side, side};
    }
    case Mode::raster:
        return m_raster.deviceIndependentSize().toSize();
    case Mode::svg:
        return m_svg->defaultSize();
    case Mode::empty:
        break;
    }
    return {0, 0};
}

bool WidgetAppProgressIndicator::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void WidgetAppProgressIndicator::updateRunning()
{
    // The mode is tested first because m_svg is null in the dots and raster modes. A raster
    // picture or a still SVG needs no repaints, so the animation stays stopped for them.
    const bool moves = m_mode == Mode::dots || (m_mode == Mode::svg && m_svg->animated());
    const bool wanted = isVisible() && moves;
    if (wanted && !isAnimating())
        m_animation->start();
    else if (!wanted && isAnimating())
        m_animation->stop();
}

void WidgetAppProgressIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt has already updated isVisible() when this event arrives, so updateRunning() sees the new
    // state; the same holds when hiding.
    updateRunning();
}

void WidgetAppProgressIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateRunning();
}

void WidgetAppProgressIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    switch (m_mode) {
    case Mode::dots:
        paintDots(painter);
        break;
    case Mode::raster: {
        QSizeF drawn = m_raster.deviceIndependentSize();
        // Enlarges as well as shrinks, keeping the proportions: a 100 by 50 picture in a 40 by 40
        // widget is drawn 40 by 20, starting 10 down.
        drawn.scale(QSizeF(size()), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn),
                          m_raster);
        break;
    }
    case Mode::svg: {
        QSizeF drawn = m_svg->defaultSize();
        drawn.scale(QSizeF(size()), Qt::KeepAspectRatio);
        m_svg->render(&painter, QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn));
        break;
    }
    case Mode::empty:
        break;
    }
}

void WidgetAppProgressIndicator::paintDots(QPainter &painter) const
{
    const double dot = f(kDot);
    const double gap = f(kGap);
    const double group = 2 * dot + gap;
    // Larger than any sensible dot on purpose: it is limited to half the dot below, which turns
    // the square into a circle. The modern preset's 0 keeps the corners square.
    const double radius = configSwitch(999.0, 999.0, 0.0);
    const QColor colour = configSwitch(&DesignConfigBasic::colorGeneralFF1E1E, &DesignConfigClassic::colorGeneralD1B155,
                                       &DesignConfigModern::colorSecondaryFFDC60);
    // The origin moves to the centre before the rotation, so the group turns about its own middle.
    // A turn of 0.25 is 90 degrees.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_turn * 360.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            // Positions are relative to the centre: with a dot of 12 and a gap of 6 the boxes
            // start at -15 and 3, and the second ends at 15.
            const QRectF box(-group / 2 + column * (dot + gap), -group / 2 + row * (dot + gap), dot, dot);
            const double r = std::min(radius, dot / 2);
            painter.drawRoundedRect(box, r, r);
        }
    }
}
