/*
 * Turns promotion names with inline markup into typed runs, then into styled spans, and finally
 * into formats and highlight boxes for a QTextLayout. parseName fixes the line breaks and the line
 * limit on the raw text, then strips hidden sections, splits off promo codes and colours, and cuts
 * the result to a length. Each splitting pass leaves runs that already have a type alone, so the
 * order of the passes decides which tag wins. buildSpans gives every run its offset in the joined
 * text, and formatRanges and rangeBoxes depend on those offsets. Dish names take a separate path
 * that only changes spaces inside prices.
 */
#include "app/libs/ornelo_core/tools/tools_rich_text.h"

#include "app/libs/ornelo_core/services/service_ornelo_design.h"
#include "app/models/app_context.h"

#include <QStringList>
#include <QTextCharFormat>

using namespace Qt::StringLiterals;

namespace {

constexpr QLatin1StringView kHide("!hide!");
constexpr QLatin1StringView kCode("!code!");
constexpr QChar kNoBreakSpace(0x00A0);
constexpr QChar kRouble(0x20BD);

// Indexed by the numeric value of TextItemType, so the entries must stay in the enum's order and a
// new type needs its name at the same place.
constexpr std::array<QLatin1StringView, 23> kTypeNames{
    "text"_L1,      "promocode"_L1, "accent"_L1,  "url"_L1,       "email"_L1,     "plain_1"_L1,
    "plain_2"_L1,   "basic_1"_L1,   "basic_2"_L1, "basic_3"_L1,   "dark_1"_L1,    "dark_2"_L1,
    "superdark"_L1, "light"_L1,     "general"_L1, "generalV2"_L1, "secondary"_L1, "secondaryV2"_L1,
    "tertiary"_L1,  "green"_L1,     "error"_L1,   "success"_L1,   "hint"_L1,
};

// The tags are ASCII; their letters match in either case, and only ASCII
// letters do: a Kelvin sign is no "K" here, whatever Unicode folding says.
QString asciiLower(const QString &text)
{
    // Swaps one code unit for one, so the copy keeps the length of `text` and an offset found in
    // it is valid in the original. _splitByDoubleTag relies on that; full Unicode lowering can
    // change the length.
    QString lower = text;
    for (QChar &c : lower) {
        const char16_t u = c.unicode();
        if (u >= u'A' && u <= u'Z')
            c = QChar(u + (u'a' - u'A'));
    }
    return lower;
}

void replaceBackslashN(QString &text)
{
    text.replace("\\n"_L1, "\n"_L1);
}

// Narrower than QChar::isDigit, which also accepts the digits of other scripts.
bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// One pass of the price rule over `name`: every run of digits followed by
// (`groups` − 1) further " digits" groups and then " ₽" gets its spaces made
// no-break. Scans each digit run once, so a name of a million digits costs a
// million steps (the same rule as a regular expression backtracks through
// every start position of a long digit run).
void joinPrice(QString &name, int groups)
{
    // Stays right for the whole scan, because a replaced space is still one character.
    const qsizetype n = name.size();
    qsizetype i = 0;
    while (i < n) {
        if (!isAsciiDigit(name.at(i))) {
            ++i;
            continue;
        }
        qsizetype runEnd = i;
        while (runEnd < n && isAsciiDigit(name.at(runEnd)))
            ++runEnd;
        // Any start inside the run ends at the same place, so the run's first
        // digit decides for all of them.
        QList<qsizetype> spaces;
        qsizetype at = runEnd;
        bool matched = true;
        // With two groups, "1 200 ₽" has its first run end at 1, takes the space there, moves over
        // "200" to 5, and the test below adds the space before the rouble sign. Spaces are only
        // collected here, so a failed match changes nothing.
        for (int g = 1; g < groups && matched; ++g) {
            qsizetype next = at + 1;
            if (at >= n || name.at(at) != u' ' || next >= n || !isAsciiDigit(name.at(next))) {
                matched = false;
                break;
            }
            spaces.append(at);
            at = next;
            while (at < n && isAsciiDigit(name.at(at)))
                ++at;
        }
        if (matched && at + 1 < n && name.at(at) == u' ' && name.at(at + 1) == kRouble) {
            spaces.append(at);
            for (qsizetype s : spaces)
                name[s] = kNoBreakSpace;
            i = at + 2;
        } else {
            // Goes on after the first run, not after the groups already looked at, since a later
            // group may open the real price: in "5 1 200 ₽" the try from "5" fails and the one
            // from "1" succeeds.
            i = runEnd;
        }
    }
}

// Cuts the runs to kMaxShownTextLength characters in all, the last one an
// "…": a name is read whole, but only so much of it is ever shown.
void boundShownRuns(QList<TextItem> &items)
{
    qsizetype left = kMaxShownTextLength;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QString &text = items[i].text;
        // A run that fills the budget exactly may stay only when it is the last; otherwise it must
        // give up a character for the ellipsis. With 10 characters allowed, runs of 6, 4 and 2
        // become 6 and 3 plus "…".
        if (text.size() < left || (text.size() == left && i == items.size() - 1)) {
            left -= text.size();
            continue;
        }
        qsizetype keep = std::max<qsizetype>(0, left - 1);
        // Cutting between the halves of a surrogate pair would leave a broken character, so the
        // whole pair goes and the text ends one unit shorter.
        if (keep > 0 && text.at(keep - 1).isHighSurrogate())
            --keep;
        text.truncate(keep);
        text += u'…';
        items.resize(i + 1);
        return;
    }
}

} // namespace

