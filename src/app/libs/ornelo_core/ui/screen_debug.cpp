#include "app/libs/ornelo_core/ui/screen_debug.h"

#include "app/app.h"

#include "app/libs/ornelo_core/services/service_ornelo_build_config.h"
#include "app/libs/ornelo_core/services/service_ornelo_debug.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_auth.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_flushbar.h"
#include "support/tools/tools_navigator.h"
#include "support/tools/tools_progress_indicator.h"
#include "support/utils/utils_async.h"
#include "views/debug/debug_ui.h"
#include "views/debug/screen_debug_open.h"
#include "views/debug/widget_debug_figma.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QTimer>

#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// A function-local static, shared by all ScreenDebug instances and outliving them; while it is
// empty, App::restart() is used instead.
std::function<void()> &restartHook()
{
    static std::function<void()> hook;
    return hook;
}

const QString kText = u"color: white; font-family: Roboto; font-size: 16px;"_s;

// The results double as button names in rebuild(): items() marks a button by comparing strings, so
// "light" and "dark" must stay equal to the names listed there.
QString themeName(const std::optional<ColorTheme> &theme)
{
    if (!theme)
        return u"null"_s;
    return *theme == ColorTheme::dark ? u"dark"_s : u"light"_s;
}
} // namespace

ScreenDebug::ScreenDebug(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"ScreenDebug"_s);
    DebugUi::paintBlack(this, QColor(0x30, 0x30, 0x30));
    ServiceOrneloDebug &debug = di<ServiceOrneloDebug>();
    m_urlText = debug.getDebugUrl();
    m_secretText = debug.getDebugSecret();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(u"QScrollArea { background: #303030; }"_s);
    column->addWidget(scroll);
    m_content = new QWidget;
    DebugUi::paintBlack(m_content, QColor(0x30, 0x30, 0x30));
    scroll->setWidget(m_content);
    // rebuild() takes this layout from m_content and casts it to QVBoxLayout, so it has to exist
    // before the first call and be of that type.
    new QVBoxLayout(m_content);
    rebuild();
}

void ScreenDebug::setRestartHook(std::function<void()> hook)
{
    restartHook() = std::move(hook);
}

// The box joins the end of the content layout at once, so sections appear in the order of the
// calls; the caller fills `body` afterwards.
QWidget *ScreenDebug::section(const QString &title, QVBoxLayout **body)
{
    auto *box = new QWidget(m_content);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(16, 8, 16, 8);
    auto *label = new QLabel(title, box);
    label->setStyleSheet(u"QLabel { color: white; font-family: Roboto; font-size: 20px; font-weight: 600; }"_s);
    auto *divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(u"color: rgba(255,255,255,80);"_s);
    auto *inner = new QWidget(box);
    inner->setObjectName(u"ScreenDebug_sectionBody"_s);
    // The rule names this one object: without the selector the background and the rounding would
    // pass to the widgets placed inside as well.
    inner->setStyleSheet(u"#ScreenDebug_sectionBody { background: rgba(255,255,255,15); border-radius: 6px; }"_s);
    *body = new QVBoxLayout(inner);
    layout->addWidget(label);
    layout->addWidget(divider);
    layout->addWidget(inner);
    m_content->layout()->addWidget(box);
    return box;
}

QWidget *ScreenDebug::items(const QStringList &names, const QString &marked, std::function<void(const QString &)> onTap)
{
    auto *row = new QWidget(m_content);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const QString &name : names) {
        auto *b = new QPushButton(name, row);
        b->setObjectName(u"ScreenDebug_item_"_s + name);
        b->setCursor(Qt::PointingHandCursor);
        const bool on = name == marked;
        b->setProperty("marked", on);
        b->setStyleSheet(
            u"QPushButton { %1 background: %2; border: 1px solid rgba(255,255,255,80);"
            " border-radius: 4px; padding: 6px 14px; }"_s.arg(kText, on ? u"#E74C3C"_s : u"transparent"_s));
        // The rebuild deletes the button: act after its click.
        connect(b, &QPushButton::clicked, this, [this, name, onTap] {
            // The captures are copies, so they stay valid without the button, and `this` as
            // context drops the call if the screen is gone first. rebuild() follows onTap so that
            // the highlight moves to the new choice.
            QTimer::singleShot(0, this, [this, name, onTap] {
                onTap(name);
                rebuild();
            });
        });
        layout->addWidget(b);
    }
    layout->addStretch(1);
    return row;
}

