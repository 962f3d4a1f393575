// The design controls in the gallery: every state a screen can put them in.

#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "views/gallery/gallery.h"
#include "views/order/order_style.h"
#include "views/widgets/designed/widget_animated_counter.h"
#include "views/widgets/designed/widget_app_button.h"
#include "views/widgets/designed/widget_app_button_secondary.h"
#include "views/widgets/designed/widget_app_divider.h"
#include "views/widgets/designed/widget_app_field.h"
#include "views/widgets/designed/widget_app_icon.h"
#include "views/widgets/designed/widget_app_progress_indicator.h"
#include "views/widgets/designed/widget_barcode.h"
#include "views/widgets/designed/widget_shimmer_placeholder.h"
#include "views/widgets/designed/widget_slider_indicator.h"
#include "views/widgets/widget_digit_keypad.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

// The surface the staff dialogs draw on, where buttons and the field live.
QColor dialogSurface()
{
    // The modern preset takes a lambda instead of a member pointer because its surface depends on
    // the theme: colorBasic202020 in the light theme, colorBasicF0F0F0 in the dark one. The other
    // two presets name one field for both themes. The colour is looked up at the moment of the
    // call, so call this inside a builder, when the preset and theme of the image are already in
    // force.
    return configSwitch(
        &DesignConfigBasic::colorPlainFFFFFF, &DesignConfigClassic::colorBasic080808,
        [](const DesignConfigModern &c) { return isLight() ? c.colorBasic202020 : c.colorBasicF0F0F0; });
}

// The guest panels' column, where the QR code, counters and placeholders live.
QColor columnSurface()
{
    return configSwitch(&DesignConfigBasic::colorBasicF8F8F8, &DesignConfigClassic::colorBasicF8F8F8,
                        &DesignConfigModern::colorBasicF0F0F0);
}

// Text on the dialog surface.
QColor dialogText()
{
    // Mirrors dialogSurface(): in the modern preset the light theme puts colorBasicF0F0F0 text on
    // a colorBasic202020 surface, and the dark theme swaps the two. Change the two functions
    // together, or text and surface can end up in the same colour.
    return configSwitch(
        &DesignConfigBasic::color101010, &DesignConfigClassic::colorBasicD8D8D8,
        [](const DesignConfigModern &c) { return isLight() ? c.colorBasicF0F0F0 : c.colorBasic202020; });
}

// A card of `colour` holding `children` in a column, centred in the window.
QWidget *onCard(const QList<QWidget *> &children, QWidget *parent, const QColor &colour, int width)
{
    // The children arrive without a parent. Adding them to the layout installed on the card makes
    // the card their parent, so they live and die with it.
    auto *card = new QWidget;
    // A plain child widget doesn't paint its palette's Window colour unless this flag is set;
    // without it the card's colour would not appear.
    card->setAutoFillBackground(true);
    QPalette palette = card->palette();
    palette.setColor(QPalette::Window, colour);
    card->setPalette(palette);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(qRound(w(24)), qRound(h(24)), qRound(w(24)), qRound(h(24)));
    layout->setSpacing(qRound(h(16)));
    for (QWidget *child : children) {
        // A child whose horizontal policy carries ExpandFlag (Expanding, MinimumExpanding) is
        // added without an alignment and may fill the card between its margins. An aligned widget
        // is held to its size hint, which would collapse a divider or a field, so only the other
        // policies, Fixed and Preferred among them, are centred.
        if (child->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)
            layout->addWidget(child);
        else
            layout->addWidget(child, 0, Qt::AlignHCenter);
    }
    // Only the width is fixed; the height follows from the children. The width is used as given,
    // so callers pass a finished pixel value such as qRound(w(350)), and centred() needs no width
    // of its own.
    card->setFixedWidth(width);
    return Gallery::centred(card, parent);
}

