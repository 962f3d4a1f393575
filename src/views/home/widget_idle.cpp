#include "views/home/widget_idle.h"

#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_app_context.h"
#include "app/services/service_images.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "views/debug/debug_overlay.h"
#include "views/widgets/designed/widget_app_icon.h"
#include "views/widgets/designed/widget_slider_indicator.h"
#include "views/widgets/carousel_pager.h"
#include "views/widgets/pager_steps.h"
#include "views/widgets/widget_app_scaffold.h"
#include "views/widgets/widget_network_image.h"

#include <QPainter>
#include <QShowEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

QStringList usableImages()
{
    if (!ServiceLocator::instance().isRegistered<ServiceAppContext>())
        return {};
    return di<ServiceAppContext>().getGreetingPromoImages();
}

// The settings icon on a chip in the page indicator's colours, so it shows
// on any picture.
class IdleSettingsChip final : public QWidget
{
public:
    explicit IdleSettingsChip(QWidget *parent) : QWidget(parent) { setObjectName(u"WidgetIdle_settings"_s); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(WidgetSliderIndicator::pillColor());
        const double radius = configSwitch(height() / 2.0, 0.0, 0.0);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

} // namespace

WidgetIdle::WidgetIdle(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"WidgetIdle"_s);
    m_body = new QWidget;
    m_body->setObjectName(u"WidgetIdle_pages"_s);
    m_scaffold = new WidgetAppScaffold(u"HomeScreen_ScaffoldKey"_s, m_body, this);
    // The pictures carry no data of their own: the viewer opens empty.
    DebugOverlay::install(m_scaffold, [] { return std::optional(DebugPayload(u"_WidgetIdleState"_s)); });
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        auto *page = new WidgetNetworkImage(m_body);
        page->setObjectName(u"WidgetIdle_page%1"_s.arg(i));
        page->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A picture per screen: only its screen-sized copy is kept.
        page->setHoldScaledOnly(true);
        page->setOnError([this](const QString &url, const QString &error) { onImageFailed(url, error); });
        m_pages[i] = page;
    }
    m_indicator = new WidgetSliderIndicator(0, 0, m_body);
    m_indicator->setObjectName(u"WidgetIdle_indicator"_s);
    m_indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A pill would sit on the full-screen picture as a hard box.
    m_indicator->setOverPicture(true);

    m_settings = new IdleSettingsChip(m_body);
    m_settingsIcon = new WidgetAppIcon(u"assets/icons/settings.32.svg"_s, kSettingsIconSize, m_settings);
    m_settingsIcon->setObjectName(u"WidgetIdle_settingsIcon"_s);
    m_settingsIcon->setOnTap([this] { Q_EMIT settingsRequested(); });
    m_settings->hide();

    // A single picture keeps turning to itself; nothing lies before the first.
    m_pager = new CarouselPager(
        this, m_indicator, 1, true, [this] { return int(m_images.size()); }, [this] { placePages(); });

    rebuild();
}

WidgetIdle::~WidgetIdle()
{
    // The shared copies belong to this carousel's pictures.
    WidgetNetworkImage::dropSharedScaled();
}

void WidgetIdle::rebuild()
{
    const QStringList images = usableImages();
    const bool changed = images != m_images;
    m_images = images;
    m_scaffold->set(configSwitch(&DesignConfigBasic::colorPlainFFFFFF, &DesignConfigClassic::colorBasic080808,
                                 &DesignConfigModern::colorGeneralFF6060));
    // Nothing to show: an empty view, and nothing left that could turn.
    if (m_images.isEmpty()) {
        m_scaffold->hide();
        m_pager->settle();
        return;
    }
    m_scaffold->show();
    // Fetched ahead so no turn waits for the network; the decoded pictures
    // are not kept, the pages make their screen-sized copies when they come.
    if (changed && ServiceLocator::instance().isRegistered<ServiceImages>()) {
        ServiceImages &cache = di<ServiceImages>();
        for (const QString &url : std::as_const(m_images))
            cache.fetch(url, this, [url](const QImage &, const QString &) { di<ServiceImages>().release(url); });
    }
    m_indicator->setPages(int(m_images.size()), PagerSteps::indicatorIndex(m_pager->page(), int(m_images.size())));
    m_indicator->rebuild();
    m_settingsIcon->setColor(WidgetSliderIndicator::pillTextColor());
    m_settingsIcon->setIconSize(w(kSettingsIconSize));
    m_settings->update();
    m_pager->setPage(m_pager->page());
    if (isVisible() && !m_pager->isAutoScrollActive() && !m_pager->isDragging())
        m_pager->startAutoScroll();
}

