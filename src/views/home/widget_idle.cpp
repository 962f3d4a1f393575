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
#include "views/widgets/pager_steps.h"
#include "views/widgets/widget_app_scaffold.h"
#include "views/widgets/widget_network_image.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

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

    m_timer = new QTimer(this);
    m_timer->setObjectName(u"WidgetIdle_autoScroll"_s);
    m_timer->setInterval(kPeriodMs);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &WidgetIdle::onAutoScrollTick);

    m_slide = new QVariantAnimation(this);
    m_slide->setEasingCurve(PagerSteps::easeInOut());
    connect(m_slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setPage(value.toDouble()); });

    rebuild();
}

WidgetIdle::~WidgetIdle()
{
    m_timer->stop();
    m_slide->stop();
    // The shared copies belong to this carousel's pictures.
    WidgetNetworkImage::dropSharedScaled();
}

int WidgetIdle::imageIndexFor(qint64 page, int count)
{
    return PagerSteps::itemIndex(page, count);
}

int WidgetIdle::indicatorIndexFor(double page, int count)
{
    return PagerSteps::indicatorIndex(page, count);
}

bool WidgetIdle::isAutoScrollActive() const
{
    return m_timer->isActive();
}

bool WidgetIdle::isSliding() const
{
    return m_slide->state() == QAbstractAnimation::Running;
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
        m_timer->stop();
        m_slide->stop();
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
    m_indicator->setPages(int(m_images.size()), indicatorIndexFor(m_page, int(m_images.size())));
    m_indicator->rebuild();
    m_settingsIcon->setColor(WidgetSliderIndicator::pillTextColor());
    m_settingsIcon->setIconSize(w(kSettingsIconSize));
    m_settings->update();
    setPage(m_page);
    if (isVisible() && !m_timer->isActive() && !m_dragging)
        startAutoScroll();
}

void WidgetIdle::startAutoScroll()
{
    m_timer->stop();
    if (m_images.isEmpty() || !isVisible())
        return;
    m_timer->start();
}

void WidgetIdle::onAutoScrollTick()
{
    const int n = int(m_images.size());
    if (!isVisible() || n == 0 || m_dragging)
        return;
    qint64 a =
        m_slide->state() == QAbstractAnimation::Running ? qint64(m_slide->endValue().toDouble()) : qint64(m_page);
    if (n < a) {
        a %= n;
        jumpTo(double(a));
    }
    slideTo(double(a + 1), kSlideMs);
}

void WidgetIdle::jumpTo(double page)
{
    m_slide->stop();
    // A jump between pages that show the same picture: not a turn the guest sees.
    m_roundedPage = qRound64(page);
    setPage(page);
}

void WidgetIdle::slideTo(double page, int durationMs)
{
    m_slide->stop();
    m_slide->setDuration(durationMs);
    m_slide->setStartValue(m_page);
    m_slide->setEndValue(page);
    m_slide->start();
}

void WidgetIdle::setPage(double page)
{
    m_page = page;
    placePages();
    const int n = int(m_images.size());
    if (n == 0)
        return;
    const int index = indicatorIndexFor(page, n);
    if (index != m_index || m_indicator->pages() != n) {
        m_index = index;
        m_indicator->setPages(n, index);
    }
    // Each turn, by the timer or by hand, starts the wait again.
    const qint64 rounded = PagerSteps::nearestPage(page);
    if (rounded != m_roundedPage) {
        m_roundedPage = rounded;
        startAutoScroll();
    }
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
    const double whole = std::floor(m_page);
    const double fraction = m_page - whole;
    const int x = int(std::lround(-fraction * width));
    m_pages[0]->setGeometry(x, 0, width, height);
    m_pages[0]->setUrl(m_images[imageIndexFor(qint64(whole), n)]);
    m_pages[0]->show();
    // The next page is made ready while the current one stands, so a slide
    // only moves pictures that are there already.
    m_pages[1]->setGeometry(x + width, 0, width, height);
    m_pages[1]->setUrl(m_images[imageIndexFor(qint64(whole) + 1, n)]);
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
        jumpTo(0);
    else
        placePages();
    startAutoScroll();
}

void WidgetIdle::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
    if (m_slide->state() == QAbstractAnimation::Running) {
        const double end = m_slide->endValue().toDouble();
        m_slide->stop();
        setPage(end);
        m_timer->stop();
    }
    m_dragging = false;
    // Out of sight (an order came) the pictures hold no memory: they come
    // back from the image cache's bytes with the next idle screen.
    if (!event->spontaneous()) {
        for (WidgetNetworkImage *page : m_pages)
            page->setUrl({});
        WidgetNetworkImage::dropSharedScaled();
    }
}

void WidgetIdle::mousePressEvent(QMouseEvent *event)
{
    if (m_images.isEmpty() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_slide->stop();
    m_timer->stop();
    m_dragging = true;
    m_dragStartX = event->position().x();
    m_dragStartPage = m_page;
    event->accept();
}

void WidgetIdle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || width() <= 0) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Nothing lies before the first page: the pictures run forward only.
    setPage(std::max(0.0, m_dragStartPage - (event->position().x() - m_dragStartX) / width()));
    event->accept();
}

void WidgetIdle::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Not the start of a swipe: the home screen's double tap for staff.
    event->ignore();
}

void WidgetIdle::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    const double moved = width() > 0 ? (m_dragStartX - event->position().x()) / width() : 0;
    // A short flick is enough to turn the page; nothing lies before the first.
    slideTo(std::max(0.0, PagerSteps::swipeTarget(m_dragStartPage, moved)), kSettleMs);
    startAutoScroll();
    event->accept();
}