QString textItemTypeName(TextItemType type)
{
    // A negative value turns into a huge index, so the single upper bound check covers both ends;
    // values outside the table read as "text".
    const auto index = static_cast<std::size_t>(type);
    return "TextItemType."_L1 + (index < kTypeNames.size() ? kTypeNames[index] : "text"_L1);
}

bool isColorType(TextItemType type)
{
    // Works by position in the enum: the colour types must stay contiguous, and a new one belongs
    // between plain_1 and hint.
    return type >= TextItemType::plain_1 && type <= TextItemType::hint;
}

QString TextItem::toString() const
{
    return "TextItem(text["_L1 + text + "] type["_L1 + textItemTypeName(type) + "] args["_L1 + args + "])"_L1;
}

QList<TextItem> ToolsRichText::prepareText(const QString &text)
{
    QString shown = text;
    replaceBackslashN(shown);
    QString out;
    out.reserve(shown.size());
    // Start of the visible text not copied yet. For "a!hide!b!hide!c!hide!d" it moves from 0 to
    // 14; the third marker finds no partner, so the rest is copied as it stands and the result is
    // "ac!hide!d".
    qsizetype from = 0;
    while (true) {
        const qsizetype open = shown.indexOf(kHide, from);
        if (open < 0)
            break;
        // Searches behind the whole opening marker, so the two cannot share a "!": "!hide!hide!"
        // holds one marker, not a pair.
        const qsizetype close = shown.indexOf(kHide, open + kHide.size());
        if (close < 0)
            break;
        out.append(QStringView(shown).mid(from, open - from));
        from = close + kHide.size();
    }
    out.append(QStringView(shown).mid(from));
    return {TextItem{out, TextItemType::text, {}}};
}

QList<TextItem> ToolsRichText::_splitByDoubleTag(const QString &text, QLatin1StringView tag, TextItemType type)
{
    QList<TextItem> pieces;
    // Tags are looked up in the lowered copy, while the pieces are cut from `text` and keep their
    // letter case.
    const QString lowerText = asciiLower(text);
    const QString lowerTag = asciiLower(QString(tag));
    qsizetype from = 0;
    int number = 0;
    // `number` is the count of tags passed so far. It grows for an empty piece too, or the parity
    // would slip: "!code!X!code!" starts with an empty piece 0, which is dropped, and X is piece 1
    // and gets `type`.
    auto take = [&](qsizetype end) {
        if (end > from)
            pieces.append(TextItem{text.mid(from, end - from), number % 2 == 1 ? type : TextItemType::text, {}});
        ++number;
    };
    while (true) {
        const qsizetype at = lowerText.indexOf(lowerTag, from);
        if (at < 0)
            break;
        take(at);
        from = at + lowerTag.size();
    }
    take(text.size());
    return pieces;
}

