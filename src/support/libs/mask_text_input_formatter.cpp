/*
 * Turns a raw text edit into masked text by tracking the accepted characters apart from the mask's
 * literals. _format maps the edited range of the old text to indexes in m_resultChars, splices the
 * replacement in there, then lays the whole list into the mask again, filtering on the way. The
 * mapping relies on the old text having been laid out by this mask, so that an index in the text
 * is also an index in the mask. formatEditUpdate wraps this with a check for repeated edits, and
 * updateMask replays the held text through the same path.
 */
#include "support/libs/mask_text_input_formatter.h"

#include <algorithm>
#include <cstdlib>

MaskTextInputFormatter::MaskTextInputFormatter(const QString &mask, const Filter &filter)
{
    updateMask(mask, filter);
}

void MaskTextInputFormatter::updateMask(const QString &mask, const Filter &filter)
{
    m_mask = mask;
    m_filter = filter;
    // isMaskChar reads m_filter, so the mask and the filter must both be set before this count.
    m_maskLength = int(std::count_if(m_mask.cbegin(), m_mask.cend(), [this](QChar c) { return isMaskChar(c); }));

    // What was typed so far goes into the new mask as if typed anew.
    const QString unmasked = getUnmaskedText();
    // Forgets the last edit pair too, so the replay below can't be mistaken for a repeat and
    // returned unformatted. The held text has to be copied out first, because this empties
    // m_resultChars.
    clear();
    formatEditUpdate(TextEditingValue::collapsed(QString(), 0),
                     TextEditingValue::collapsed(unmasked, int(unmasked.size())));
}

QString MaskTextInputFormatter::getUnmaskedText() const
{
    QString text;
    text.reserve(m_resultChars.size());
    for (QChar c : m_resultChars)
        text.append(c);
    return text;
}

void MaskTextInputFormatter::clear()
{
    m_resultChars.clear();
    m_maskedText.clear();
    m_lastResultValue.reset();
    m_lastNewValue.reset();
}

bool MaskTextInputFormatter::isMaskChar(QChar c) const
{
    return std::any_of(m_filter.cbegin(), m_filter.cend(), [c](const auto &entry) { return entry.first == c; });
}

bool MaskTextInputFormatter::matches(QChar maskChar, QChar input) const
{
    // The first entry with this key decides; a later one with the same key is not tried.
    for (const auto &[key, pattern] : m_filter) {
        if (key == maskChar)
            return pattern.match(QString(input)).hasMatch();
    }
    return false;
}

TextEditingValue MaskTextInputFormatter::formatEditUpdate(const TextEditingValue &oldValue,
                                                          const TextEditingValue &newValue)
{
    // The input hands the same edit back after showing our answer.
    if (m_lastResultValue == oldValue && m_lastNewValue == newValue)
        return oldValue;
    // With nothing on show before the edit, characters still held from an earlier text must not be
    // joined to the new ones.
    if (oldValue.text.isEmpty())
        m_resultChars.clear();
    m_lastNewValue = newValue;
    TextEditingValue result = _format(oldValue, newValue);
    m_lastResultValue = result;
    return result;
}

