// Alerts, dialogs, the busy overlay and toasts in the gallery.
//
// They are composed the way the window stacks its layers (the home screen,
// the dialog's veil and page, the busy overlay, the toasts), but without the
// navigator's entrance animations, which a still picture would catch
// half-way.

#include "app/app.h"
#include "app/app_translates.h"
#include "app/libs/extensions/extensions.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "support/app/app_support.h"
#include "support/tools/tools_flushbar.h"
#include "views/gallery/gallery.h"
#include "views/widgets/designed/widget_app_button.h"
#include "views/widgets/designed/widget_app_button_secondary.h"
#include "views/widgets/designed/widget_app_divider.h"
#include "views/widgets/designed/widget_app_field.h"
#include "views/widgets/widget_alert.h"
#include "views/widgets/widget_general_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace NumExtensions;

namespace {

// Every child covers the whole page, the last one on top, as the window's
// layers do.
class Layers final : public QWidget
{
public:
    explicit Layers(QWidget *parent) : QWidget(parent) { setObjectName(u"GalleryLayers"_s); }

    // Reparenting hands ownership to this stack and puts the layer last among its children, which
    // is what places it on top; the order of the calls is therefore the stacking order. Qt hides a
    // widget when its parent changes and shows it again together with the new parent, so layers go
    // in before the stack is shown. The template returns the pointer with its own type, so a
    // caller can keep working on the layer.
    template <class W> W *add(W *layer)
    {
        layer->setParent(this);
        // Gives the layer the present size at once; resizeEvent() keeps it in step from then on.
        layer->setGeometry(rect());
        return layer;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Direct children are enough: widgets deeper inside a layer are placed by that layer, and
        // stretching them to the page would wreck its layout.
        for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            child->setGeometry(rect());
    }
};

// The box has no parent yet; Layers::add() becomes its owner. A plain QWidget paints no palette
// background of its own as a child, hence the auto-fill. A colour with alpha leaves the layers
// below visible.
QWidget *filled(const QColor &colour)
{
    auto *box = new QWidget;
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, colour);
    box->setPalette(palette);
    return box;
}

// Something of the screen under the veil, so its see-through shows.
QWidget *screenBehind()
{
    auto *screen = new QWidget;
    auto *layout = new QVBoxLayout(screen);
    // Layout margins are whole pixels while the scaled sizes are not, so each one is rounded.
    layout->setContentsMargins(qRound(w(48)), qRound(h(48)), qRound(w(48)), qRound(h(48)));
    layout->setSpacing(qRound(h(24)));
    auto *heading = new QLabel(u"Заказ № 1024"_s);
    heading->setFont(textStyleFont(textSwitch(&DesignConfigBasic::styleName40, &DesignConfigClassic::styleName50,
                                              &DesignConfigModern::styleName42)));
    QPalette palette = heading->palette();
    palette.setColor(QPalette::WindowText,
                     configSwitch(&DesignConfigBasic::color101010, &DesignConfigClassic::colorBasicD8D8D8,
                                  &DesignConfigModern::colorBasic202020));
    heading->setPalette(palette);
    layout->addWidget(heading);
    for (int i = 0; i < 4; ++i)
        layout->addWidget(new WidgetAppDivider({.isContrast = true}));
    // Takes up the spare height, which keeps the heading and the four dividers together at the top
    // instead of spreading them over the page.
    layout->addStretch(1);
    return screen;
}

// The screen goes in first and the veil second, so whatever a caller adds next lies above both.
// The widget returned must stay a Layers: alertState() and dialogState() cast it back without a
// check.
QWidget *veiled(QWidget *parent)
{
    auto *layers = new Layers(parent);
    layers->add(screenBehind());
    layers->add(filled(WidgetGeneralDialog::veilColor()));
    return layers;
}

// An alert as the dialog frame shows it, over the veil.
Layers *alertState(QWidget *parent, const QString &title, WidgetAlertOptions options, bool isCancelable = true)
{
    auto *layers = static_cast<Layers *>(veiled(parent));
    // The builder holds its own copies of the title and the options, so it stays valid even if the
    // frame runs it after this function has returned. The alert is created with the frame's host
    // as its parent.
    layers->add(
        new WidgetGeneralDialog([title, options](QWidget *host) { return new WidgetAlert(title, options, host); },
                                isCancelable, WidgetGeneralDialog::kTopReserve));
    return layers;
}

// Shared by text() and the field's input style, so labels and typed text in a dialog keep one
// colour.
QColor dialogText()
{
    return WidgetGeneralDialog::inkColor();
}

// The style supplies the font alone; the colour comes from dialogText(), whatever colour the style
// itself carries. Word wrap makes the label's height depend on its width, which is how extra
// paragraphs lengthen the dialog.
QLabel *text(const QString &content, const TextStyle &style, QWidget *parent)
{
    auto *label = new QLabel(content, parent);
    label->setFont(textStyleFont(style));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, dialogText());
    label->setPalette(palette);
    return label;
}

