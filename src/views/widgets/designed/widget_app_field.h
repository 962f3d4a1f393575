#pragma once

#include "app/libs/ornelo_core/models/design_config.h"

#include <QColor>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QVariantAnimation;
class WidgetAppDivider;
class WidgetAppFieldMessage;
class WidgetAppFieldInput;

// The underlined text input of the staff dialogs (the pairing code, the PIN):
// a message line above, right-aligned, that fades in and out; the input,
// centred, with a hint while it is empty; and a line under it that turns the
// preset's focus colour while the input has focus and its error colour in
// the error state.
//
// The line edit is the text controller: hosts read and set the text through
// lineEdit(). Styles, colours and padding are the host's, set again on each of
// its rebuilds; rebuild() re-reads the preset's colours and the upper-casing
// rule.
class WidgetAppField final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMessageFadeMs = 400;

    struct Options {
        QString hint;
        QString message;
        bool showMessage = false;
        bool isError = false;
        TextStyle inputStyle;
        TextStyle hintStyle;
        // The line at rest, without focus or error.
        QColor lineColor;
        // Called with the text on every edit the user makes.
        std::function<void(const QString &)> onChanged;
        QMargins linePadding;
    };

    explicit WidgetAppField(Options options, QWidget *parent = nullptr);
    ~WidgetAppField() override;

    QLineEdit *lineEdit() const;
    QString text() const;

    const Options &options() const { return m_options; }
    void setOptions(Options options);
    void setMessage(const QString &message, bool show);
    void setError(bool isError);

    // The colours drawn now.
    QColor currentLineColor() const;
    QColor messageColor() const;
    // 0 hidden .. 1 shown; moves over 400 ms after a change.
    double messageOpacity() const;
    // The hint as drawn: upper-cased if that is the design's default.
    QString displayedHint() const;

    Q_INVOKABLE void rebuild();

Q_SIGNALS:
    // Enter or Return in the input.
    void submitted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class WidgetAppFieldInput;
    bool isMessageWanted() const;

    Options m_options;
    WidgetAppFieldMessage *m_message = nullptr;
    WidgetAppFieldInput *m_input = nullptr;
    WidgetAppDivider *m_line = nullptr;
    QWidget *m_lineBox = nullptr;
    QVariantAnimation *m_fade = nullptr;
};