TextEditingValue MaskTextInputFormatter::_format(const TextEditingValue &oldValue, const TextEditingValue &newValue)
{
    if (m_mask.isEmpty()) {
        m_maskedText = newValue.text;
        m_resultChars = QList<QChar>(newValue.text.cbegin(), newValue.text.cend());
        return newValue;
    }

    // Which range of the old text the edit replaced, and with how much.
    const bool oldValid = oldValue.isSelectionValid();
    const bool newValid = newValue.isSelectionValid();
    const int oldStart = oldValid && newValid ? oldValue.selectionStart() : 0;
    int oldLength = 0;
    if (!newValid)
        oldLength = int(oldValue.text.size());
    else if (oldValid)
        oldLength = oldValue.selectionEnd() - oldValue.selectionStart();
    // Growth beyond what the selection left standing: "12-3" with "12" selected and "9" typed
    // gives "9-3", so 3 - (4 - 2) = 1 character was added.
    const int difference = int(newValue.text.size()) - (int(oldValue.text.size()) - oldLength);
    const int removed = difference < 0 ? std::abs(difference) : 0;
    const int added = difference > 0 ? difference : 0;
    // Characters removed while the caret stayed put went after it (the Delete
    // key), not before it (Backspace).
    const bool removedForward =
        removed > 0 && oldValid && newValid && oldLength == 0 && newValue.selectionStart() == oldStart;
    const int changeStart = removedForward ? oldStart : std::max(0, oldStart - removed);
    const int changeEnd = std::max(0, changeStart + added);
    const int replacedLength = oldLength + removed;

    // The same range in the accepted characters: how many of them stand
    // before it and how many inside it.
    int before = 0;
    int inside = 0;
    int uncounted = int(m_resultChars.size());
    const int walkEnd = std::min(changeStart + replacedLength, int(m_mask.size()));
    // Literals take up a position but no accepted character. In "##-##" showing "12-3", Backspace
    // at the end covers position 3, giving before = 2 and inside = 1, so "3" goes. Backspace just
    // after "-" covers position 2, giving inside = 0: nothing is removed, the literal is laid out
    // again and the caret lands before it.
    for (int i = 0; i < walkEnd; ++i) {
        if (!isMaskChar(m_mask.at(i)) || uncounted <= 0)
            continue;
        --uncounted;
        if (i < changeStart)
            ++before;
        else
            ++inside;
    }

    const bool wasEmpty = m_resultChars.isEmpty();
    const QString replacement = newValue.text.mid(changeStart, changeEnd - changeStart);
    int targetCaret = before;
    const int removable = std::max(0, std::min(inside, int(m_resultChars.size()) - before));
    if (removable > 0)
        m_resultChars.remove(before, removable);
    if (!replacement.isEmpty()) {
        for (int i = 0; i < replacement.size(); ++i)
            m_resultChars.insert(before + i, replacement.at(i));
        targetCaret += int(replacement.size());
    }

    // Text pasted whole, literals included ("+7 (" before the digits): the
    // leading literals are the mask's own, not input.
    if (wasEmpty && m_resultChars.size() > 1) {
        // For "+7 (###)", a pasted "+7 (912" is stripped to "912". A literal the text lacks is
        // passed over, so "7912" also ends as "912". One typed character is never stripped, since
        // it may be real input.
        for (int i = 0; i < m_mask.size() && !m_resultChars.isEmpty(); ++i) {
            const QChar maskChar = m_mask.at(i);
            if (isMaskChar(maskChar))
                break;
            if (maskChar == m_resultChars.first())
                m_resultChars.removeFirst();
        }
    }

    // Lay the accepted characters into the mask, dropping what the filter
    // refuses and keeping the caret on the character it stood before.
    QString masked;
    int textPos = 0;
    int caret = -1;
    int trailingLiterals = 0;
    for (int maskPos = 0; maskPos < m_mask.size(); ++maskPos) {
        const QChar maskChar = m_mask.at(maskPos);
        if (isMaskChar(maskChar) && textPos < m_resultChars.size()) {
            bool found = false;
            while (textPos < m_resultChars.size()) {
                if (matches(maskChar, m_resultChars.at(textPos))) {
                    found = true;
                    break;
                }
                m_resultChars.removeAt(textPos);
                // A dropped character before or at the target shifts the later indexes down by
                // one, and the target has to follow.
                if (textPos <= targetCaret)
                    --targetCaret;
            }
            if (found) {
                masked.append(m_resultChars.at(textPos));
                // Stepping back over the literals just written puts the caret before them, next to
                // the preceding character.
                if (textPos == targetCaret && caret < 0)
                    caret = maskPos - trailingLiterals;
                trailingLiterals = 0;
                ++textPos;
                continue;
            }
        }
        // A literal is written only while characters still wait behind it, so "12" in "##-##"
        // shows as "12" and gains its "-" with the third digit.
        const bool textRemains = textPos < m_resultChars.size();
        if (textPos == targetCaret && caret < 0 && !textRemains)
            caret = maskPos;
        if (!textRemains)
            break;
        masked.append(maskChar);
        ++trailingLiterals;
    }
    // Literals written for characters that were then refused, or that close the mask, are taken
    // back. Typing "x" after "12" in "##-##" with a digit filter writes "-", drops "x" and sets
    // the caret to 3; the chop leaves "12" and caret 2.
    if (trailingLiterals > 0) {
        masked.chop(trailingLiterals);
        caret -= trailingLiterals;
    }
    // Drops what found no place in the mask; isFill compares the two sizes for equality and would
    // fail on a surplus.
    if (m_resultChars.size() > m_maskLength)
        m_resultChars.resize(m_maskLength);

    m_maskedText = masked;
    // The caret stays negative when the target was never met, as after stripping pasted literals,
    // and then goes to the end.
    const int offset = caret < 0 ? int(masked.size()) : caret;
    TextEditingValue result = TextEditingValue::collapsed(masked, offset);
    result.affinity = newValue.affinity;
    result.isDirectional = newValue.isDirectional;
    return result;
}