// The state is set here, before the caller connects to toggled, so showing the present value does
// not trigger the handler that would write it back.
QCheckBox *ScreenDebug::switchRow(const QString &text, bool on)
{
    auto *box = new QCheckBox(text, m_content);
    box->setChecked(on);
    box->setStyleSheet(DebugUi::switchStyle());
    return box;
}

QLineEdit *ScreenDebug::field(const QString &label, QWidget *parent)
{
    auto *f = new QLineEdit(parent);
    f->setPlaceholderText(label);
    f->setStyleSheet(u"QLineEdit { %1 background: transparent; border: 1px solid rgba(255,255,255,120);"
                     " border-radius: 4px; padding: 6px; }"_s.arg(kText));
    return f;
}

void ScreenDebug::rebuild()
{
    // Keep what is typed across a rebuild.
    if (m_url)
        m_urlText = m_url->toPlainText();
    if (m_secret)
        m_secretText = m_secret->text();
    // These three are created only under conditions further down. Cleared here, they read as null
    // when the default configuration is on, and not as widgets awaiting deletion.
    m_url = nullptr;
    m_secret = nullptr;
    m_builtIn = nullptr;
    QLayout *layout = m_content->layout();
    // takeAt() hands over the item, hence the delete; the stretch at the end has no widget.
    // Widgets go through deleteLater(), so a call from a button's own click, as in
    // useBuiltInConfig(), does not destroy the sender during its signal.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    ServiceOrneloDebug &debug = di<ServiceOrneloDebug>();
    ServiceOrneloDesign &design = di<ServiceOrneloDesign>();

    // 1, 2
    auto *top = new QWidget(m_content);
    auto *topRow = new QHBoxLayout(top);
    auto *back = DebugUi::roundButton(u"←"_s, top);
    back->setObjectName(u"ScreenDebug_back"_s);
    connect(back, &QPushButton::clicked, this, [] { di<ToolsNavigator>().pop(); });
    auto *logs = new QPushButton(u"Логи"_s, top);
    logs->setObjectName(u"ScreenDebug_logs"_s);
    logs->setStyleSheet(u"QPushButton { %1 background: #E74C3C; border-radius: 6px; padding: 8px 24px; }"_s.arg(kText));
    connect(logs, &QPushButton::clicked, this, [] { ScreenDebugOpen::openLogs(); });
    topRow->addWidget(back);
    topRow->addWidget(logs);
    topRow->addStretch(1);
    layout->addWidget(top);

    // 3
    QVBoxLayout *config = nullptr;
    section(u"Конфиг"_s, &config);
    auto *preset = new QLabel(u"Current preset: "_s + design.designConfig().preset.value_or(u"null"_s), m_content);
    preset->setStyleSheet(u"QLabel { %1 }"_s.arg(kText));
    config->addWidget(preset);
    // "Default" means no override and is passed as nullopt. The other names go to the service as
    // written, so changing a caption here changes the value that is set.
    config->addWidget(items({u"Default"_s, u"basic"_s, u"classic"_s, u"modern"_s},
                            design.presetOverride().value_or(u"Default"_s), [](const QString &name) {
                                di<ServiceOrneloDesign>().setDesignConfigType(
                                    name == u"Default"_s ? std::nullopt : std::optional<QString>(name));
                            }));
    auto *theme = new QLabel(u"Current theme: "_s + themeName(design.designConfig().colorTheme), m_content);
    theme->setStyleSheet(u"QLabel { %1 }"_s.arg(kText));
    config->addWidget(theme);
    // An absent override is tested first because themeName() would turn it into "null", which
    // matches none of the buttons, and "Default" would not be marked.
    const auto themeOverride = design.colorThemeOverride();
    config->addWidget(items({u"Default"_s, u"light"_s, u"dark"_s},
                            themeOverride ? themeName(themeOverride) : u"Default"_s, [](const QString &name) {
                                std::optional<ColorTheme> t;
                                if (name == u"light"_s)
                                    t = ColorTheme::light;
                                else if (name == u"dark"_s)
                                    t = ColorTheme::dark;
                                di<ServiceOrneloDesign>().setDesignConfigColor(t);
                            }));
    const bool useDefault = debug.isUseDefaultConfig();
    auto *defaults = switchRow(u"Использовать стандартный конфиг"_s, useDefault);
    defaults->setObjectName(u"ScreenDebug_useDefault"_s);
    // The flag is written before the design service and the event's listeners are told, so they
    // can already read the new choice. The rebuild is queued because it removes the switch whose
    // signal is being handled.
    connect(defaults, &QCheckBox::toggled, this, [this](bool on) {
        di<ServiceOrneloDebug>().setUseDefaultConfig(on);
        di<ServiceOrneloDesign>().onBuildConfigUpdate();
        di<ToolsEventBus>().post(EventDesignUpdate{});
        QMetaObject::invokeMethod(this, &ScreenDebug::rebuild, Qt::QueuedConnection);
    });
    config->addWidget(defaults);
    // While these fields are absent, the typed address and secret stay in m_urlText and
    // m_secretText and come back when the switch is turned off.
    if (!useDefault) {
        m_url = new QPlainTextEdit(m_content);
        m_url->setObjectName(u"ScreenDebug_url"_s);
        m_url->setPlaceholderText(u"Url"_s);
        m_url->setPlainText(m_urlText);
        m_url->setStyleSheet(u"QPlainTextEdit { %1 background: transparent; border: 1px solid rgba(255,255,255,120);"
                             " border-radius: 4px; }"_s.arg(kText));
        // One to five lines, as many as the address takes.
        const auto fit = [edit = m_url] {
            // For a plain text edit the document height is counted in lines, not pixels. With a
            // line spacing of 20, three lines give 3 * 20 + 16 = 76 pixels; eight are cut to five
            // and give 116.
            const int lines = std::clamp(static_cast<int>(edit->document()->size().height()), 1, 5);
            edit->setFixedHeight(lines * edit->fontMetrics().lineSpacing() + 16);
        };
        connect(m_url->document(), &QTextDocument::contentsChanged, m_url, fit);
        fit();
        config->addWidget(m_url);
        m_secret = field(u"Secret"_s, m_content);
        m_secret->setObjectName(u"ScreenDebug_secret"_s);
        m_secret->setEchoMode(QLineEdit::Password);
        m_secret->setText(m_secretText);
        config->addWidget(m_secret);
        auto *load = DebugUi::roundButton(u"Загрузить конфиг"_s, m_content);
        load->setObjectName(u"ScreenDebug_load"_s);
        connect(load, &QPushButton::clicked, this, [this] { runDetached(loadConfig()); });
        config->addWidget(load, 0, Qt::AlignLeft);
        // Offered only in dev mode and when the shipped file opens; nothing is read from it here,
        // the opening is just the test. `shipped` closes it on leaving the block.
        if (ServiceOrneloBuildConfig::isDevMode()) {
            QFile shipped(di<ServiceOrneloBuildConfig>().assetPath());
            if (shipped.open(QIODevice::ReadOnly)) {
                m_builtIn = DebugUi::roundButton(u"Использовать встроенный конфиг"_s, m_content);
                m_builtIn->setObjectName(u"ScreenDebug_builtIn"_s);
                connect(m_builtIn, &QPushButton::clicked, this, &ScreenDebug::useBuiltInConfig);
                config->addWidget(m_builtIn, 0, Qt::AlignLeft);
            }
        }
    }

    // 4
    QVBoxLayout *figma = nullptr;
    section(u"Figma"_s, &figma);
    figma->addWidget(new WidgetDebugFigma(m_content));

    // 5
    QVBoxLayout *slow = nullptr;
    section(u"Замедление запросов"_s, &slow);
    auto *slowSwitch = switchRow(u"Замедлять запросы"_s, debug.isSlowRequests());
    slowSwitch->setObjectName(u"ScreenDebug_slow"_s);
    connect(slowSwitch, &QCheckBox::toggled, this, [](bool on) { di<ServiceOrneloDebug>().setSlowRequests(on); });
    slow->addWidget(slowSwitch);
    m_slowUrl = field(u"url или его часть"_s, m_content);
    m_slowUrl->setObjectName(u"ScreenDebug_slowUrl"_s);
    m_slowUrl->setText(debug.getSlowRequestsUrl());
    // textEdited reports typing, not setText(), so filling the field does not write back to the
    // service. No rebuild follows, as it would take away the field being typed in.
    connect(m_slowUrl, &QLineEdit::textEdited, this,
            [](const QString &text) { di<ServiceOrneloDebug>().setSlowRequestsUrl(text); });
    slow->addWidget(m_slowUrl);
    m_slowMs = field(u"Миллисекунды (1сек = 1000мс)"_s, m_content);
    m_slowMs->setObjectName(u"ScreenDebug_slowMs"_s);
    m_slowMs->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_slowMs->setText(debug.getSlowRequestsMs());
    connect(m_slowMs, &QLineEdit::textEdited, this,
            [](const QString &text) { di<ServiceOrneloDebug>().setSlowRequestsMs(text); });
    slow->addWidget(m_slowMs);

    // 6
    QVBoxLayout *misc = nullptr;
    section(u"Разное"_s, &misc);
    m_logFile = switchRow(u"Сохранять логи в файл"_s, debug.isSavedLogsInFile());
    m_logFile->setObjectName(u"ScreenDebug_logFile"_s);
    connect(m_logFile, &QCheckBox::toggled, this, [this](bool) {
        runDetached(di<ServiceOrneloDebug>().switchSavedLogsInFile());
        QMetaObject::invokeMethod(this, &ScreenDebug::rebuild, Qt::QueuedConnection);
    });
    misc->addWidget(m_logFile);
    auto *reset = DebugUi::roundButton(u"Сбросить"_s, m_content);
    reset->setObjectName(u"ScreenDebug_reset"_s);
    connect(reset, &QPushButton::clicked, this, [] { di<ServiceAuth>().clearApp(); });
    misc->addWidget(reset, 0, Qt::AlignLeft);
    static_cast<QVBoxLayout *>(layout)->addStretch(1);
}