// An action for buttons that are drawn and not pressed. The co_return is what turns the body into
// a coroutine, giving the Task a result that finishes without doing anything.
QCoro::Task<void> noAction()
{
    co_return;
}

// The button is returned without a parent; the card it is put on adopts it.
WidgetAppButton *primary(const QString &text, bool enabled = true)
{
    auto *button = new WidgetAppButton(text, h(50), &noAction);
    button->setEnabled(enabled);
    return button;
}

// Builds a field for the dialog card. An empty message also switches the message line off, while
// isError is independent of it: field_error passes a text with isError true, field_message a text
// with isError false.
WidgetAppField *field(const QString &text, bool focused, bool isError, const QString &message)
{
    TextStyle input = textSwitch(&DesignConfigBasic::styleMedium20, &DesignConfigClassic::styleMedium20,
                                 &DesignConfigModern::styleMedium20);
    // The colour is set before the style is copied for the hint, so both share one font and differ
    // only in the colour given to the hint afterwards.
    input.color = dialogText();
    TextStyle hint = input;
    hint.color = configSwitch(&DesignConfigBasic::colorDark606060, &DesignConfigClassic::colorDark808080,
                              &DesignConfigModern::colorBasicD0D0D0);
    WidgetAppField::Options options;
    options.hint = AppTranslatesText::toString(AppTranslates::dialogConnectFieldHint);
    options.message = message;
    options.showMessage = !message.isEmpty();
    options.isError = isError;
    options.inputStyle = input;
    options.hintStyle = hint;
    options.lineColor = configSwitch(&DesignConfigBasic::colorBasicD8D8D8, &DesignConfigClassic::colorDark686868,
                                     &DesignConfigModern::colorBasicD0D0D0);
    options.linePadding = QMargins(0, qRound(h(8)), 0, 0);
    auto *f = new WidgetAppField(options);
    f->lineEdit()->setText(text);
    // Focus goes to the inner line edit, the widget that takes the typing, and not to the field
    // around it.
    if (focused)
        f->lineEdit()->setFocus();
    return f;
}

QWidget *buttonsCard(const QList<QWidget *> &buttons, QWidget *parent)
{
    return onCard(buttons, parent, dialogSurface(), qRound(w(350)));
}

} // namespace

