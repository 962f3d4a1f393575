// Every text the guest or the staff reads stands out from what lies behind
// it: 4.5:1 for ordinary text, 3:1 from 24 design pixels up, measured on the
// gallery's own pictures in every preset and theme; and a colour made
// readable is still the preset's: its hue has not moved.

#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_display_scale.h"
#include "app/services/service_images.h"
#include "support/utils/utils_contrast.h"
#include "views/gallery/gallery.h"
#include "views/order/order_style.h"
#include "views/order/order_test_env.h"
#include "views/order/widget_order_text.h"
#include "views/widgets/designed/widget_animated_counter.h"
#include "views/widgets/designed/widget_app_button.h"
#include "views/widgets/designed/widget_extensions.h"
#include "views/widgets/widget_design_text.h"

#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// A font's size back in design pixels: the threshold follows the design,
// not the window.
double designPixelsOf(const QFont &font)
{
    const double drawn = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    return std::round(drawn / NumExtensions::f(1) * 1000) / 1000;
}

// A text on screen: where it is drawn, in which colours, at what size in
// design pixels, on what.
struct Ink {
    QWidget *widget = nullptr;
    QString text;
    QList<QColor> colors;
    double designPixels = 0;
    QColor background;
};

// The colours of a rich text's spans, and the label's own for the rest.
QList<QColor> labelColors(const QLabel *label)
{
    QList<QColor> colors{label->palette().color(label->foregroundRole())};
    static const QRegularExpression spanColor(u"color:\\s*(#[0-9a-fA-F]{6})"_s);
    for (auto it = spanColor.globalMatch(label->text()); it.hasNext();)
        colors.append(QColor(it.next().captured(1)));
    return colors;
}

bool shown(const QWidget *widget, const QWidget *window)
{
    return widget->isVisibleTo(window) && widget->width() > 0 && widget->height() > 0;
}

// Whether something else lies over the middle of `widget`: a veil under a
// dialog, the payment prompt over the order. What is covered is not read.
bool covered(QWidget *widget, QWidget *window)
{
    const QWidget *top = window->childAt(widget->mapTo(window, widget->rect().center()));
    return top && top != widget && !widget->isAncestorOf(top) && !top->isAncestorOf(widget);
}

// The texts of the window: plain labels and the program's own text widgets,
// their backgrounds not yet known.
QList<Ink> textsOf(QWidget *window)
{
    QList<Ink> texts;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!shown(widget, window) || covered(widget, window))
            continue;
        if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty())
            texts.append({label, label->text(), labelColors(label), designPixelsOf(label->font()), {}});
        else if (auto *text = qobject_cast<WidgetOrderText *>(widget); text && !text->text().isEmpty())
            texts.append({text, text->text(), {text->color()}, designPixelsOf(text->drawnFont()), {}});
        else if (auto *dialog = qobject_cast<WidgetDesignText *>(widget); dialog && !dialog->text().isEmpty())
            texts.append({dialog, dialog->text(), {dialog->color()}, designPixelsOf(dialog->font()), {}});
        else if (auto *counter = qobject_cast<WidgetAnimatedCounter *>(widget); counter)
            texts.append({counter,
                          counter->objectName(),
                          {counter->textStyle().color.value_or(Qt::black)},
                          designPixelsOf(textStyleFont(counter->textStyle())),
                          {}});
    }
    return texts;
}