void WidgetIdle::placePages()
{
    const int n = int(m_images.size());
    const int width = m_body->width();
    const int height = m_body->height();
    if (n == 0 || width <= 0) {
        for (WidgetNetworkImage *page : m_pages)
            page->hide();
        return;
    }
    const double whole = std::floor(m_pager->page());
    const double fraction = m_pager->page() - whole;
    const int x = int(std::lround(-fraction * width));
    m_pages[0]->setGeometry(x, 0, width, height);
    m_pages[0]->setUrl(m_images[PagerSteps::itemIndex(qint64(whole), n)]);
    m_pages[0]->show();
    // The next page is made ready while the current one stands, so a slide
    // only moves pictures that are there already.
    m_pages[1]->setGeometry(x + width, 0, width, height);
    m_pages[1]->setUrl(m_images[PagerSteps::itemIndex(qint64(whole) + 1, n)]);
    m_pages[1]->setVisible(fraction > 0);
    const QSize hint = m_indicator->sizeHint();
    m_indicator->setGeometry((width - hint.width()) / 2, height - int(std::lround(h(kIndicatorBottom))) - hint.height(),
                             hint.width(), hint.height());
    m_indicator->raise();
    placeSettings();
}

void WidgetIdle::placeSettings()
{
    const int padding = int(std::lround(w(8)));
    const QSize icon = m_settingsIcon->sizeHint();
    const QSize chip = icon + QSize(2 * padding, 2 * padding);
    m_settings->setGeometry(m_body->width() - int(std::lround(w(kSettingsMargin))) - chip.width(),
                            int(std::lround(h(kSettingsMargin))), chip.width(), chip.height());
    m_settingsIcon->setGeometry(padding, padding, icon.width(), icon.height());
    m_settings->raise();
}

void WidgetIdle::setSettingsVisible(bool visible)
{
    m_settingsVisible = visible;
    m_settings->setVisible(visible);
    if (visible)
        placeSettings();
}

void WidgetIdle::onImageFailed(const QString &url, const QString &error)
{
    logE(u"Failed show "_s + url, error);
    logE(u"errorWidget "_s + url, error);
    if (!ServiceLocator::instance().isRegistered<ServiceAppContext>())
        return;
    if (!di<ServiceAppContext>().addFailedImageUrl(url))
        return;
    // Not from inside the page's own callback: the rebuild re-points it.
    QPointer<WidgetIdle> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->rebuild();
        if (self->m_images.isEmpty())
            Q_EMIT self->imagesExhausted();
    });
}

void WidgetIdle::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_scaffold->setGeometry(rect());
    // The body's layout runs later; the pages need its size now.
    m_body->resize(size());
    placePages();
}

void WidgetIdle::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the pictures come back (after an order) they start over at
    // the first one. A window restored by the system is not a comeback.
    if (!event->spontaneous())
        m_pager->jumpTo(0);
    else
        placePages();
    m_pager->startAutoScroll();
}

void WidgetIdle::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_pager->settle();
    // Out of sight (an order came) the pictures hold no memory: they come
    // back from the image cache's bytes with the next idle screen.
    if (!event->spontaneous()) {
        for (WidgetNetworkImage *page : m_pages)
            page->setUrl({});
        WidgetNetworkImage::dropSharedScaled();
    }
}
