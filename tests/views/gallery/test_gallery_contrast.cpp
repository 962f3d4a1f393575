// Every text the guest or the staff reads stands out from what lies behind
// it: 4.5:1 for ordinary text, 3:1 from 24 px up, measured on the gallery's
// own pictures in every preset and theme.

#include "app/services/service_display_scale.h"
#include "app/services/service_images.h"
#include "views/gallery/gallery.h"
#include "views/order/order_style.h"
#include "views/order/order_test_env.h"
#include "views/order/widget_order_text.h"
#include "views/service/service_dialog_text.h"
#include "views/widgets/designed/widget_animated_counter.h"
#include "views/widgets/designed/widget_app_button.h"

#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

double leastFor(int pixelSize)
{
    return OrderStyle::leastContrast(pixelSize);
}

int pixelSizeOf(const QFont &font)
{
    return font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF() * 96.0 / 72.0);
}

// A text on screen: where it is drawn, in which colours, at what size.
struct Ink {
    QWidget *widget = nullptr;
    QString text;
    QList<QColor> colors;
    int pixelSize = 0;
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

// The texts of the window: plain labels and the program's own text widgets.
QList<Ink> textsOf(QWidget *window)
{
    QList<Ink> texts;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!shown(widget, window) || covered(widget, window))
            continue;
        if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty())
            texts.append({label, label->text(), labelColors(label), pixelSizeOf(label->font())});
        else if (auto *text = qobject_cast<WidgetOrderText *>(widget); text && !text->text().isEmpty())
            texts.append({text, text->text(), {text->color()}, pixelSizeOf(text->drawnFont())});
        else if (auto *dialog = qobject_cast<ServiceDialogText *>(widget); dialog && !dialog->text().isEmpty())
            texts.append({dialog, dialog->text(), {dialog->color()}, pixelSizeOf(dialog->font())});
        else if (auto *counter = qobject_cast<WidgetAnimatedCounter *>(widget); counter)
            texts.append({counter,
                          counter->objectName(),
                          {counter->textStyle().color.value_or(Qt::black)},
                          pixelSizeOf(textStyleFont(counter->textStyle()))});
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

// What each text of `window` lies on: the window grabbed with every text
// made invisible (in place, so nothing moves), sampled under each text.
QStringList lowContrast(QWidget *window)
{
    QStringList faults;
    const QList<Ink> texts = textsOf(window);
    for (const Ink &ink : texts)
        ink.widget->setGraphicsEffect(new QGraphicsOpacityEffect);
    for (const Ink &ink : texts)
        static_cast<QGraphicsOpacityEffect *>(ink.widget->graphicsEffect())->setOpacity(0);
    const QImage behind = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double ratio = behind.devicePixelRatio();
    for (const Ink &ink : texts) {
        ink.widget->setGraphicsEffect(nullptr);
        // Only what shows: a row scrolled half out of its list is cut there.
        const QRect visible = ink.widget->visibleRegion().boundingRect();
        if (visible.isEmpty())
            continue;
        const QRect inWindow(ink.widget->mapTo(window, visible.topLeft()), visible.size());
        const QRect scaled((QPointF(inWindow.topLeft()) * ratio).toPoint(), inWindow.size() * ratio);
        const QColor background = dominant(behind, scaled);
        for (const QColor &color : ink.colors) {
            const double measured = OrderStyle::contrast(color, background);
            if (measured < leastFor(ink.pixelSize))
                faults << u"%1 \"%2\" %3 on %4 at %5 px: %6:1"_s
                              .arg(ink.widget->objectName(), ink.text.left(40), color.name(), background.name())
                              .arg(ink.pixelSize)
                              .arg(measured, 0, 'f', 2);
        }
    }
    // Buttons draw their label on their own fill, in styles of 14 and 20
    // design pixels: ordinary text.
    for (const WidgetAppButton *button : window->findChildren<WidgetAppButton *>()) {
        // A disabled button is muted on purpose and asks nothing of anyone.
        if (!shown(button, window) || !button->isEnabled() || button->displayedText().isEmpty())
            continue;
        const double measured = OrderStyle::contrast(button->textColor(), button->targetFillColor());
        if (measured < leastFor(0))
            faults << u"button \"%1\" %2 on %3%4: %5:1"_s
                          .arg(button->displayedText(), button->textColor().name(), button->targetFillColor().name(),
                               QString())
                          .arg(measured, 0, 'f', 2);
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

private:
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

// Every preset and theme on the wide screen: the colours do not change with
// the size.
void TestGalleryContrast::textsStandOut()
{
    QFETCH(QString, state);
    QStringList faults;
    for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s}) {
        for (const QString &theme : {u"light"_s, u"dark"_s}) {
            const Gallery::Variant variant{preset, theme, QSize(1920, 1080)};
            QVERIFY(Gallery::render(state, variant, [&](QWidget *window, const QImage &) {
                for (const QString &fault : lowContrast(window))
                    faults << variant.folderName() + u": "_s + fault;
            }));
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

QTEST_MAIN(TestGalleryContrast)
#include "test_gallery_contrast.moc"