QCoro::Task<void> ScreenDebug::loadConfig()
{
    if (m_loading || !m_url || !m_secret)
        co_return;
    const QString url = m_url->toPlainText().trimmed();
    const QString secret = m_secret->text();
    QPointer<ScreenDebug> self(this);
    m_loading = true;
    ToolsProgressIndicator &progress = di<ToolsProgressIndicator>();
    const auto key = progress.show(false);
    std::optional<QString> failure;
    try {
        // Fetched over HTTPS and checked whole before anything of it is used:
        // its design must build too, or nothing of it is kept.
        BuildConfig config = co_await di<ServiceOrneloBuildConfig>().fetchFromBackEnd(secret, url);
        di<ServiceOrneloDesign>().checkBuildConfig(config);
        co_await progress.hide(key);
        ServiceOrneloBuildConfig::setDebugUrl(url);
        ServiceOrneloBuildConfig::setDebugSecret(secret);
        ServiceOrneloBuildConfig::setDevMode(true);
        di<ServiceOrneloDebug>().setDebugUrlAndSecret(url, secret);
        di<ServiceOrneloBuildConfig>().setBuildConfig(std::move(config));
        di<ToolsEventBus>().post(EventDesignUpdate{});
        if (self) {
            self->m_loading = false;
            self->m_urlText = url;
            self->m_secretText = secret;
            self->rebuild();
        }
        di<ToolsFlushbar>().showMessage(u"Конфиг обновлен"_s);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure)
        co_return;
    if (progress.contains(key))
        co_await progress.hide(key);
    if (self)
        self->m_loading = false;
    logE(u"Failed update build config"_s, *failure);
    di<ToolsFlushbar>().showError(u"Не удалось обновить build config. Ошибка в логах"_s);
}

void ScreenDebug::useBuiltInConfig()
{
    ServiceOrneloBuildConfig::restoreBuiltInDebugValues();
    di<ServiceOrneloDebug>().removeDebugUrlAndSecret();
    // Strings and fields are both cleared: rebuild() first copies the fields' text into the
    // strings, so an uncleared field would bring the old address back.
    m_urlText.clear();
    m_secretText.clear();
    if (m_url)
        m_url->clear();
    if (m_secret)
        m_secret->clear();
    ServiceOrneloBuildConfig::setDevMode(false);
    rebuild();
    logI(u"Back to the shipped configuration: the display starts again"_s);
    // An installed hook replaces App::restart() and does not precede it: one of the two runs, not
    // both.
    if (restartHook()) {
        restartHook()();
        return;
    }
    App::restart();
}
