/*
 * Keeps a process-wide list of named widget builders and draws each as a picture for a given
 * preset, theme and window size. A render call points the shared design and display scale services
 * at the variant, runs the builder inside a short-lived host window, lets events settle, rebuilds
 * the widgets and grabs the result. The services must be set first, because builders read colours
 * and scaled sizes while they construct. The batch run walks variants first and states second, so
 * all pictures of a folder share one design setup.
 */
#include "views/gallery/gallery.h"

#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_display_scale.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMetaMethod>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

struct State {
    QString name;
    Gallery::Builder builder;
    QList<QSize> sizes;
};

QList<State> &states()
{
    // Created on first use and kept in registration order, which is also the drawing order within
    // a folder.
    static QList<State> list;
    return list;
}

void addWithSizes(const QString &name, Gallery::Builder builder, const QList<QSize> &sizes)
{
    // A name already taken is replaced where it stands: registering a, b, then a again leaves a
    // first, with the new builder and sizes.
    for (State &state : states()) {
        if (state.name == name) {
            state.builder = std::move(builder);
            state.sizes = sizes;
            return;
        }
    }
    states().append({name, std::move(builder), sizes});
}

QList<Gallery::Variant> variantsFor(const QList<QSize> &sizes)
{
    // Size changes fastest and preset slowest. Two sizes give 3 x 2 x 2 = 12 variants, three give
    // 18.
    QList<Gallery::Variant> list;
    for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s})
        for (const QString &theme : {u"light"_s, u"dark"_s})
            for (const QSize size : sizes)
                list.append({preset, theme, size});
    return list;
}

// The background every screen of the preset is drawn on.
QColor screenBackground()
{
    return configSwitch(&DesignConfigBasic::colorPlainFFFFFF, &DesignConfigClassic::colorBasic080808,
                        &DesignConfigModern::colorGeneralFF6060);
}

void useVariant(const Gallery::Variant &variant)
{
    ServiceOrneloDesign &design = di<ServiceOrneloDesign>();
    if (design.presetOverride() != variant.preset)
        design.setDesignConfigType(variant.preset);
    // Any theme other than "dark" counts as light.
    const ColorTheme theme = variant.theme == "dark"_L1 ? ColorTheme::dark : ColorTheme::light;
    if (design.colorThemeOverride() != theme)
        design.setDesignConfigColor(theme);
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Set for every variant, since the scale depends on the size; without a primary screen the
    // pixel ratio falls back to 1.
    di<ServiceDisplayScale>().init(QSizeF(variant.size), screen ? screen->devicePixelRatio() : 1.0);
}

// What a design change makes a screen do: every widget that can rebuild
// itself does, parents before their children.
void rebuildTree(QWidget *root)
{
    // The list is taken before the first rebuild, so widgets that a rebuild creates are not
    // visited in this pass.
    QList<QWidget *> all{root};
    all += root->findChildren<QWidget *>();
    for (QWidget *widget : all) {
        // The lookup also finds a rebuild() inherited from a base class. The direct call finishes
        // before the next widget has its turn.
        if (widget->metaObject()->indexOfMethod("rebuild()") >= 0)
            QMetaObject::invokeMethod(widget, "rebuild", Qt::DirectConnection);
    }
}

void settle()
{
    // Handling posted events, such as layout requests, can post more, so the queue is flushed
    // again after the event loop pass.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QCoreApplication::sendPostedEvents();
}

QImage renderState(const State &state, QSize size, const Gallery::Inspector &inspect = {})
{
    // Lives on the stack: the page and its children are destroyed on return, which is when a
    // state's own clean-up runs.
    QWidget host;
    host.setObjectName(u"GalleryHost"_s);
    // Off screen: on the offscreen platform nothing shows anyway, and on a
    // desktop the windows are not flashed at the user. Focus then needs an
    // active window, which only the offscreen platform gives without showing.
    if (QGuiApplication::platformName() != "offscreen"_L1)
        host.setAttribute(Qt::WA_DontShowOnScreen);
    host.setFixedSize(size);
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, screenBackground());
    host.setPalette(palette);
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // A builder may return null; the window is then grabbed without a page in its layout.
    if (QWidget *page = state.builder(&host))
        layout->addWidget(page);
    host.show();
    // Only a state that asked for focus gets an active window: otherwise the
    // first field would take the focus and draw its focused look.
    if (host.focusWidget())
        host.activateWindow();
    // The first pass gives the widgets their geometry before they rebuild; the second lays out
    // what the rebuild changed.
    settle();
    rebuildTree(&host);
    settle();
    QImage picture = host.grab().toImage();
    // Runs while the host still exists, so the inspector must not keep pointers to its widgets.
    if (inspect)
        inspect(&host, picture);
    return picture;
}

} // namespace

QString Gallery::Variant::folderName() const
{
    // The two-argument call fills %1 and %2 together, so the numbers after it land in %3 and %4.
    return u"%1-%2-%3x%4"_s.arg(preset, theme).arg(size.width()).arg(size.height());
}

void Gallery::addState(const QString &name, Builder builder)
{
    addWithSizes(name, std::move(builder), controlSizes());
}

