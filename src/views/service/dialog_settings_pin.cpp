#include "views/service/dialog_settings_pin.h"

#include "app/app_translates.h"
#include "app/libs/ornelo_core/models/design_preset.h"
#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/services/service_terminals.h"
#include "configs/app_settings.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_event_bus.h"
#include "support/tools/tools_navigator.h"
#include "views/service/service_dialog_style.h"
#include "views/service/staff_guard.h"
#include "views/widgets/designed/widget_app_button.h"
#include "views/widgets/designed/widget_extensions.h"
#include "views/widgets/widget_design_text.h"
#include "views/widgets/widget_digit_keypad.h"
#include "views/widgets/widget_general_dialog.h"

#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The route's result is this string rather than a bool, so that show() can tell a right PIN from
// the plain true of a tap outside.
const QString kConfirmed = u"true"_s;
constexpr int kCellHeight = 44;
constexpr int kSegmentGap = 8;
constexpr int kSegmentThickness = 2;
constexpr int kRefocusAfterTapMs = 1;
constexpr int kRefocusAfterResumeMs = 10;
constexpr int kKeySpacing = 8;
// Only paces the redraw. Each tick asks StaffGuard again for the time left, so a late tick does
// not make the countdown drift.
constexpr std::chrono::milliseconds kLockTick{1000};

// The mask's only placeholder, # for one ASCII digit, the same set isUsablePin() accepts.
MaskTextInputFormatter::Filter digitFilter()
{
    return {{u'#', QRegularExpression(u"^[0-9]$"_s)}};
}

QString pinMask()
{
    return QString(DialogSettingsPin::kPinLength, u'#');
}

} // namespace

// One cell per digit of the PIN: a dot when that digit was typed, and under
// each cell a segment that tells filled, next and empty apart.
class DialogSettingsPinCells final : public QWidget
{
public:
    explicit DialogSettingsPinCells(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"DialogSettingsPin_cells"_s);
        setFixedHeight(kCellHeight + kSegmentThickness);
    }

    // Takes the number of digits, not the digits, so the PIN itself never reaches the painting
    // code.
    void set(int count, int filled, const QFont &font, const QColor &dot, const QColor &done, const QColor &next,
             const QColor &empty)
    {
        m_count = count;
        m_filled = filled;
        m_font = font;
        m_dot = dot;
        m_done = done;
        m_next = next;
        m_empty = empty;
        update();
    }

    int filled() const { return m_filled; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Also keeps the width calculation below from dividing by zero.
        if (m_count <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The gaps lie only between cells. Four cells in a width of 150 are (150 - 3 * 8) / 4 =
        // 31.5 wide and start at 0, 39.5, 79 and 118.5, so the last one ends exactly at 150.
        const double cell = (width() - double(kSegmentGap) * (m_count - 1)) / m_count;
        painter.setFont(m_font);
        for (int n = 0; n < m_count; ++n) {
            const QRectF box(n * (cell + kSegmentGap), 0, cell, kCellHeight);
            if (n < m_filled) {
                painter.setPen(m_dot);
                painter.drawText(box, Qt::AlignCenter, u"•"_s);
            }
            // With two of four digits typed, segments 0 and 1 are done, 2 is next and 3 is empty.
            // Once all are typed no cell is next.
            const QColor segment = n < m_filled ? m_done : (n == m_filled ? m_next : m_empty);
            painter.fillRect(QRectF(box.left(), kCellHeight, cell, kSegmentThickness), segment);
        }
    }

private:
    int m_count = 0;
    int m_filled = 0;
    QFont m_font;
    QColor m_dot;
    QColor m_done;
    QColor m_next;
    QColor m_empty;
};

// The formatter is borrowed from the dialog, which also calls wipe() while both still exist.
DialogSettingsPinInput::DialogSettingsPinInput(MaskTextInputFormatter *formatter, QWidget *parent)
    : QLineEdit(parent), m_formatter(formatter)
{
    setObjectName(u"code_input"_s);
    setEchoMode(QLineEdit::Password);
    setFrame(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    remember();
    connect(this, &QLineEdit::textEdited, this, &DialogSettingsPinInput::onTextEdited);
    // The mask compares an edit with the value before it, so cursor moves between edits have to be
    // recorded too.
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] { remember(); });
    connect(this, &QLineEdit::selectionChanged, this, [this] {
        // Nothing to select in a PIN; a selection would only let an edit
        // replace digits the staff cannot see.
        if (hasSelectedText())
            deselect();
        remember();
    });
}

