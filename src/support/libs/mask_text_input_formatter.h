#pragma once

#include <QChar>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <optional>
#include <utility>

// The text of an input and where its selection stands, as an edit hook sees
// it before and after one edit. A selection with a negative end is invalid
// (the input had none); a collapsed one is a caret.
struct TextEditingValue {
    enum class Affinity { upstream, downstream };

    QString text;
    int selectionBase = -1;
    int selectionExtent = -1;
    Affinity affinity = Affinity::downstream;
    bool isDirectional = false;

    static TextEditingValue collapsed(QString text, int offset)
    {
        return {.text = std::move(text), .selectionBase = offset, .selectionExtent = offset};
    }

    int selectionStart() const { return std::min(selectionBase, selectionExtent); }
    int selectionEnd() const { return std::max(selectionBase, selectionExtent); }
    bool isSelectionValid() const { return selectionBase >= 0 && selectionExtent >= 0; }

    bool operator==(const TextEditingValue &) const = default;
};

// Keeps an input in the shape of a mask while it is typed: "#" in "####"
// stands for one character that its filter pattern accepts, anything else in
// the mask is a literal put in by the formatter. Characters the pattern
// refuses are dropped, typing past the mask is ignored, and the caret stays
// after the last character inserted.
//
//     MaskTextInputFormatter pin(u"####"_s, {{u'#', QRegularExpression(u"[0-9]"_s)}});
//     value = pin.formatEditUpdate(before, after);   // on every edit
//
// The unmasked text (the accepted characters alone) is held here between
// edits; clear() forgets it, e.g. when the input is emptied from code.
class MaskTextInputFormatter final
{
public:
    using Filter = QList<std::pair<QChar, QRegularExpression>>;

    MaskTextInputFormatter() = default;
    MaskTextInputFormatter(const QString &mask, const Filter &filter);

    // The value the input shows after an edit from `oldValue` to `newValue`.
    TextEditingValue formatEditUpdate(const TextEditingValue &oldValue, const TextEditingValue &newValue);

    // A new mask and filter; the text held so far is formatted again into it.
    void updateMask(const QString &mask, const Filter &filter);

    QString getMask() const { return m_mask; }
    // How many characters of the mask stand for input.
    int maskLength() const { return m_maskLength; }
    QString getMaskedText() const { return m_maskedText; }
    QString getUnmaskedText() const;
    // Whether every input position of the mask is taken.
    bool isFill() const { return int(m_resultChars.size()) == m_maskLength; }

    void clear();

private:
    bool isMaskChar(QChar c) const;
    bool matches(QChar maskChar, QChar input) const;
    TextEditingValue _format(const TextEditingValue &oldValue, const TextEditingValue &newValue);

    QString m_mask;
    Filter m_filter;
    int m_maskLength = 0;
    QList<QChar> m_resultChars;
    QString m_maskedText;
    std::optional<TextEditingValue> m_lastResultValue;
    std::optional<TextEditingValue> m_lastNewValue;
};