// `split` must not look at `items` while this runs: the elements already handled have been moved
// from, and the list is whole again only after the last line.
void ToolsRichText::_parseTextItems(QList<TextItem> &items, const SplitFunction &split)
{
    // Builds a new list rather than inserting into the old one: with
    // thousands of runs, inserting each in the middle would cost the square
    // of their number.
    QList<TextItem> result;
    result.reserve(items.size());
    for (TextItem &item : items) {
        if (item.type != TextItemType::text) {
            result.append(std::move(item));
            continue;
        }
        QList<TextItem> pieces = split(item.text);
        if (pieces.size() >= 2 || (pieces.size() == 1 && pieces.first().type != TextItemType::text))
            result.append(std::move(pieces));
        else
            result.append(std::move(item));
    }
    items = std::move(result);
}

void ToolsRichText::splitByPromocode(QList<TextItem> &items)
{
    _parseTextItems(items, [](const QString &text) { return _splitByDoubleTag(text, kCode, TextItemType::promocode); });
}

void ToolsRichText::splitByColors(QList<TextItem> &items)
{
    // Precedence follows the table, not the position in the text. In "@GREEN@a@GENERAL@b" the
    // general pass comes first and takes "b", leaving "@GREEN@a" as text for the green pass.
    for (const TextItemColorTag &color : kTextItemColors) {
        _parseTextItems(items,
                        [&color](const QString &text) { return _splitByDoubleTag(text, color.tag, color.type); });
    }
}

QList<TextItem> ToolsRichText::parseName(const QString &name, int maxLines)
{
    QString text = name;
    // An empty pair would pass for an opening promo code below. It goes before the trimming, so
    // that spaces behind it are trimmed as well.
    text.remove("!code!!code!"_L1);

    // Trims real white space at the front only. Written line breaks are still two ordinary
    // characters at this point, so a leading one survives as an empty first line.
    qsizetype firstShown = 0;
    while (firstShown < text.size() && text.at(firstShown).isSpace())
        ++firstShown;
    text.remove(0, firstShown);

    // Both spellings must become real line breaks before the steps below, which search for that
    // character.
    replaceBackslashN(text);
    text.replace("/n"_L1, "\n"_L1);

    // A name that opens with a promo code and a space puts the code on a
    // line of its own: the last "!code! " of the first line ends it.
    if (text.startsWith(kCode)) {
        qsizetype lineEnd = text.indexOf(u'\n');
        if (lineEnd < 0)
            lineEnd = text.size();
        const QLatin1StringView closing("!code! ");
        // In "!code!SALE10!code! Get 10 %" the closing tag is found at 12 and the break goes in at
        // 19, after the space.
        const qsizetype last = QStringView(text).left(lineEnd).lastIndexOf(closing);
        // Rejects -1 as well as a match that is, or overlaps, the opening tag, as in "!code!
        // SALE".
        if (last >= kCode.size())
            text.insert(last + closing.size(), u'\n');
    }

    if (maxLines > 0) {
        // Ends as the position of the line break number `maxLines`, or -1 when there are fewer and
        // nothing is cut: a limit of 2 turns "a\nb\nc" into "a\nb". The break added after a promo
        // code counts as well.
        qsizetype cut = -1;
        for (int line = 0; line < maxLines; ++line) {
            cut = text.indexOf(u'\n', cut + 1);
            if (cut < 0)
                break;
        }
        if (cut >= 0)
            text.truncate(cut);
    }

    // Hidden text goes first so that its tags are not split; codes go before colours, so a colour
    // tag inside a code stays text. The length is cut last, when markup no longer counts towards
    // it.
    QList<TextItem> items = prepareText(text);
    splitByPromocode(items);
    splitByColors(items);
    boundShownRuns(items);
    return items;
}