// Emits no pinEdited, so the cells keep their dots until the next rebuild(). Both callers that
// wipe an open dialog do so as it closes.
void DialogSettingsPinInput::wipe()
{
    // setText can move the cursor and so call remember(); the flag holds that back until the mask
    // is cleared as well.
    m_applying = true;
    // setText also drops the undo history, which held the digits.
    setText(QString());
    m_applying = false;
    m_formatter->clear();
    remember();
}

// The dots keep the length of the real text, so cursor positions an input method receives still
// fit: four digits become four dots. Other queries pass through unchanged.
QVariant DialogSettingsPinInput::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImSurroundingText:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
    case Qt::ImCurrentSelection: {
        const QVariant value = QLineEdit::inputMethodQuery(query);
        return QString(value.toString().size(), u'•');
    }
    default:
        return QLineEdit::inputMethodQuery(query);
    }
}

void DialogSettingsPinInput::paintEvent(QPaintEvent *)
{
    // Fully transparent: the dialog draws the dots.
}

void DialogSettingsPinInput::remember()
{
    if (m_applying)
        return;
    m_last = TextEditingValue::collapsed(text(), cursorPosition());
}

// Qt has already changed the text when this runs. The mask gets the value before and after the
// edit, and its answer replaces what Qt put in.
void DialogSettingsPinInput::onTextEdited(const QString &text)
{
    if (m_applying)
        return;
    const TextEditingValue edited = TextEditingValue::collapsed(text, cursorPosition());
    const TextEditingValue shaped = m_formatter->formatEditUpdate(m_last, edited);
    // Writing the shaped text back fires the cursor signal; without the flag remember() would
    // store a half-applied value as the base of the next edit.
    m_applying = true;
    if (shaped.text != this->text())
        setText(shaped.text);
    // Has to follow setText, which moves the cursor to the end.
    setCursorPosition(shaped.selectionExtent);
    m_applying = false;
    // Stored by hand, since remember() was held back above. The signal comes last so that
    // listeners read the shaped text.
    m_last = shaped;
    Q_EMIT pinEdited();
}