void Gallery::addScreenState(const QString &name, Builder builder)
{
    addWithSizes(name, std::move(builder), screenSizes());
}

QList<QSize> Gallery::controlSizes()
{
    return {QSize(1024, 768), QSize(1920, 1080)};
}

QList<QSize> Gallery::screenSizes()
{
    return controlSizes() << QSize(1080, 1080);
}

QList<QSize> Gallery::sizesOf(const QString &name)
{
    // Looks only at what is registered so far: unlike render(), it does not call registerAll()
    // first.
    for (const State &state : states()) {
        if (state.name == name)
            return state.sizes;
    }
    return {};
}

QStringList Gallery::stateNames()
{
    QStringList names;
    for (const State &state : states())
        names << state.name;
    return names;
}

void Gallery::clear()
{
    // The flag in registerAll() is not reset, so once that has run, the built-in states do not
    // come back.
    states().clear();
}

QList<Gallery::Variant> Gallery::variants()
{
    return variantsFor(controlSizes());
}

QList<Gallery::Variant> Gallery::allVariants()
{
    return variantsFor(screenSizes());
}

void Gallery::registerAll()
{
    static bool done = false;
    if (done)
        return;
    // Set before the calls, so a nested call returns at once.
    done = true;
    registerGalleryControls();
    registerGalleryDialogs();
    registerGalleryScreens();
    registerGalleryHome();
    registerGalleryService();
    registerGalleryDebug();
}

QImage Gallery::render(const QString &name, const Variant &variant)
{
    registerAll();
    // The state is used by reference into the list, so its builder must not add or clear states.
    // The variant's design stays in force afterwards; run() is what restores it.
    for (const State &state : states()) {
        if (state.name == name) {
            useVariant(variant);
            return renderState(state, variant.size);
        }
    }
    return {};
}

bool Gallery::render(const QString &name, const Variant &variant, const Inspector &inspect)
{
    registerAll();
    for (const State &state : states()) {
        if (state.name == name) {
            useVariant(variant);
            renderState(state, variant.size, inspect);
            return true;
        }
    }
    return false;
}

int Gallery::run(const QString &dir)
{
    registerAll();
    ServiceOrneloDesign &design = di<ServiceOrneloDesign>();
    const auto savedPreset = design.presetOverride();
    const auto savedTheme = design.colorThemeOverride();

    int written = 0;
    int failed = 0;
    // GD_GALLERY_ONLY=promo_ draws only the states whose name matches: the
    // whole gallery takes minutes.
    const QRegularExpression only(qEnvironmentVariable("GD_GALLERY_ONLY"));
    for (const Variant &variant : allVariants()) {
        // These point into the list, so it must not change while they are in use. A name qualifies
        // when the pattern is found anywhere in it; an unset variable gives an empty pattern,
        // which matches every name.
        QList<const State *> due;
        for (const State &state : states()) {
            if (state.sizes.contains(variant.size) && only.match(state.name).hasMatch())
                due.append(&state);
        }
        // No empty folders for a size only other states use.
        if (due.isEmpty())
            continue;
        const QString folder = QDir(dir).filePath(variant.folderName());
        if (!QDir().mkpath(folder)) {
            logE(u"could not create the folder [%1]"_s.arg(folder));
            // Counts once for the whole folder, however many states were due in it.
            ++failed;
            continue;
        }
        useVariant(variant);
        for (const State *state : std::as_const(due)) {
            const QString file = QDir(folder).filePath(state->name + u".png"_s);
            const QImage image = renderState(*state, variant.size);
            if (image.isNull() || !image.save(file, "PNG")) {
                logE(u"could not write [%1]"_s.arg(file));
                ++failed;
                continue;
            }
            ++written;
        }
    }

    design.setDesignConfigType(savedPreset);
    design.setDesignConfigColor(savedTheme);
    logI(u"gallery: %1 images of %2 states written to [%3], %4 failed"_s.arg(written)
             .arg(states().size())
             .arg(QDir(dir).absolutePath())
             .arg(failed));
    return failed == 0 ? 0 : 1;
}

QWidget *Gallery::centred(QWidget *child, QWidget *parent, int width)
{
    return column({child}, parent, width, 0);
}

QWidget *Gallery::column(const QList<QWidget *> &children, QWidget *parent, int width, int spacing)
{
    auto *page = new QWidget(parent);
    page->setObjectName(u"GalleryPage"_s);
    auto *outer = new QHBoxLayout(page);
    outer->addStretch(1);
    // Has no widget yet: giving it to the holder below moves the children there, so the holder's
    // width bounds them.
    auto *inner = new QVBoxLayout;
    inner->setSpacing(spacing);
    inner->addStretch(1);
    for (QWidget *child : children) {
        child->setParent(page);
        // Controls that fill their width get the column's; the others keep
        // their own size, centred.
        if (child->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)
            inner->addWidget(child);
        else
            inner->addWidget(child, 0, Qt::AlignHCenter);
    }
    inner->addStretch(1);
    auto *holder = new QWidget(page);
    holder->setLayout(inner);
    // With the default of -1, or with 0, the holder keeps the width its children ask for.
    if (width > 0)
        holder->setFixedWidth(width);
    outer->addWidget(holder);
    outer->addStretch(1);
    return page;
}
