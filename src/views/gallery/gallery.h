#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Renders every registered view state to PNG files, in every design preset
// and theme at the window sizes the display is drawn for, so a change of look
// can be seen without a terminal, a broker or a guest:
//
//     guest-display --gallery DIR
//
// writes DIR/<preset>-<theme>-<W>x<H>/<state>.png, e.g.
// DIR/classic-dark-1920x1080/button_disabled.png.
//
// A state builds the widget that fills the window for that state:
//
//     Gallery::addState(u"button_disabled"_s, [](QWidget *parent) {
//         auto *button = new WidgetAppButton(u"Подключить"_s, h(50), {}, parent);
//         button->setEnabled(false);
//         return Gallery::centred(button, parent, w(300));
//     });
//
// A whole guest screen is also drawn on the square panel:
//
//     Gallery::addScreenState(u"idle_greeting"_s, [](QWidget *parent) { ... });
//
// renders at 1024x768, 1920x1080 and 1080x1080; addState() at the first two.
//
// The builder runs after the design and the display scale are set for the
// image, so it may size things with w/h/f. Then the window is shown (off
// screen), rebuild() is invoked on every widget that declares it
// Q_INVOKABLE, as a design change would, and the window is grabbed. A widget
// that called setFocus() in its builder is drawn focused.
//
// Each file of states has one registration function, listed in
// Gallery::registerAll() (gallery.cpp).
class Gallery final
{
public:
    using Builder = std::function<QWidget *(QWidget *parent)>;

    struct Variant {
        QString preset; // "basic", "classic", "modern"
        QString theme;  // "light", "dark"
        QSize size;
        QString folderName() const;
    };

    // A control or dialog state, drawn at controlSizes().
    static void addState(const QString &name, Builder builder);
    // A whole screen, drawn at screenSizes().
    static void addScreenState(const QString &name, Builder builder);
    static QStringList stateNames();
    // Forgets every state (tests).
    static void clear();

    // 1024x768 and 1920x1080.
    static QList<QSize> controlSizes();
    // The control sizes and the square 1080x1080 panel.
    static QList<QSize> screenSizes();
    // Every preset, theme and control size, in the order they are rendered.
    static QList<Variant> variants();
    // Every preset, theme and screen size: each folder run() may write.
    static QList<Variant> allVariants();
    // The window sizes a state is rendered at (empty for an unknown name).
    static QList<QSize> sizesOf(const QString &name);

    // Registers the states of every file that has some (once).
    static void registerAll();

    // Renders every state in every variant to `dir`. Returns the process exit
    // code: 0 when every image was written, 1 otherwise (each failure is
    // logged). The design overrides are put back as they were afterwards.
    static int run(const QString &dir);
    // One state in one variant, as the PNG would show it.
    static QImage render(const QString &name, const Variant &variant);
    // The same, handing `inspect` the window with its widgets still alive
    // and the picture grabbed of it (tests that measure what was drawn).
    // False for an unknown name.
    using Inspector = std::function<void(QWidget *window, const QImage &picture)>;
    static bool render(const QString &name, const Variant &variant, const Inspector &inspect);

    // Helpers for builders: `child` centred in a transparent page that fills
    // the window, `width` logical pixels wide when given.
    static QWidget *centred(QWidget *child, QWidget *parent, int width = -1);
    // Several children in a centred column, `spacing` apart.
    static QWidget *column(const QList<QWidget *> &children, QWidget *parent, int width = -1, int spacing = 24);
};

// Registration functions of the files of states.
void registerGalleryControls();
// Alerts, dialogs, the busy overlay and toasts.
void registerGalleryDialogs();
// The guest screens: idle, order, guest panel, payment.
void registerGalleryScreens();
// The home screen: idle, guest panels, long order, payment.
void registerGalleryHome();
// The staff dialogs: pairing, the settings PIN, the pairing's status.
void registerGalleryService();
void registerGalleryDebug();