DialogSettingsPin::DialogSettingsPin(QWidget *parent) : QWidget(parent), m_formatter(pinMask(), digitFilter())
{
    setObjectName(u"DialogSettingsPin"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    m_title = new WidgetDesignText(u"DialogSettingsPin_title"_s, WidgetDesignText::LineHeight::Uncut, this);
    m_title->setMaxLines(kTitleMaxLines);

    m_codeArea = new QWidget(this);
    m_codeArea->setObjectName(u"DialogSettingsPin_code"_s);
    m_codeArea->installEventFilter(this);
    auto *codeLayout = new QVBoxLayout(m_codeArea);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(4);
    m_error = new WidgetDesignText(u"DialogSettingsPin_error"_s, WidgetDesignText::LineHeight::Uncut, m_codeArea);
    m_error->setAlignment(Qt::AlignRight);
    m_cells = new DialogSettingsPinCells(m_codeArea);
    m_cells->setAttribute(Qt::WA_TransparentForMouseEvents);
    codeLayout->addWidget(m_error);
    codeLayout->addWidget(m_cells);

    m_keypad = new WidgetDigitKeypad(kKeyHeight, this);
    m_keypad->setSpacing(kKeySpacing);
    m_keypad->setFixedWidth(kKeypadWidth);

    m_button = new WidgetAppButton(
        AppTranslatesText::toString(AppTranslates::settingsPinAction), kButtonHeight, [this] { return _onAcceptTap(); },
        this);
    m_button->setObjectName(u"DialogSettingsPin_button"_s);

    layout->addWidget(m_title);
    layout->addSpacing(24);
    layout->addWidget(m_codeArea, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    layout->addWidget(m_keypad, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    layout->addWidget(m_button);

    m_lockTimer = new QTimer(this);
    m_lockTimer->setObjectName(u"DialogSettingsPin_lockTimer"_s);
    m_lockTimer->setInterval(kLockTick);
    connect(m_lockTimer, &QTimer::timeout, this, &DialogSettingsPin::rebuild);

    // Above the card's content, where the code area lies.
    m_input = new DialogSettingsPinInput(&m_formatter, this);
    connect(m_input, &DialogSettingsPinInput::pinEdited, this, &DialogSettingsPin::onPinEdited);
    connect(m_input, &QLineEdit::returnPressed, m_button, &WidgetAppButton::tap);
    setFocusProxy(m_input);
    m_keypad->setTarget(m_input);

    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &DialogSettingsPin::onApplicationStateChanged);

    rebuild();
}

DialogSettingsPin::~DialogSettingsPin()
{
    // The input is a child widget and is deleted only after this body, so it and the mask are both
    // still alive here.
    m_input->wipe();
}

QCoro::Task<bool> DialogSettingsPin::show()
{
    const QVariant answer = co_await ToolsNavigator::waitFor(open());
    // A tap outside closes with true (not the text): that opens nothing.
    co_return answer.typeId() == QMetaType::QString &&answer.toString() == kConfirmed;
}

ToolsNavigatorRoute *DialogSettingsPin::open()
{
    ToolsNavigatorRoute *route = WidgetGeneralDialog::open(
        [](QWidget *parent) -> QWidget * { return new DialogSettingsPin(parent); }, u"settings_pin"_s, true);
    if (!route)
        return nullptr;
    StaffGuard::closeWhenIdle(route);
    // However the dialog closes, the digits go with it at once, not when the
    // page is deleted after its exit animation.
    if (auto *page = qobject_cast<WidgetGeneralDialog *>(route->content())) {
        QPointer<DialogSettingsPin> dialog = qobject_cast<DialogSettingsPin *>(page->content());
        // Staff type at once: the input takes the focus the navigator gave
        // the new route.
        if (dialog)
            dialog->m_input->setFocus();
        // The guarded pointer covers a route that finishes after its page was deleted.
        QObject::connect(route, &ToolsNavigatorRoute::finished, route, [dialog](const QVariant &) {
            if (dialog)
                dialog->m_input->wipe();
        });
    }
    return route;
}

bool DialogSettingsPin::isUsablePin(const QString &pin)
{
    if (pin.size() != kPinLength)
        return false;
    return std::all_of(pin.cbegin(), pin.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::optional<QString> DialogSettingsPin::expectedPin()
{
    ServiceLocator &locator = ServiceLocator::instance();
    std::optional<TerminalConfigData> data;
    QString pin = AppSettings::instance().defaultSettingsPin();
    if (locator.isRegistered<ServiceTerminals>()) {
        const ServiceTerminals &terminals = locator.get<ServiceTerminals>();
        data = terminals.configData();
        pin = terminals.getSettingsPin();
    }
    if (isUsablePin(pin))
        return pin;
    // Never the default in place of a PIN the terminal sent: whoever knows
    // the default would reach the unpairing. Logged without the value.
    if (data && data->hasSettingsPin())
        logE(u"The terminal's settings PIN is not 4 digits: the settings stay shut until the terminal sends one"_s);
    else
        logE(u"The default settings PIN (setting defaultSettingsPin) is not 4 digits: the settings stay shut"_s);
    return std::nullopt;
}

int DialogSettingsPin::shownDots() const
{
    return m_cells->filled();
}

void DialogSettingsPin::rebuild()
{
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->setContentsMargins(32, 48, 32, 32);
    setMinimumWidth(kMinWidth);

    m_title->set(AppTranslatesText::toUpperCaseIfDefault(AppTranslates::settingsPinTitle),
                 ServiceDialogStyle::titleStyle(), ServiceDialogStyle::titleColor(), ServiceDialogStyle::titleWeight());

    const int digits = m_formatter.maskLength();
    m_codeArea->setFixedWidth(kCodeWidth);

    const TextStyle errorStyle = ServiceDialogStyle::errorStyle();
    m_error->set(m_errorText, errorStyle, ServiceDialogStyle::errorColor());
    // Keeps its line while empty: the cells do not jump when it comes.
    m_error->setFixedHeight(qCeil(DesignedDetail::paintedLineHeight(errorStyle, textStyleFont(errorStyle))));

    const QColor ink = ServiceDialogStyle::textColor();
    const QColor next = configSwitch(&DesignConfigBasic::colorGeneralFF1E1E, &DesignConfigClassic::colorGeneralD1B155,
                                     &DesignConfigModern::colorSecondaryFFDC60);
    const QColor empty = m_errorText.isEmpty() ? ServiceDialogStyle::lineColor() : ServiceDialogStyle::errorColor();
    QFont dotFont = textStyleFont(ServiceDialogStyle::titleStyle());
    m_cells->set(digits, int(m_input->text().size()), dotFont, ink, ink, next, empty);

    m_keypad->setColors(ServiceDialogStyle::lineColor(), ink);
    m_keypad->setKeyHeight(kKeyHeight);

    m_button->setButtonHeight(kButtonHeight);
    applyLock();
    m_button->rebuild();
    updateGeometry();
    placeInput();
}

// Rounds up, so a lock with 200 ms left shows "0:01" and not "0:00". 90 seconds give "1:30", 5
// seconds "0:05".
QString DialogSettingsPin::countdownText(std::chrono::milliseconds remaining)
{
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(remaining).count();
    return u"%1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void DialogSettingsPin::applyLock()
{
    const std::chrono::milliseconds remaining = StaffGuard::instance().lockRemaining();
    const bool locked = remaining > std::chrono::milliseconds::zero();
    // True only on the pass where the lock ends, so focus is handed back once and not on each
    // rebuild.
    const bool unlocked = m_locked && !locked;
    m_locked = locked;
    // Read-only refuses typed and pasted digits alike; the keypad and the
    // button go grey.
    m_input->setReadOnly(locked);
    m_keypad->setEnabled(!locked);
    m_button->setEnabled(!locked);
    m_button->setText(locked ? countdownText(remaining)
                             : AppTranslatesText::toString(AppTranslates::settingsPinAction));
    // Every tick and edit comes through here; starting a running timer again would restart its
    // interval.
    if (locked && !m_lockTimer->isActive())
        m_lockTimer->start();
    else if (!locked)
        m_lockTimer->stop();
    if (unlocked && isVisible())
        m_input->setFocus(Qt::OtherFocusReason);
}

void DialogSettingsPin::onPinEdited()
{
    // Cleared before rebuild(), which takes both the error line and the colour of the empty
    // segments from it.
    m_errorText.clear();
    rebuild();
}

QCoro::Task<void> DialogSettingsPin::_onAcceptTap()
{
    StaffGuard &guard = StaffGuard::instance();
    if (guard.isLocked()) {
        rebuild();
        co_return;
    }
    const QString entered = m_input->text();
    const std::optional<QString> pin = expectedPin();
    if (pin && entered.size() == kPinLength && entered == *pin) {
        guard.onRightPin();
        m_input->wipe();
        if (WidgetGeneralDialog *dialog = WidgetGeneralDialog::of(this))
            dialog->pop(kConfirmed);
        co_return;
    }
    guard.onWrongPin();
    m_errorText = AppTranslatesText::toString(AppTranslates::settingsPinErrorCode);
    rebuild();
    // The tap moved the focus to the button: staff go on typing or deleting
    // at once, without tapping the cells first.
    if (isVisible())
        m_input->setFocus(Qt::OtherFocusReason);
}

void DialogSettingsPin::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Back from a moment of inactivity (a system dialog): the focus stayed.
    if (m_lastState == Qt::ApplicationInactive && state == Qt::ApplicationActive)
        return;
    // Reached when the application comes back from a state other than inactive, and on a first
    // report of active, when no earlier state is stored.
    if (state == Qt::ApplicationActive)
        refocus(kRefocusAfterResumeMs);
    m_lastState = state;
}

// Focus is dropped first because setFocus does nothing on a widget that already has it. Setting it
// later, from the event loop, lets the current event finish.
void DialogSettingsPin::refocus(int delayMs)
{
    m_input->clearFocus();
    QPointer<DialogSettingsPin> self(this);
    QTimer::singleShot(delayMs, this, [self] {
        if (self && self->isVisible())
            self->m_input->setFocus();
    });
}

bool DialogSettingsPin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_codeArea && event->type() == QEvent::MouseButtonRelease) {
        const QInputMethod *keyboard = QGuiApplication::inputMethod();
        // A keyboard already on screen is left alone; refocusing would only disturb it.
        if (!keyboard || !keyboard->isVisible())
            refocus(kRefocusAfterTapMs);
    }
    if (watched == m_codeArea && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeInput();
    // The events are only observed, never consumed, so the code area still handles them.
    return QWidget::eventFilter(watched, event);
}

void DialogSettingsPin::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeInput();
}

// The layout may have changed while the dialog was hidden, so the input is placed again before it
// takes the focus.
void DialogSettingsPin::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeInput();
    m_input->setFocus();
}

void DialogSettingsPin::placeInput()
{
    // Over the cells, so a tap on them lands in the input; never higher than
    // kInputTop from the top of the dialog.
    const QRect cells(m_codeArea->mapTo(this, m_cells->pos()), m_cells->size());
    const int top = cells.isEmpty() ? kInputTop : cells.top();
    // The code area is a direct child, so its x is already in dialog coordinates, while the cells
    // had to be mapped. Their height of 44 + 2 = 46 normally wins over the minimum of 44.
    m_input->setGeometry(m_codeArea->x(), top, m_codeArea->width(), std::max(cells.height(), kCellHeight));
    m_input->raise();
}