// The buttons take a coroutine as their action. The co_return makes this one, and it finishes
// without doing anything, so a press in the gallery has no effect.
QCoro::Task<void> noAction()
{
    co_return;
}

// A staff dialog's content: a title, an explanation, the code field and the
// two buttons; `extraLines` more paragraphs make it taller than the window.
QWidget *connectContent(QWidget *parent, int extraLines)
{
    auto *content = new QWidget(parent);
    // With the width fixed, longer content can grow in height only, which is what the scrolling
    // state needs.
    content->setFixedWidth(qRound(w(420)));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(qRound(w(32)), qRound(h(48)), qRound(w(32)), qRound(h(32)));
    layout->setSpacing(qRound(h(16)));
    layout->addWidget(text(AppTranslatesText::toUpperCaseIfDefault(AppTranslates::dialogConnectTitle),
                           textSwitch(&DesignConfigBasic::styleName40, &DesignConfigClassic::styleName50,
                                      &DesignConfigModern::styleName42),
                           content));
    const TextStyle body = textSwitch(&DesignConfigBasic::styleMedium20, &DesignConfigClassic::styleMedium20,
                                      &DesignConfigModern::styleMedium20);
    layout->addWidget(text(AppTranslatesText::toString(AppTranslates::dialogConnectMessage), body, content));
    for (int i = 0; i < extraLines; ++i)
        layout->addWidget(text(u"Код действует 10 минут. Если он истёк, запросите новый в настройках терминала "
                               u"и введите его здесь ещё раз."_s,
                               body, content));

    WidgetAppField::Options options;
    options.hint = AppTranslatesText::toString(AppTranslates::dialogConnectFieldHint);
    // The input and hint styles are separate copies of the body style, so the colour set on one
    // does not reach the other or the paragraphs above.
    options.inputStyle = body;
    options.inputStyle.color = dialogText();
    options.hintStyle = body;
    options.hintStyle.color = configSwitch(&DesignConfigBasic::colorDark606060, &DesignConfigClassic::colorDark808080,
                                           &DesignConfigModern::colorBasicD0D0D0);
    options.lineColor = configSwitch(&DesignConfigBasic::colorBasicD8D8D8, &DesignConfigClassic::colorDark686868,
                                     &DesignConfigModern::colorBasicD0D0D0);
    options.linePadding = QMargins(0, qRound(h(8)), 0, 0);
    auto *field = new WidgetAppField(options, content);
    // A sample entry, so the picture shows the field with text in it.
    field->lineEdit()->setText(u"ЖК-4815"_s);
    layout->addWidget(field);

    layout->addSpacing(qRound(h(8)));
    layout->addWidget(new WidgetAppButton(AppTranslatesText::toString(AppTranslates::dialogConnectButton), h(50),
                                          &noAction, content));
    // Two presets name one colour each, while the modern one chooses between two by isLight(),
    // which takes a lambda in place of a member pointer. The result is passed to the button twice
    // below.
    const QColor outline =
        configSwitch(&DesignConfigBasic::color101010, &DesignConfigClassic::colorGeneralD1B155,
                     [](const DesignConfigModern &c) { return isLight() ? c.colorBasicF0F0F0 : c.colorBasic202020; });
    layout->addWidget(new WidgetAppButtonSecondary(AppTranslatesText::toString(AppTranslates::buttonCancel), outline,
                                                   outline, h(50), &noAction, content));
    return content;
}

// Same layers and frame as alertState(), but with the staff dialog inside. The line count is
// captured by value for the builder; 0 gives the plain dialog.
QWidget *dialogState(QWidget *parent, int extraLines, bool isCancelable)
{
    auto *layers = static_cast<Layers *>(veiled(parent));
    layers->add(new WidgetGeneralDialog([extraLines](QWidget *host) { return connectContent(host, extraLines); },
                                        isCancelable, WidgetGeneralDialog::kTopReserve));
    return layers;
}

// Toasts stacked from the top of the window, as the toast layer lays them.
class ToastColumn final : public QWidget
{
public:
    // Each body is created as a child of the column, which owns it, and is appended in list order,
    // so the first toast ends up at the top.
    ToastColumn(const QList<BuildText> &toasts, QWidget *parent) : QWidget(parent)
    {
        for (const BuildText &toast : toasts)
            m_bodies.append(toast.buildWidget({}, this));
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        int y = 0;
        for (QWidget *body : std::as_const(m_bodies)) {
            // Wrapped text makes the height depend on the width, so every resize measures the
            // bodies again and stacks them without gaps: if the first is 60 high, the second
            // starts at y = 60. QWidget answers -1 when it has no height for a width, so a body
            // has to support this.
            const int height = body->heightForWidth(width());
            body->setGeometry(0, y, width(), height);
            y += height;
        }
    }

private:
    // Kept for the stacking order; the pointers do not own the bodies.
    QList<QWidget *> m_bodies;
};

