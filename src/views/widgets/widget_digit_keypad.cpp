/*
 * Turns taps on a grid of buttons into key events for a target widget. The constructor creates the
 * buttons through addKey, which ties each one's tap-down to press, then adds the backspace icon
 * and runs rebuild. A press sends a key press and a release to the target and then emits
 * keyPressed. Colours and key height are kept in members and reach the buttons through rebuild,
 * which also runs when the enabled state changes; spacing goes straight to the grid.
 */
#include "views/widgets/widget_digit_keypad.h"

#include "views/widgets/designed/haptic_widget.h"
#include "views/widgets/designed/widget_app_button_secondary.h"
#include "views/widgets/designed/widget_app_icon.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>

using namespace Qt::StringLiterals;

namespace {

const QString kBackspaceIconPath = u"assets/icons/backspace.32.svg"_s;
constexpr int kDefaultSpacing = 8;

QColor faded(QColor color, bool enabled)
{
    // Scales the colour's own alpha instead of replacing it, so a translucent colour stays in
    // proportion: 0.5 becomes 0.175.
    if (!enabled)
        color.setAlphaF(color.alphaF() * WidgetDigitKeypad::kDisabledOpacity);
    return color;
}

// Keeps the icon centred on the key's drawn surface, which the press
// animation scales with everything on it.
class CentreOnResize final : public QObject
{
public:
    // Parented to the icon, so the filter is destroyed along with the widget it points to.
    CentreOnResize(QWidget *child, QWidget *host) : QObject(child), m_child(child) { host->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            auto *host = static_cast<QWidget *>(watched);
            const QSize size = m_child->sizeHint();
            m_child->setGeometry((host->width() - size.width()) / 2, (host->height() - size.height()) / 2, size.width(),
                                 size.height());
        }
        // The event is only observed; the surface still has to handle its own resize.
        return false;
    }

private:
    QWidget *m_child;
};

} // namespace

WidgetDigitKeypad::WidgetDigitKeypad(double keyHeight, QWidget *parent) : QWidget(parent), m_keyHeight(keyHeight)
{
    setObjectName(u"WidgetDigitKeypad"_s);
    // Taps on the keys leave the focus where the typing goes.
    setFocusPolicy(Qt::NoFocus);
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(kDefaultSpacing);
    // Counting from zero gives the cell: digit 6 is index 5, so row 1, column 2.
    for (int digit = 1; digit <= 9; ++digit)
        addKey(Qt::Key(Qt::Key_0 + digit), QString::number(digit), (digit - 1) / kColumns, (digit - 1) % kColumns);
    addKey(Qt::Key_0, u"0"_s, kRows - 1, 1);
    WidgetAppButtonSecondary *backspace = addKey(Qt::Key_Backspace, QString(), kRows - 1, 2);
    QWidget *surface = backspace->haptic()->child();
    m_backspaceIcon = new WidgetAppIcon(kBackspaceIconPath, kBackspaceIconSize, surface);
    m_backspaceIcon->setObjectName(u"WidgetDigitKeypad_backspaceIcon"_s);
    // Presses that land on the icon go to the key's surface beneath it.
    m_backspaceIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    new CentreOnResize(m_backspaceIcon, surface);
    for (int column = 0; column < kColumns; ++column)
        m_grid->setColumnStretch(column, 1);
    // Has to come after the icon is created, because rebuild uses it without a null check.
    rebuild();
}

WidgetDigitKeypad::~WidgetDigitKeypad() = default;

WidgetAppButtonSecondary *WidgetDigitKeypad::addKey(Qt::Key key, const QString &label, int row, int column)
{
    // The button's own tap action is left empty; the key acts through the tap-down handler set
    // below.
    auto *button = new WidgetAppButtonSecondary(label, m_borderColor, m_textColor, m_keyHeight, {}, this);
    button->setObjectName(key == Qt::Key_Backspace ? u"WidgetDigitKeypad_backspace"_s
                                                   : u"WidgetDigitKeypad_key%1"_s.arg(label));
    // Focus policy is not inherited from the keypad, so each key needs its own.
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // On the press: two quick taps are two digits, whatever the animation.
    button->haptic()->setOnTapDown([this, key] { press(key); });
    m_grid->addWidget(button, row, column);
    m_keys.append({key, button});
    return button;
}

void WidgetDigitKeypad::setTarget(QWidget *target)
{
    // Not owned: the pointer turns null when the target is destroyed, and press then only emits
    // the signal.
    m_target = target;
}

void WidgetDigitKeypad::setKeyHeight(double height)
{
    if (qFuzzyCompare(m_keyHeight, height))
        return;
    m_keyHeight = height;
    rebuild();
}

void WidgetDigitKeypad::setSpacing(int spacing)
{
    m_grid->setSpacing(spacing);
}

void WidgetDigitKeypad::setColors(const QColor &borderColor, const QColor &textColor)
{
    m_borderColor = borderColor;
    m_textColor = textColor;
    rebuild();
}

WidgetAppButtonSecondary *WidgetDigitKeypad::key(Qt::Key key) const
{
    for (const auto &entry : m_keys)
        if (entry.first == key)
            return entry.second;
    return nullptr;
}

void WidgetDigitKeypad::press(Qt::Key key)
{
    if (!isEnabled())
        return;
    QPointer<WidgetDigitKeypad> self(this);
    if (QWidget *target = m_target) {
        // Backspace carries no text, so the target has to recognise it by key code. Any other key
        // is taken as a digit: Key_7 is 7 past Key_0 and gives "7".
        const QString text = key == Qt::Key_Backspace ? QString() : QString(QChar(u'0' + (key - Qt::Key_0)));
        // The event can live on the stack because sendEvent delivers it before returning and takes
        // no ownership.
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(target, &up);
        // The target may have been closed by the key (Return on a field).
        if (m_target && m_target->isVisible() && !m_target->hasFocus())
            m_target->setFocus(Qt::OtherFocusReason);
    }
    if (self)
        Q_EMIT keyPressed(key);
}

void WidgetDigitKeypad::rebuild()
{
    const bool enabled = isEnabled();
    // Only local copies are faded; the members keep the full colours, so enabling the keypad again
    // restores them.
    const QColor border = faded(m_borderColor, enabled);
    const QColor text = faded(m_textColor, enabled);
    for (const auto &entry : std::as_const(m_keys)) {
        entry.second->setColors(border, text);
        entry.second->setButtonHeight(m_keyHeight);
    }
    m_backspaceIcon->setColor(text);
    // The icon shrinks with low keys: a height of 40 gives 24, while 52 would give 31.2 and is
    // capped at 28.
    m_backspaceIcon->setIconSize(std::min<double>(kBackspaceIconSize, m_keyHeight * 0.6));
    m_backspaceIcon->rebuild();
    // A new icon size does not resize the surface, so the resize filter would not run; the icon is
    // centred here as well.
    if (QWidget *surface = m_backspaceIcon->parentWidget()) {
        const QSize size = m_backspaceIcon->sizeHint();
        m_backspaceIcon->setGeometry((surface->width() - size.width()) / 2, (surface->height() - size.height()) / 2,
                                     size.width(), size.height());
    }
    updateGeometry();
}

void WidgetDigitKeypad::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Qt also sends this event when an ancestor is enabled or disabled, so the fading follows the
    // host's state too.
    if (event->type() == QEvent::EnabledChange)
        rebuild();
}