QList<TextItem> Promotion::getNameTextItems(int maxLines) const
{
    return ToolsRichText::parseName(name, maxLines);
}

QColor ToolsRichText::generalColor()
{
    // The same three fields as the `general` row of getColor; change them together.
    return configSwitch(&DesignConfigBasic::colorGeneralFF1E1E, &DesignConfigClassic::colorGeneralD1B155,
                        &DesignConfigModern::colorGeneralFF6060);
}

QColor ToolsRichText::getColor(TextItemType type)
{
    const QColor none(Qt::transparent);
    using B = DesignConfigBasic;
    using C = DesignConfigClassic;
    using M = DesignConfigModern;
    // Each preset's table row: a field of its record, or none.
    auto pick = [&none](auto basic, auto classic, auto modern) -> QColor {
        // A nullptr argument marks a colour the preset lacks. The choice has to be made at compile
        // time, because `c.*nullptr` would not compile.
        return configSwitch(
            [&](const B &c) -> QColor {
                if constexpr (std::is_same_v<decltype(basic), std::nullptr_t>)
                    return none;
                else
                    return c.*basic;
            },
            [&](const C &c) -> QColor {
                if constexpr (std::is_same_v<decltype(classic), std::nullptr_t>)
                    return none;
                else
                    return c.*classic;
            },
            [&](const M &c) -> QColor {
                if constexpr (std::is_same_v<decltype(modern), std::nullptr_t>)
                    return none;
                else
                    return c.*modern;
            });
    };
    // Has no default branch, so a compiler can warn when a new type is missing here.
    switch (type) {
    case TextItemType::plain_1:
        return pick(&B::colorPlainFFFFFF, &C::colorPlain000000, &M::colorPlain000000);
    case TextItemType::plain_2:
        return pick(&B::colorPlain000000, nullptr, nullptr);
    case TextItemType::basic_1:
        return pick(&B::colorBasicF8F8F8, &C::colorBasicF8F8F8, &M::colorBasicF0F0F0);
    case TextItemType::basic_2:
        return pick(&B::colorBasicD8D8D8, &C::colorBasicD8D8D8, &M::colorBasicD0D0D0);
    case TextItemType::basic_3:
        return pick(&B::color101010, &C::colorBasic080808, &M::colorBasic202020);
    case TextItemType::dark_1:
        return pick(&B::colorDark606060, &C::colorDark808080, &M::colorDark583030);
    case TextItemType::dark_2:
        return pick(nullptr, &C::colorDark686868, nullptr);
    case TextItemType::superdark:
        return pick(&B::colorSuperDark383838, &C::colorSuperDark303030, nullptr);
    case TextItemType::light:
        return pick(&B::colorLight202020, nullptr, nullptr);
    case TextItemType::general:
        return pick(&B::colorGeneralFF1E1E, &C::colorGeneralD1B155, &M::colorGeneralFF6060);
    case TextItemType::generalV2:
        return pick(&B::colorGeneral008D42, nullptr, nullptr);
    case TextItemType::secondary:
        return pick(&B::colorSecondaryFEC001, &C::colorSecondary625225, &M::colorSecondaryFFDC60);
    case TextItemType::secondaryV2:
        return pick(&B::colorSecondaryFE9901, nullptr, nullptr);
    case TextItemType::tertiary:
        return pick(nullptr, &C::colorTertiaryF4B500, &M::colorTertiaryFFEEB1);
    case TextItemType::green:
        return pick(&B::colorGreen43AF00, nullptr, &M::colorGreen00740C);
    case TextItemType::error:
        return pick(&B::colorErrorFF1E1E, &C::colorErrorD15555, &M::colorError7F0000);
    case TextItemType::success:
        return pick(&B::colorSuccess42AF00, &C::colorSuccess51CF5E, &M::colorSuccess027F00);
    case TextItemType::hint:
        return pick(nullptr, &C::colorHintFFF1DC, nullptr);
    case TextItemType::text:
    case TextItemType::promocode:
    case TextItemType::accent:
    case TextItemType::url:
    case TextItemType::email:
        break;
    }
    return none;
}