// The colour most of `rect` is painted in.
QColor dominant(const QImage &picture, const QRect &rect)
{
    QHash<QRgb, int> counts;
    const QRect inside = rect.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[line[x] | 0xff000000];
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// Every text of `window` with what it lies on: the window grabbed with
// every text made invisible (in place, so nothing moves), sampled under each
// text. Buttons draw their label on their own fill, in styles of 14 and 20
// design pixels: ordinary text.
QList<Ink> inksOf(QWidget *window)
{
    QList<Ink> texts = textsOf(window);
    for (const Ink &ink : texts)
        ink.widget->setGraphicsEffect(new QGraphicsOpacityEffect);
    for (const Ink &ink : texts)
        static_cast<QGraphicsOpacityEffect *>(ink.widget->graphicsEffect())->setOpacity(0);
    const QImage behind = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double ratio = behind.devicePixelRatio();
    QList<Ink> inks;
    for (Ink &ink : texts) {
        ink.widget->setGraphicsEffect(nullptr);
        // Only what shows: a row scrolled half out of its list is cut there.
        const QRect visible = ink.widget->visibleRegion().boundingRect();
        if (visible.isEmpty())
            continue;
        const QRect inWindow(ink.widget->mapTo(window, visible.topLeft()), visible.size());
        const QRect scaled((QPointF(inWindow.topLeft()) * ratio).toPoint(), inWindow.size() * ratio);
        ink.background = dominant(behind, scaled);
        inks.append(ink);
    }
    for (WidgetAppButton *button : window->findChildren<WidgetAppButton *>()) {
        // A disabled button is muted on purpose and asks nothing of anyone.
        if (!shown(button, window) || !button->isEnabled() || button->displayedText().isEmpty())
            continue;
        inks.append(
            {button, u"button "_s + button->displayedText(), {button->textColor()}, 0, button->targetFillColor()});
    }
    return inks;
}

QString described(const Ink &ink, const QColor &color)
{
    return u"%1 \"%2\" %3 on %4 at %5 px"_s
        .arg(ink.widget->objectName(), ink.text.left(40), color.name(), ink.background.name())
        .arg(ink.designPixels);
}

QStringList lowContrast(QWidget *window)
{
    QStringList faults;
    for (const Ink &ink : inksOf(window)) {
        for (const QColor &color : ink.colors) {
            const double measured = OrderStyle::contrast(color, ink.background);
            if (measured < OrderStyle::leastContrast(ink.designPixels))
                faults << described(ink, color) + u": %1:1"_s.arg(measured, 0, 'f', 2);
        }
    }
    return faults;
}

// The colours a text of the active preset may be given: its palette and the
// configuration's own text colours.
QList<QColor> presetColours()
{
    const QJsonObject palette = configSwitch([](const DesignConfigBasic &c) { return c.toJson(); },
                                             [](const DesignConfigClassic &c) { return c.toJson(); },
                                             [](const DesignConfigModern &c) { return c.toJson(); });
    QList<QColor> colours;
    for (auto it = palette.begin(); it != palette.end(); ++it) {
        if (it.value().isString() && it.value().toString().startsWith(u'#'))
            colours.append(QColor::fromString(it.value().toString()));
    }
    const DesignConfig &config = DesignedDetail::designConfig();
    for (const std::optional<QColor> &own : {config.buttonPrimaryTextColor, config.buttonSecondaryTextColor,
                                             config.bannerLabelTextColor, config.productListPriceTextColor}) {
        if (own)
            colours.append(*own);
    }
    return colours;
}

double hueDistance(const UtilsContrast::Oklch &a, const UtilsContrast::Oklch &b)
{
    const double d = std::abs(a.hue - b.hue);
    return std::min(d, 360 - d);
}

// A text whose colour had to be made readable still shows the preset's
// colour: each chromatic colour of the preset that the readability rule
// turns into the drawn one kept its hue within kHueTolerance degrees, and
// turned grey, black or white only where no lightness of that hue reads.
// The size the program judged the text by may differ from the drawn one (a
// card's caption and number share one colour), so both thresholds are tried.
constexpr double kHueTolerance = 6;

QStringList hueMoved(QWidget *window)
{
    QStringList faults;
    const QList<QColor> preset = presetColours();
    for (const Ink &ink : inksOf(window)) {
        for (const QColor &drawn : ink.colors) {
            const UtilsContrast::Oklch seen = UtilsContrast::toOklch(drawn);
            for (const QColor &configured : preset) {
                const UtilsContrast::Oklch meant = UtilsContrast::toOklch(configured);
                // Near-grey colours have no hue worth keeping.
                if (configured.rgb() == drawn.rgb() || meant.chroma < 0.03)
                    continue;
                for (const double size : {0.0, 24.0}) {
                    if (OrderStyle::readableOn(ink.background, configured, size).rgb() != drawn.rgb())
                        continue;
                    const double least = OrderStyle::leastContrast(size);
                    const bool someLightnessReads = OrderStyle::contrast(Qt::black, ink.background) >= least ||
                                                    OrderStyle::contrast(Qt::white, ink.background) >= least;
                    if (!someLightnessReads)
                        continue;
                    if (seen.chroma < 0.02 || hueDistance(seen, meant) > kHueTolerance)
                        faults << described(ink, drawn) +
                                      u": the preset's %1 lost its hue (%2° to %3°)"_s.arg(configured.name())
                                          .arg(meant.hue, 0, 'f', 1)
                                          .arg(seen.chroma < 0.02 ? u"grey"_s : QString::number(seen.hue, 'f', 1));
                }
            }
        }
    }
    return faults;
}

} // namespace

class TestGalleryContrast : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void textsStandOut_data();
    void textsStandOut();
    void textsKeepThePresetsHue_data() { textsStandOut_data(); }
    void textsKeepThePresetsHue();

private:
    // Every preset and theme on the wide screen (the colours do not change
    // with the size): the faults `check` finds.
    static QStringList faultsOfEveryVariant(const QString &state, QStringList (*check)(QWidget *));

    std::unique_ptr<OrderTestEnv> m_env;
};

void TestGalleryContrast::initTestCase()
{
    m_env = std::make_unique<OrderTestEnv>();
    ServiceLocator &locator = ServiceLocator::instance();
    locator.registerLazySingleton<ServiceDisplayScale>([] { return std::make_shared<ServiceDisplayScale>(); });
    locator.registerLazySingleton<ServiceImages>([] { return std::make_shared<ServiceImages>(); });
    Gallery::registerAll();
}

void TestGalleryContrast::textsStandOut_data()
{
    QTest::addColumn<QString>("state");
    Gallery::registerAll();
    for (const QString &name : Gallery::stateNames()) {
        // The debug screens and the layout overlay are the developers' own
        // tools.
        if (!name.startsWith(u"debug_"_s) && !name.startsWith(u"figma_"_s))
            QTest::newRow(qPrintable(name)) << name;
    }
}

QStringList TestGalleryContrast::faultsOfEveryVariant(const QString &state, QStringList (*check)(QWidget *))
{
    QStringList faults;
    for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s}) {
        for (const QString &theme : {u"light"_s, u"dark"_s}) {
            const Gallery::Variant variant{preset, theme, QSize(1920, 1080)};
            const bool known = Gallery::render(state, variant, [&](QWidget *window, const QImage &) {
                for (const QString &fault : check(window))
                    faults << variant.folderName() + u": "_s + fault;
            });
            if (!known)
                faults << u"unknown state "_s + state;
        }
    }
    return faults;
}

void TestGalleryContrast::textsStandOut()
{
    QFETCH(QString, state);
    const QStringList faults = faultsOfEveryVariant(state, lowContrast);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void TestGalleryContrast::textsKeepThePresetsHue()
{
    QFETCH(QString, state);
    const QStringList faults = faultsOfEveryVariant(state, hueMoved);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

QTEST_MAIN(TestGalleryContrast)
#include "test_gallery_contrast.moc"
