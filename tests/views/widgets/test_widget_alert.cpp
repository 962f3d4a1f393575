/*
 * Checks the alert widget through a real window: the line it logs when built, the child widgets
 * its inputs produce, the value its awaiting task receives, and its look in the basic, classic and
 * modern presets. AlertWindow sets up the services and the window, and the tests then build an
 * alert, show or open it, and reach its children by object name. Nearly all checks after opening
 * wait for visibility first, since geometry and taps mean little before that. The preset lives in
 * a shared design service, so a test picks it through AlertWindow::usePreset, before building the
 * alert or while one is open.
 */
#include "app/app_translates.h"
#include "app/libs/ornelo_core/services/service_ornelo_base_url.h"
#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_display_scale.h"
#include "support/fixtures.h"
#include "support/libs/logger/logger.h"
#include "support/tools_window.h"
#include "views/order/order_style.h"
#include "views/widgets/designed/haptic_widget.h"
#include "views/widgets/designed/widget_app_button.h"
#include "views/widgets/designed/widget_app_button_secondary.h"
#include "views/widgets/designed/widget_app_icon.h"
#include "views/widgets/widget_alert.h"
#include "views/widgets/widget_general_dialog.h"

#include <QFile>
#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The window with the design services, on the shipped build configuration.
struct AlertWindow {
    // Declared before the window, so it is constructed first and destroyed last, after the
    // window's own destructor has run.
    TestEnv env;
    ToolsWindow window;

    AlertWindow()
    {
        // Members are constructed before this body runs, so both env and window exist by the time
        // the services are registered. The registrations must precede the di<> calls below, which
        // look the services up.
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerLazySingleton<ServiceOrneloBaseUrl>([] { return std::make_shared<ServiceOrneloBaseUrl>(); });
        locator.registerLazySingleton<ServiceOrneloBuildConfig>(
            [] { return std::make_shared<ServiceOrneloBuildConfig>(); });
        locator.registerLazySingleton<ServiceOrneloDesign>([] { return std::make_shared<ServiceOrneloDesign>(); });
        locator.registerLazySingleton<ServiceDisplayScale>([] { return std::make_shared<ServiceDisplayScale>(); });
        // Opened from the Qt resources. qFatal ends the whole run, because an unread file would
        // parse to an empty object and each later test would then run on a configuration without
        // values.
        QFile shipped(u":/assets/build_config.json"_s);
        if (!shipped.open(QIODevice::ReadOnly))
            qFatal("the shipped build configuration is missing");
        // The order matters: the configuration is stored, the design service is told to take it
        // up, and then a preset is chosen. Ending on basic means a test that makes no usePreset
        // call runs on basic.
        di<ServiceOrneloBuildConfig>().setBuildConfig(
            BuildConfig::fromJson(QJsonDocument::fromJson(shipped.readAll()).object()));
        di<ServiceOrneloDesign>().onBuildConfigUpdate();
        usePreset(u"basic"_s);
    }

    // Also works with an alert on screen: presetDecidesTheHeadOrderAndTheSecondButton switches
    // from basic to classic this way and expects the open alert to follow.
    void usePreset(const QString &preset) { di<ServiceOrneloDesign>().setDesignConfigType(preset); }
};

// Searches all descendants, so it doesn't matter how deep a preset nests the part. For "title" it
// looks up the object name WidgetAlert_title. Null means no such part was built, which tests use
// as a check of its own.
QWidget *part(const WidgetAlert *alert, const QString &name)
{
    return alert->findChild<QWidget *>(u"WidgetAlert_"_s + name);
}

// The same lookup as part(). The result stays a plain QWidget because the second button is not of
// the main button's class in each case; label() or a qobject_cast at the call sorts that out.
QWidget *button(const WidgetAlert *alert, const QString &name)
{
    return alert->findChild<QWidget *>(u"WidgetAlert_"_s + name);
}