// Registration only hands over builders; widgets, colours and sizes are made inside the lambdas. A
// colour or size computed out here would be fixed before any preset, theme or window size was
// chosen. Each name also becomes a PNG file name, so two states with one name would share a path.
void registerGalleryControls()
{
    Gallery::addState(u"button_enabled"_s, [](QWidget *parent) {
        return buttonsCard({primary(AppTranslatesText::toString(AppTranslates::dialogConnectButton))}, parent);
    });
    Gallery::addState(u"button_disabled"_s, [](QWidget *parent) {
        return buttonsCard({primary(AppTranslatesText::toString(AppTranslates::dialogConnectButton), false)}, parent);
    });
    Gallery::addState(u"button_empty_label"_s,
                      [](QWidget *parent) { return buttonsCard({primary(QString())}, parent); });
    // The label has to cope with what the card leaves it: w(350) less two margins of w(24).
    Gallery::addState(u"button_long_label"_s, [](QWidget *parent) {
        return buttonsCard({primary(u"Да, отвязать терминал от ресторана «Полынь» на Щербаковской"_s)}, parent);
    });
    for (const bool enabled : {true, false}) {
        // The flag is captured by value because the builder runs long after the loop variable is
        // gone.
        Gallery::addState(enabled ? u"digit_keypad"_s : u"digit_keypad_disabled"_s, [enabled](QWidget *parent) {
            auto *keypad = new WidgetDigitKeypad(h(52));
            keypad->setSpacing(qRound(h(8)));
            keypad->setFixedWidth(qRound(f(240)));
            keypad->setColors(configSwitch(&DesignConfigBasic::colorBasicD8D8D8, &DesignConfigClassic::colorDark686868,
                                           &DesignConfigModern::colorBasicD0D0D0),
                              dialogText());
            keypad->setEnabled(enabled);
            return onCard({keypad}, parent, dialogSurface(), qRound(w(350)));
        });
    }
    Gallery::addState(u"button_secondary"_s, [](QWidget *parent) {
        // The same choice as dialogText() except in the classic preset, which uses its accent
        // colorGeneralD1B155 here.
        const QColor colour = configSwitch(
            &DesignConfigBasic::color101010, &DesignConfigClassic::colorGeneralD1B155,
            [](const DesignConfigModern &c) { return isLight() ? c.colorBasicF0F0F0 : c.colorBasic202020; });
        auto *secondary = new WidgetAppButtonSecondary(AppTranslatesText::toString(AppTranslates::buttonCancel), colour,
                                                       colour, h(50), &noAction);
        return buttonsCard({primary(AppTranslatesText::toString(AppTranslates::disconnectAccept)), secondary}, parent);
    });

    Gallery::addState(u"field_normal"_s, [](QWidget *parent) {
        return onCard({field(QString(), false, false, QString())}, parent, dialogSurface(), qRound(w(350)));
    });
    Gallery::addState(u"field_focused"_s, [](QWidget *parent) {
        return onCard({field(u"ЖК-4815"_s, true, false, QString())}, parent, dialogSurface(), qRound(w(350)));
    });
    Gallery::addState(u"field_error"_s, [](QWidget *parent) {
        return onCard(
            {field(u"0000"_s, false, true, AppTranslatesText::toString(AppTranslates::dialogConnectErrorCode))}, parent,
            dialogSurface(), qRound(w(350)));
    });
    Gallery::addState(u"field_message"_s, [](QWidget *parent) {
        return onCard({field(u"4815"_s, false, false, u"Код принят, подключаемся…"_s)}, parent, dialogSurface(),
                      qRound(w(350)));
    });

    Gallery::addState(u"dividers"_s, [](QWidget *parent) {
        // Holds a vertical divider between two equal stretches, which keep it in the middle. The
        // row's fixed height gives the divider its length.
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addStretch(1);
        rowLayout->addWidget(new WidgetAppDivider({.margin = QMargins(0, 0, 0, 0), .isVertical = true}));
        rowLayout->addStretch(1);
        row->setFixedHeight(qRound(h(80)));
        // A plain QWidget has the Preferred policy, which onCard() would centre at its size hint.
        // Expanding makes the row span the card, so this must be set before the row is handed
        // over.
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Each divider changes one option and leaves the others at their defaults, so a difference
        // between two lines comes from that option alone. The second is inset by w(40) on both
        // sides.
        return onCard({new WidgetAppDivider(),
                       new WidgetAppDivider({.margin = QMargins(qRound(w(40)), 0, qRound(w(40)), 0)}),
                       new WidgetAppDivider({.isContrast = true}), new WidgetAppDivider({.thickness = 4.0}), row},
                      parent, columnSurface(), qRound(w(500)));
    });

    Gallery::addState(u"icons"_s, [](QWidget *parent) {
        // Unlike the row in the dividers state, this one keeps the default policy, so onCard()
        // centres it at the width its icons need.
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setSpacing(qRound(w(24)));
        layout->addWidget(new WidgetAppIcon(u"assets/icons/close.32.svg"_s, 32));
        layout->addWidget(new WidgetAppIcon(u"assets/icons/settings.32.svg"_s, 32));
        layout->addWidget(new WidgetAppIcon(u"assets/icons/promo_done.svg"_s, 32));
        layout->addWidget(new WidgetAppIcon(u"assets/icons/close.32.svg"_s, f(64)));
        // The same drawing as the second icon, larger and recoloured, so the effect of setColor()
        // can be compared with the untouched one.
        auto *tinted = new WidgetAppIcon(u"assets/icons/settings.32.svg"_s, f(64));
        tinted->setColor(configSwitch(&DesignConfigBasic::colorGeneralFF1E1E, &DesignConfigClassic::colorGeneralD1B155,
                                      &DesignConfigModern::colorSecondaryFFDC60));
        layout->addWidget(tinted);
        return onCard({row}, parent, columnSurface(), qRound(w(500)));
    });

    Gallery::addState(u"progress_indicator"_s,
                      [](QWidget *parent) { return Gallery::centred(new WidgetAppProgressIndicator, parent); });

    Gallery::addState(u"barcode_qr"_s, [](QWidget *parent) {
        return onCard({new WidgetBarcode(u"https://polyn.example.ru/loyalty/join?guest=4815162342"_s, f(168))}, parent,
                      columnSurface(), qRound(w(300)));
    });
    Gallery::addState(u"barcode_qr_cyrillic"_s, [](QWidget *parent) {
        return onCard({new WidgetBarcode(u"Приглашение в программу лояльности «Полынь»"_s, f(168))}, parent,
                      columnSurface(), qRound(w(300)));
    });
    Gallery::addState(u"barcode_ean13"_s, [](QWidget *parent) {
        // The thirteenth digit is the check digit and must match the rest. The digits in odd
        // places add up to 24, those in even places to 31, and 24 + 3 · 31 = 117 needs 3 more to
        // reach 120.
        return onCard({new WidgetBarcode(u"4601234567893"_s, u"ean13"_s, f(168))}, parent, columnSurface(),
                      qRound(w(300)));
    });

    for (const int pages : {1, 5, 6}) {
        Gallery::addState(u"slider_indicator_%1"_s.arg(pages), [pages](QWidget *parent) {
            // Five pages show the third one as current (index 2, the middle); one and six pages
            // show the first.
            return Gallery::centred(new WidgetSliderIndicator(pages, pages == 5 ? 2 : 0), parent);
        });
    }

    Gallery::addState(u"animated_counter"_s, [](QWidget *parent) {
        const TextStyle big = textSwitch(&DesignConfigBasic::styleBasic60, &DesignConfigClassic::styleBasic60,
                                         &DesignConfigModern::styleBasic60);
        TextStyle points = textSwitch(&DesignConfigBasic::styleMedium20, &DesignConfigClassic::styleMedium20,
                                      &DesignConfigModern::styleMedium20);
        TextStyle total = big;
        total.color = configSwitch(&DesignConfigBasic::color101010, &DesignConfigClassic::colorBasic080808,
                                   &DesignConfigModern::colorBasic202020);
        // The accent colour is not used as it is: readableOn() gets it with the surface and the
        // text size, so the points' style must already be chosen here.
        points.color = OrderStyle::readableOn(columnSurface(),
                                              configSwitch(&DesignConfigBasic::colorGeneral008D42,
                                                           &DesignConfigClassic::colorGeneralD1B155,
                                                           &DesignConfigModern::colorGreen00740C),
                                              OrderStyle::designPixels(points));
        auto *amount = new WidgetAnimatedCounter(123456.5, total, QString(), u" ₽"_s);
        // Repeats the number the counter was built with, so there is no difference to count
        // through, and supplies the written form with its grouping and two decimals.
        amount->setValue(123456.5, u"123 456.50"_s);
        return onCard({amount, new WidgetAnimatedCounter(1500, points, u"+ "_s, u" баллов"_s)}, parent, columnSurface(),
                      qRound(w(400)));
    });

    Gallery::addState(u"shimmer"_s, [](QWidget *parent) {
        auto *wide = new WidgetShimmerPlaceholder(h(135));
        auto *narrow = new WidgetShimmerPlaceholder(h(60), w(200));
        // The phases are set by hand, and differently, so each placeholder is drawn at a chosen
        // point of its sweep.
        wide->setPhase(0.5);
        narrow->setPhase(0.4);
        return onCard({wide, narrow}, parent, columnSurface(), qRound(w(400)));
    });
}