QList<TextSpan> ToolsRichText::buildSpans(const QList<TextItem> &items, const TextStyle &style, bool upperCase)
{
    // `style` may come without a colour, but each span leaves here with one set.
    const QColor base = style.color.value_or(QColor(Qt::white));
    const QColor general = generalColor();
    QList<TextSpan> spans;
    spans.reserve(items.size());
    qsizetype offset = 0;
    for (const TextItem &item : items) {
        TextSpan span;
        // Upper-casing can lengthen a text ("ß" becomes "SS"), so the offset below advances by the
        // span's own text, not the item's.
        span.text = upperCase ? item.text.toUpper() : item.text;
        span.type = item.type;
        span.style = style;
        span.start = offset;
        switch (item.type) {
        case TextItemType::promocode:
        case TextItemType::accent:
            span.style.color = general;
            break;
        case TextItemType::url:
        case TextItemType::email:
            span.style.color = general;
            span.isLink = true;
            span.link = item.type == TextItemType::email ? "mailto:"_L1 + item.args : item.args;
            break;
        default:
            span.style.color = base;
            break;
        }
        offset += span.text.size();
        spans.append(std::move(span));
    }
    return spans;
}

QString ToolsRichText::joinedText(const QList<TextSpan> &spans)
{
    QString text;
    qsizetype size = 0;
    for (const TextSpan &span : spans)
        size += span.text.size();
    text.reserve(size);
    for (const TextSpan &span : spans)
        text.append(span.text);
    return text;
}

QList<QTextLayout::FormatRange> ToolsRichText::formatRanges(const QList<TextSpan> &spans)
{
    QList<QTextLayout::FormatRange> ranges;
    ranges.reserve(spans.size());
    for (const TextSpan &span : spans) {
        if (span.text.isEmpty())
            continue;
        QTextCharFormat format;
        format.setFont(textStyleFont(span.style));
        // Without a colour the format sets no foreground and the text takes the painter's pen.
        if (span.style.color)
            format.setForeground(*span.style.color);
        if (span.isLink) {
            format.setAnchor(true);
            format.setAnchorHref(span.link);
        }
        ranges.append(
            QTextLayout::FormatRange{static_cast<int>(span.start), static_cast<int>(span.text.size()), format});
    }
    return ranges;
}

// Needs a layout whose lines have been created already; without lines the result is empty.
QList<QRectF> ToolsRichText::rangeBoxes(const QTextLayout &layout, qsizetype start, qsizetype end)
{
    QList<QRectF> boxes;
    const QString &text = layout.text();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Clips the range to this line. For [3, 8) over lines [0, 5) and [5, 9), where character 4
        // is the break, the boxes cover [3, 4) and [5, 8).
        qsizetype from = qMax<qsizetype>(start, line.textStart());
        qsizetype to = qMin<qsizetype>(end, line.textStart() + line.textLength());
        // A line break is no character to highlight.
        while (to > from && (text.at(to - 1) == u'\n' || text.at(to - 1) == QChar::LineSeparator))
            --to;
        if (to <= from)
            continue;
        const qreal x1 = line.cursorToX(int(from));
        const qreal x2 = line.cursorToX(int(to));
        // In right-to-left text the end lies left of the start, hence the smaller x and the
        // absolute width. Line coordinates are relative to the layout, so its position is added.
        boxes.append(QRectF(qMin(x1, x2), line.y(), qAbs(x2 - x1), line.height()).translated(layout.position()));
    }
    return boxes;
}

QString ToolsRichText::prepareDishName(const QString &name)
{
    QString prepared = name;
    // The longer form must go first. The one-group pass would make the space before "₽" no-break,
    // and the two-group pass, which looks for plain spaces, would then miss "1 200 ₽" and leave
    // its inner space breakable.
    joinPrice(prepared, 2);
    joinPrice(prepared, 1);
    return prepared;
}