// The label a button draws, whichever kind it is.
QString label(const QWidget *button)
{
    // qobject_cast yields null for a null pointer, so a missing button falls through both branches
    // to an empty string and the comparison fails with a message instead of crashing.
    if (const auto *filled = qobject_cast<const WidgetAppButton *>(button))
        return filled->displayedText();
    if (const auto *outlined = qobject_cast<const WidgetAppButtonSecondary *>(button))
        return outlined->displayedText();
    return {};
}

// The columns a widget draws ink in: pixels away from its top-left pixel,
// which is the surface behind it.
std::pair<int, int> inkColumns(QWidget *widget)
{
    // grab() renders the widget into a pixmap, so the result shows what is painted and not what
    // the layout claims. Columns are counted in pixels of that image.
    const QImage image = widget->grab().toImage();
    const QRgb ground = image.pixel(0, 0);
    // Starting values that any inked pixel replaces. A blank widget 200 wide returns {200, -1}, so
    // callers can detect it by right not being greater than left. With ink from column 60 to 139
    // the result is {60, 139}, both ends included.
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Any difference from the ground counts, including the faint edge pixels of smoothed
            // text. The corner pixel must therefore be bare and the background a single colour.
            if (image.pixel(x, y) != ground) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. The environment is a local of the test body, so it is built anew for each row.
class TestWidgetAlert final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Separates absent from empty: a null title and a message without a value both print null,
    // while a message that holds an empty string, like an empty debug message, leaves its brackets
    // bare.
    void creationIsLoggedAtErrorLevel_data()
    {
        QTest::addColumn<QString>("title");
        // Rows spell out std::optional<QString> in full because Qt Test checks each value's type
        // against its column at run time; a bare QString here would be refused.
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<QString>("debugMessage");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing given")
            << QString() << std::optional<QString>() << QString() << QStringList()
            << u"WidgetAlert: Создано окно ошибки. title[null] message[null] debugMessage[]"_s;
        QTest::newRow("everything given")
            << u"Ошибка"_s << std::optional<QString>(u"Нет связи"_s) << u"HTTP 502"_s << QStringList()
            << u"WidgetAlert: Создано окно ошибки. title[Ошибка] message[Нет связи] debugMessage[HTTP 502]"_s;
        QTest::newRow("empty message is no absent message")
            << u"T"_s << std::optional<QString>(QString()) << QString() << QStringList()
            << u"WidgetAlert: Создано окно ошибки. title[T] message[] debugMessage[]"_s;
        // Like every application log line, it goes through the hide filter.
        QTest::newRow("hidden text") << u"Ошибка"_s << std::optional<QString>() << u"http 502 from upstream"_s
                                     << QStringList{u"HTTP 502"_s}
                                     << u"HIDED BY LoggerTools.collapseLogsWithThisText key[HTTP 502]"_s;
    }

    void creationIsLoggedAtErrorLevel()
    {
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, message);
        QFETCH(QString, debugMessage);
        QFETCH(QStringList, hidden);
        QFETCH(QString, expected);
        // Comes before the alert, since the constructor does the logging and the lines are read
        // back from this object. The alert is not shown, so no window is set up.
        TestEnv env;
        // The last row shows that the match ignores case: the filter text HTTP 502 catches "http
        // 502 from upstream", the whole entry gives way to the notice, and the key appears as
        // spelled in this list.
        LoggerTools::hideLogsWithThisText = hidden;
        // The filter list is shared by the whole process, and a failing QVERIFY2 returns from the
        // function early. The guard clears the list on each way out, so later rows don't inherit
        // it.
        const auto restore = qScopeGuard([] { LoggerTools::hideLogsWithThisText.clear(); });
        WidgetAlert alert(title, {.message = message, .debugMessage = debugMessage});
        const QStringList lines = env.logLines();
        // An application line: the level, then the caller's name, then the
        // text.
        const QString entry = u"[E] [WidgetAlert.WidgetAlert] "_s + expected;
        // Comparing the end leaves the start of the line free, whatever the logger puts there,
        // while the level, caller and text must still match exactly. On failure the message prints
        // all the logged lines.
        const auto found =
            std::find_if(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.endsWith(entry); });
        QVERIFY2(found != lines.cend(), qPrintable(lines.join(u'\n')));
    }

    void partsFollowTheInputs()
    {
        AlertWindow w;
        WidgetAlert plain(u"Заголовок"_s);
        // Parts without input must not exist at all. findChild would also return a hidden widget,
        // so hiding them would not pass.
        QVERIFY(!part(&plain, u"message"_s));
        QVERIFY(!part(&plain, u"error"_s));
        QVERIFY(!button(&plain, u"secondaryButton"_s));
        // No buttonText was given, so the main button has to fall back to the alertAccept
        // translation.
        QCOMPARE(label(button(&plain, u"button"_s)),
                 AppTranslatesText::toUpperCaseIfDefault(AppTranslates::alertAccept));
        // A Qt without accessibility (the Windows build's) keeps no names.
#if QT_CONFIG(accessibility)
        QCOMPARE(part(&plain, u"title"_s)->accessibleName(), AppTranslatesText::toUpperCaseIfDefault(u"Заголовок"_s));
#endif

        WidgetAlert full(
            u"Заголовок"_s,
            {.message = u"Текст"_s, .isError = true, .buttonText = u"Повторить"_s, .secondaryButtonText = u"Отмена"_s});
#if QT_CONFIG(accessibility)
        // The message keeps its case, whereas the title and both button texts are compared after
        // toUpperCaseIfDefault.
        QCOMPARE(part(&full, u"message"_s)->accessibleName(), u"Текст"_s);
        QCOMPARE(part(&full, u"error"_s)->accessibleName(), AppTranslatesText::toString(AppTranslates::alertError));
#endif
        QCOMPARE(label(button(&full, u"button"_s)), AppTranslatesText::toUpperCaseIfDefault(u"Повторить"_s));
        QCOMPARE(label(button(&full, u"secondaryButton"_s)), AppTranslatesText::toUpperCaseIfDefault(u"Отмена"_s));
    }

    // Each way to close has its own answer: the main button gives the configured result, the close
    // icon and a tap outside give boolean true, and the second button and Escape give an invalid
    // QVariant. The string "true" and the boolean true are different values to QVariant, so mixing
    // them up fails the row.
    void resultReachesTheAwaitingTask_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<int>("onTapCalls");
        QTest::newRow("main button") << u"basic"_s << u"button"_s << QVariant(u"true"_s) << 1;
        QTest::newRow("outlined second button") << u"basic"_s << u"secondaryButton"_s << QVariant() << 0;
        QTest::newRow("filled second button") << u"classic"_s << u"secondaryButton"_s << QVariant() << 0;
        QTest::newRow("main button, modern") << u"modern"_s << u"button"_s << QVariant(u"true"_s) << 1;
        QTest::newRow("close icon") << u"modern"_s << u"close"_s << QVariant(true) << 0;
        QTest::newRow("tap outside") << u"basic"_s << u"outside"_s << QVariant(true) << 0;
        QTest::newRow("escape") << u"classic"_s << u"escape"_s << QVariant() << 0;
    }

    void resultReachesTheAwaitingTask()
    {
        QFETCH(QString, preset);
        QFETCH(QString, action);
        QFETCH(QVariant, expected);
        QFETCH(int, onTapCalls);
        AlertWindow w;
        w.usePreset(preset);
        int calls = 0;
        auto *alert = new WidgetAlert(
            u"Вопрос"_s,
            {.secondaryButtonText = u"Нет"_s, .onButtonTap = [&calls] { ++calls; }, .onButtonTapResult = u"true"_s});
        // The route has to be on the navigator as soon as show() returns, before the task is
        // awaited; the next lines read it without waiting.
        auto task = alert->show();
        ToolsNavigatorRoute *route = w.window.navigator().top();
        QVERIFY(route);
        QCOMPARE(route->name(), u"alert"_s);
        auto *dialog = WidgetGeneralDialog::of(alert);
        QVERIFY(dialog);
        // Spins the event loop until the alert is on screen, so that the tap below has a laid out
        // target.
        QTRY_VERIFY(alert->isVisible());

        // close, outside and escape are not parts of the alert, so they are handled here; other
        // action names go to button() as object names. The point {5, 5} lies in the window's
        // corner, clear of the centred frame.
        if (action == u"close"_s)
            w.window.tapOn(dialog->findChild<WidgetAppIcon *>(u"WidgetGeneralDialog_Close"_s));
        else if (action == u"outside"_s)
            w.window.tapAt({5, 5});
        else if (action == u"escape"_s)
            w.window.pressEscape();
        else
            w.window.tapOn(button(alert, action));

        // waitFor runs an event loop until the task finishes. The callback count and the depth are
        // read after it, when the tap has taken full effect.
        QCOMPARE(QCoro::waitFor(task), expected);
        QCOMPARE(calls, onTapCalls);
        QCOMPARE(w.window.navigator().depth(), 0);
    }

    void mainButtonRunsItsCallbackOnce()
    {
        // A tap that lands while the dialog is already closing (a second
        // Enter from the staff keyboard) does not call back twice.
        AlertWindow w;
        int calls = 0;
        auto *alert = new WidgetAlert(u"Вопрос"_s, {.onButtonTap = [&calls] { ++calls; }});
        auto task = alert->show();
        QTRY_VERIFY(alert->isVisible());
        // QPointer turns null when its widget is deleted. The closing alert may go away at any
        // turn of the event loop, and a raw pointer could not reveal that.
        QPointer<WidgetAppButton> main = qobject_cast<WidgetAppButton *>(button(alert, u"button"_s));
        QVERIFY(main);
        QPointer<HapticWidget> haptic = main->haptic();
        w.window.tapOn(main);
        QCoro::waitFor(task);
        QCOMPARE(calls, 1);
        // A guard on the test itself: the task has finished but the button must still be alive, or
        // the second press below would have nothing to hit.
        QVERIFY2(main, "the alert is still playing its exit");
        QTest::keyClick(main, Qt::Key_Return);
        // Proves that the second press was really taken up. Without this check, calls staying at 1
        // could simply mean that the key went nowhere.
        QVERIFY(haptic->isTapPending());
        // Waits until the pending tap has run out or its widget is gone, so that a late second
        // callback would have been counted before calls is compared again.
        QTRY_VERIFY(!haptic || !haptic->isTapPending());
        QCOMPARE(calls, 1);
        QTRY_COMPARE(w.window.navigator().depth(), 0);
    }

    // show(false) has to shut all three side exits: no close icon is built, and a tap outside and
    // Escape leave the route in place. The main button still closes it, and without an
    // onButtonTapResult the task receives an invalid QVariant.
    void nonCancelableAlertStaysOpen()
    {
        AlertWindow w;
        auto *alert = new WidgetAlert(u"Нужно ответить"_s);
        auto task = alert->show(false);
        auto *dialog = WidgetGeneralDialog::of(alert);
        QVERIFY(!dialog->findChild<QWidget *>(u"WidgetGeneralDialog_Close"_s));
        QTRY_VERIFY(alert->isVisible());

        w.window.tapAt({5, 5});
        w.window.pressEscape();
        QCOMPARE(w.window.navigator().depth(), 1);

        w.window.tapOn(button(alert, u"button"_s));
        QVERIFY(!QCoro::waitFor(task).isValid());
        QCOMPARE(w.window.navigator().depth(), 0);
    }

    // Three presets, two window sizes and three texts make 18 rows. The window width ends each row
    // name, as in "classic wrapping title 1920", which keeps the names distinct.
    void frameHoldsTheWholeAlert_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("withMessage");
        QTest::addColumn<bool>("isCancelable");
        const QString shortTitle = u"Нет связи"_s;
        const QString wrapping = u"Отвязать экран гостя от терминала ресторана «Полынь» на Щербаковской?"_s;
        for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s}) {
            for (const QSize window : {QSize(1024, 768), QSize(1920, 1080)}) {
                const QByteArray size = QByteArray::number(window.width());
                QTest::newRow(qPrintable(preset + u" short "_s + QString::fromLatin1(size)))
                    << preset << window << shortTitle << true << true;
                QTest::newRow(qPrintable(preset + u" wrapping title "_s + QString::fromLatin1(size)))
                    << preset << window << wrapping << false << false;
                QTest::newRow(qPrintable(preset + u" wrapping title and message "_s + QString::fromLatin1(size)))
                    << preset << window << wrapping << true << true;
            }
        }
    }

    void frameHoldsTheWholeAlert()
    {
        // An alert that fits the window is shown whole: no scrolling, no
        // clipped line or button.
        QFETCH(QString, preset);
        QFETCH(QSize, window);
        QFETCH(QString, title);
        QFETCH(bool, withMessage);
        QFETCH(bool, isCancelable);
        AlertWindow w;
        w.window.root.resize(window);
        w.usePreset(preset);
        // The navigator layer takes its size from the window through the event loop, so the test
        // waits for it. The scale is then set for the same size, ahead of building the alert that
        // is measured.
        QTRY_COMPARE(w.window.root.navigatorLayer()->size(), window);
        di<ServiceDisplayScale>().init(QSizeF(window), 1.0);
        // The second button is given in each row, so there is a lowest button whose bottom edge
        // can be checked against the frame.
        WidgetAlertOptions options{.secondaryButtonText = u"Отмена"_s};
        if (withMessage)
            options.message = u"Проверьте подключение к интернету и повторите попытку."_s;
        auto *alert = new WidgetAlert(title, options);
        // open() serves the tests that await no answer; the alert is only looked at.
        alert->open(isCancelable);
        auto *dialog = WidgetGeneralDialog::of(alert);
        QWidget *secondary = button(alert, u"secondaryButton"_s);
        QTRY_VERIFY(secondary->isVisible());
        // Handles events still queued after the alert became visible, such as a layout request,
        // before anything is measured.
        QCoreApplication::processEvents();
        auto *scroll = dialog->findChild<QScrollArea *>(u"WidgetGeneralDialog_scroll"_s);
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        // A maximum of 0 means the content is no taller than its viewport. A hidden bar alone
        // would not prove that, since content can overflow without one being shown.
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
        // The last button ends inside the frame, above the bottom padding.
        const QRect last = QRect(secondary->mapTo(dialog->frame(), QPoint(0, 0)), secondary->size());
        // mapTo gives the button's position in the frame's own coordinates, so it can be compared
        // with rect(), which starts at 0,0. contains() asks for the whole button, not just an
        // overlap.
        QVERIFY2(dialog->frame()->rect().contains(last),
                 qPrintable(u"button %1,%2 %3x%4 in a frame of %5x%6"_s.arg(last.x())
                                .arg(last.y())
                                .arg(last.width())
                                .arg(last.height())
                                .arg(dialog->frame()->width())
                                .arg(dialog->frame()->height())));
        // The title has all its lines.
        QWidget *titleText = part(alert, u"title"_s);
        // heightForWidth tells how tall the wrapped text must be at the width it really got. A
        // title squeezed by the layout would be shorter than that and lose a line.
        QCOMPARE(titleText->height(), titleText->heightForWidth(titleText->width()));
    }

    void closeIconStandsOutFromTheSurface_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("dark");
        for (const QString &preset : {u"basic"_s, u"classic"_s, u"modern"_s}) {
            QTest::newRow(qPrintable(preset + u" light"_s)) << preset << false;
            QTest::newRow(qPrintable(preset + u" dark"_s)) << preset << true;
        }
    }

    void closeIconStandsOutFromTheSurface()
    {
        QFETCH(QString, preset);
        QFETCH(bool, dark);
        AlertWindow w;
        w.usePreset(preset);
        // The theme is set after the preset and before the alert is built, so the icon and the
        // surface are both read under the same preset and theme.
        di<ServiceOrneloDesign>().setDesignConfigColor(dark ? ColorTheme::dark : ColorTheme::light);
        auto *alert = new WidgetAlert(u"Заголовок"_s);
        alert->open();
        auto *close = WidgetGeneralDialog::of(alert)->findChild<WidgetAppIcon *>(u"WidgetGeneralDialog_Close"_s);
        QVERIFY(close);
        QTRY_VERIFY(close->isVisible());
        const QColor icon = close->color();
        // Lightness runs from 0 to 255. Against a surface of 255 the icon has to be 194 or darker,
        // and against one of 20 it has to be 81 or lighter.
        const QColor surface = WidgetGeneralDialog::surfaceColor();
        // Far enough apart in lightness to be seen, not just different.
        QVERIFY2(std::abs(icon.lightness() - surface.lightness()) > 60,
                 qPrintable(icon.name() + u" on "_s + surface.name()));
    }

    void frameSitsCentredOnTheSurfaceColour()
    {
        AlertWindow w;
        auto *alert = new WidgetAlert(u"Заголовок"_s, {.message = u"Сообщение"_s});
        alert->open();
        auto *dialog = WidgetGeneralDialog::of(alert);
        QWidget *frame = dialog->frame();
        QTRY_VERIFY(frame->isVisible());
        // geometry() is relative to the frame's parent, so this also relies on that parent
        // starting at the root's top-left corner.
        QCOMPARE(frame->geometry().center(), w.window.root.rect().center());
        QVERIFY(frame->width() >= qRound(NumExtensions::f(300)));
        QCOMPARE(w.window.navigator().top()->barrierColor(), WidgetGeneralDialog::veilColor());
        // 102 of 255 is an opacity of 0.4. The classic preset has a denser veil, checked in
        // presetDecidesTheHeadOrderAndTheSecondButton.
        QCOMPARE(WidgetGeneralDialog::veilColor().alpha(), 102);
    }

    // The error label stands centred under (basic) or over the title like
    // in the other presets, not stranded at the column's start; a title of a
    // whole sentence wraps at a measure instead of stretching the alert.
    void errorHeadIsCentredAndLongTitlesWrap_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::newRow("basic") << u"basic"_s;
        QTest::newRow("classic") << u"classic"_s;
        QTest::newRow("modern") << u"modern"_s;
    }

    void errorHeadIsCentredAndLongTitlesWrap()
    {
        QFETCH(QString, preset);
        AlertWindow w;
        w.usePreset(preset);
        const QString sentence = u"Не удалось подключиться к терминалу: сервер платформы не ответил за отведённое "
                                 u"время, а повторная попытка тоже завершилась ошибкой"_s;
        auto *alert = new WidgetAlert(sentence, {.message = u"Код ошибки: 504."_s, .isError = true});
        alert->open();
        QWidget *error = part(alert, u"error"_s);
        QWidget *title = part(alert, u"title"_s);
        QTRY_VERIFY(error->isVisible());
        // The painted text is measured and not the widget's box: a label as wide as the alert is
        // centred as a box even when its text sits at the left.
        const auto [left, right] = inkColumns(error);
        QVERIFY(right > left);
        // For ink from 150 to 249 in a label at x 0 the centre is 199; in an alert 400 wide the
        // middle is 200. The tolerance below absorbs such rounding and the uneven space around
        // letters.
        const int errorCentre = error->mapTo(alert, QPoint((left + right) / 2, 0)).x();
        QVERIFY2(std::abs(errorCentre - alert->width() / 2) <= qRound(NumExtensions::w(4)),
                 qPrintable(u"label centre %1, alert %2"_s.arg(errorCentre).arg(alert->width())));

        QVERIFY(title->width() <= qRound(NumExtensions::f(460)));
        // The two checks belong together: the width limit alone would accept one cut-off line, so
        // the height has to show room for at least two.
        QVERIFY2(title->height() >= 2 * QFontMetrics(title->font()).height(),
                 qPrintable(u"title %1 high"_s.arg(title->height())));
        QVERIFY(WidgetGeneralDialog::of(alert)->frame()->width() < w.window.root.width() * 3 / 4);
    }

    void presetDecidesTheHeadOrderAndTheSecondButton()
    {
        AlertWindow w;
        auto *alert = new WidgetAlert(u"Заголовок"_s, {.isError = true, .secondaryButtonText = u"Нет"_s});
        alert->open();
        QWidget *title = part(alert, u"title"_s);
        QWidget *error = part(alert, u"error"_s);
        QWidget *main = button(alert, u"button"_s);
        QTRY_VERIFY(title->isVisible());
        // Basic: the title first, the error label under it; an outlined
        // second button in the basic ink.
        QTRY_VERIFY(title->y() < error->y());
        auto *outlined = qobject_cast<WidgetAppButtonSecondary *>(button(alert, u"secondaryButton"_s));
        QVERIFY(outlined);
        // configSwitch takes one argument per preset, in the order basic, classic, modern. The
        // presets not expected here get an invalid colour, so the comparison fails if the wrong
        // one is active.
        const QColor ink = configSwitch([](const DesignConfigBasic &c) { return c.color101010; }, QColor(), QColor());
        QCOMPARE(outlined->borderColor(), ink);
        QCOMPARE(outlined->textColor(), ink);
        QCOMPARE(outlined->height(), qRound(NumExtensions::h(50)));

        // Switches the preset under an open alert. The pointers taken above are kept, to tell
        // widgets that were reused from ones created anew.
        w.usePreset(u"classic"_s);
        // Rebuilt in place: the same texts, main button and outlined second
        // button, re-read; the second button stays visibly secondary.
        QCOMPARE(part(alert, u"title"_s), title);
        QCOMPARE(button(alert, u"button"_s), main);
        QTRY_VERIFY(error->y() < title->y());
        QCOMPARE(qobject_cast<WidgetAppButtonSecondary *>(button(alert, u"secondaryButton"_s)), outlined);
        QTRY_VERIFY(outlined->isVisible());
        // The main button is the single filled one, so the switch has neither added a filled twin
        // of the second button nor left a stale copy behind.
        QCOMPARE(alert->findChildren<WidgetAppButton *>().size(), 1);
        QVERIFY(outlined->y() > main->y());
        const QColor classicInk = configSwitch(
            QColor(), [](const DesignConfigClassic &c) { return c.colorBasicD8D8D8; }, QColor());
        QCOMPARE(outlined->borderColor(), classicInk);
        QVERIFY(OrderStyle::contrast(outlined->borderColor(), WidgetGeneralDialog::surfaceColor()) >= 4.5);
        QCOMPARE(title->palette().color(QPalette::WindowText),
                 configSwitch(
                     QColor(), [](const DesignConfigClassic &c) { return c.colorBasicD8D8D8; }, QColor()));
        // The route was pushed under basic with a veil alpha of 102. It must now report the
        // classic colour with 204, an opacity of 0.8, without being opened again.
        QCOMPARE(w.window.navigator().top()->barrierColor(), WidgetGeneralDialog::veilColor());
        QCOMPARE(WidgetGeneralDialog::veilColor().alpha(), 204);
    }
};

// Supplies main() with a Qt application. The include after it is needed because a Q_OBJECT class
// defined in a .cpp file has its generated code compiled in from there.
QTEST_MAIN(TestWidgetAlert)
#include "test_widget_alert.moc"