// There is no veil here, so the toasts lie straight on the screen. The column starts without a
// parent because add() gives it one.
QWidget *toastState(QWidget *parent, const QList<BuildText> &toasts)
{
    auto *layers = new Layers(parent);
    layers->add(screenBehind());
    layers->add(new ToastColumn(toasts, nullptr));
    return layers;
}

// Long enough to wrap over several lines, to show how the alert copes with a title of that size.
const QString kLongTitle = u"Не удалось подключиться к терминалу: сервер платформы не ответил за отведённое время, "
                           u"а повторная попытка тоже завершилась ошибкой. Проверьте подключение к сети "
                           u"ресторана и повторите попытку"_s;

} // namespace

// Each state pairs a name with a function that builds its widget under the given parent.
void registerGalleryDialogs()
{
    Gallery::addState(u"alert_error"_s, [](QWidget *parent) {
        return alertState(parent, u"Нет связи с сервером"_s,
                          {.message = u"Проверьте подключение к интернету и повторите попытку."_s,
                           .debugMessage = u"HTTP 502 Bad Gateway"_s,
                           .isError = true,
                           .buttonText = AppTranslatesText::toString(AppTranslates::alertRepeat)});
    });
    Gallery::addState(u"alert_error_long_title"_s, [](QWidget *parent) {
        return alertState(parent, kLongTitle,
                          {.message = u"Код ошибки: 504."_s,
                           .debugMessage = u"PUT /api/v1/terminals/…/connect: timeout"_s,
                           .isError = true,
                           .buttonText = AppTranslatesText::toString(AppTranslates::alertRepeat),
                           .secondaryButtonText = AppTranslatesText::toString(AppTranslates::buttonCancel)});
    });
    Gallery::addState(u"alert_message"_s, [](QWidget *parent) {
        return alertState(parent, u"Терминал подключён"_s, {.message = u"Ресторан «Полынь», касса № 2."_s});
    });
    // A title with no message under it, and the one alert here that passes false for isCancelable;
    // the others keep the default of true.
    Gallery::addState(u"alert_message_long_title"_s, [](QWidget *parent) {
        return alertState(parent, u"Отвязать экран гостя от терминала ресторана «Полынь» на Щербаковской?"_s,
                          {.buttonText = u"Отвязать"_s,
                           .secondaryButtonText = AppTranslatesText::toString(AppTranslates::buttonCancel)},
                          false);
    });

    Gallery::addState(u"dialog_content"_s, [](QWidget *parent) { return dialogState(parent, 0, true); });
    Gallery::addState(u"dialog_not_cancelable"_s, [](QWidget *parent) { return dialogState(parent, 0, false); });
    // Eight extra paragraphs are added to the content of "dialog_content", with everything else
    // the same.
    Gallery::addState(u"dialog_scrolling"_s, [](QWidget *parent) { return dialogState(parent, 8, true); });

    Gallery::addState(u"busy_over_dialog"_s, [](QWidget *parent) {
        // Kept as Layers rather than QWidget so that one more layer can be added; alertState()
        // returns that type for this use.
        Layers *layers = alertState(parent, u"Нет связи с сервером"_s,
                                    {.message = u"Проверьте подключение к интернету и повторите попытку."_s,
                                     .isError = true,
                                     .buttonText = AppTranslatesText::toString(AppTranslates::alertRepeat)});
        // Added last, so the overlay covers the alert as well as the veil and the screen.
        layers->add(App::buildProgressDialog(nullptr));
        return layers;
    });

    Gallery::addState(u"toast_error"_s, [](QWidget *parent) {
        return toastState(parent, {{u"Ошибка сервера: не удалось получить данные гостя. Повторите попытку позже."_s,
                                    AppSupport::color_flushbar_error}});
    });
    Gallery::addState(u"toast_message"_s, [](QWidget *parent) {
        return toastState(parent, {{u"Журнал скопирован в буфер обмена"_s, AppSupport::color_flushbar_message}});
    });
    // The short toast comes first and the long one second, so the picture shows a wrapped body
    // below a toast of another height.
    Gallery::addState(u"toast_stacked"_s, [](QWidget *parent) {
        return toastState(parent,
                          {{u"Журнал скопирован в буфер обмена"_s, AppSupport::color_flushbar_message},
                           {u"Не удалось отправить журнал: нет связи. Длинное сообщение переносится на следующую "
                            u"строку и остаётся читаемым на узком экране, не обрезаясь по краям."_s,
                            AppSupport::color_flushbar_error}});
    });
}
