#pragma once

#include "app/libs/ornelo_core/models/design_config.h"

#include <QColor>
#include <QLatin1StringView>
#include <QList>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <array>
#include <functional>

// Promotion names arrive from the terminal as plain text with a small inline
// markup, written by restaurant staff in the back office:
//
//     !code!SALE10!code! Get @GENERAL@10 %@GENERAL@ off!hide! (not on Fridays)!hide!
//
// - "\n" (backslash and n) and "/n" break lines;
// - "!hide!" ... "!hide!" is a section the guest does not see; each "!hide!"
//   closes the one before it, so two hidden sections keep the visible text
//   between them;
// - "!code!" ... "!code!" is a promo code, drawn in the brand colour;
// - "@GENERAL@" ... "@GENERAL@" and the other 17 colour tags put a coloured
//   box behind the text; an opening tag without a closing one runs to the end.
//
// ToolsRichText turns such a text into typed runs (TextItem) and the runs into
// styled spans. Nothing here fails on any text: unknown tags, unpaired markers
// and stray "@" or "!" stay in the text. Every step is linear in the length of
// the text, so a hostile name costs time in proportion to its size only.

enum class TextItemType {
    text, // plain, not yet split further
    promocode,
    accent,
    url,
    email,
    // The colour runs, in the order their tags are applied.
    plain_1,
    plain_2,
    basic_1,
    basic_2,
    basic_3,
    dark_1,
    dark_2,
    superdark,
    light,
    general,
    generalV2,
    secondary,
    secondaryV2,
    tertiary,
    green,
    error,
    success,
    hint,
};

// "TextItemType.general" and the like, for logs.
QString textItemTypeName(TextItemType type);

struct TextItemColorTag {
    TextItemType type;
    QLatin1StringView tag;
};

// The 18 colour types with their tags, in the order they are split out: a tag
// inside the run of an earlier one stays in that run's text as typed.
inline constexpr std::array<TextItemColorTag, 18> kTextItemColors{{
    {TextItemType::plain_1, QLatin1StringView("@PLAIN_1@")},
    {TextItemType::plain_2, QLatin1StringView("@PLAIN_2@")},
    {TextItemType::basic_1, QLatin1StringView("@BASIC_1@")},
    {TextItemType::basic_2, QLatin1StringView("@BASIC_2@")},
    {TextItemType::basic_3, QLatin1StringView("@BASIC_3@")},
    {TextItemType::dark_1, QLatin1StringView("@DARK_1@")},
    {TextItemType::dark_2, QLatin1StringView("@DARK_2@")},
    {TextItemType::superdark, QLatin1StringView("@SUPERDARK@")},
    {TextItemType::light, QLatin1StringView("@LIGHT@")},
    {TextItemType::general, QLatin1StringView("@GENERAL@")},
    {TextItemType::generalV2, QLatin1StringView("@GENERAL_V2@")},
    {TextItemType::secondary, QLatin1StringView("@SECONDARY@")},
    {TextItemType::secondaryV2, QLatin1StringView("@SECONDARY_V2@")},
    {TextItemType::tertiary, QLatin1StringView("@TERTIARY@")},
    {TextItemType::green, QLatin1StringView("@GREEN@")},
    {TextItemType::error, QLatin1StringView("@ERROR@")},
    {TextItemType::success, QLatin1StringView("@SUCCESS@")},
    {TextItemType::hint, QLatin1StringView("@HINT@")},
}};

bool isColorType(TextItemType type);

// One run of a marked-up text, the markup removed.
struct TextItem {
    QString text;
    TextItemType type = TextItemType::text;
    QString args; // the target of a url or email run; empty for every run the markup gives

    // "TextItem(text[…] type[TextItemType.…] args[…])"
    QString toString() const;
    bool operator==(const TextItem &) const = default;
};

// One styled piece of a name, ready to be laid out. The whole name is the
// spans' texts joined in order (joinedText); `start` is where this span's text
// begins in it, so a highlight is drawn behind the span's own characters, even
// when the same letters occur earlier in the name.
struct TextSpan {
    QString text;
    TextItemType type = TextItemType::text;
    TextStyle style;     // the base style with the span's colour in `color`
    qsizetype start = 0; // offset in joinedText()
    bool isLink = false; // drawn with the link pointer; a tap opens `link`
    QString link;        // "mailto:" + address for an email run

    qsizetype end() const { return start + text.size(); }
};

class ToolsRichText final
{
public:
    ToolsRichText() = delete;

    // Hidden sections removed; a literal backslash and n becomes a line
    // break. Each "!hide!" closes the one before it; a last "!hide!" without a
    // partner stays visible. One `text` item.
    static QList<TextItem> prepareText(const QString &text);

    // Every `text` item split at "!code!" (any letter case) into text and
    // promocode runs.
    static void splitByPromocode(QList<TextItem> &items);

    // Every `text` item split at the 18 colour tags (any letter case), in the
    // order of kTextItemColors.
    static void splitByColors(QList<TextItem> &items);

    // One span per item, in order: the base style (white when it has no
    // colour), in the preset's general colour for promo codes, accents and
    // links; colour runs keep the base colour, their box is painted behind.
    // Texts upper-cased when `upperCase` (isDefaultUpperCase of the design).
    static QList<TextSpan> buildSpans(const QList<TextItem> &items, const TextStyle &style, bool upperCase);

    // The spans' texts joined, the text a renderer lays out. Line breaks are
    // "\n": QTextLayout breaks lines at QChar::LineSeparator instead, which
    // takes the same one place, so the spans' offsets hold after replacing.
    static QString joinedText(const QList<TextSpan> &spans);

    // The spans as character formats over joinedText(), for QTextLayout.
    static QList<QTextLayout::FormatRange> formatRanges(const QList<TextSpan> &spans);

    // The boxes, one per line, that the characters [start, end) of a laid
    // out text take, in the layout's coordinates (its position included): a
    // colour span's highlight is drawn behind span.start .. span.end().
    static QList<QRectF> rangeBoxes(const QTextLayout &layout, qsizetype start, qsizetype end);

    // The box colour behind a colour run in the active preset; transparent
    // for a colour the preset does not have and for every other type.
    static QColor getColor(TextItemType type);

    // The preset's general colour, for promo codes and links.
    static QColor generalColor();

    // A dish name with no-break spaces inside its price ("Set 1 200 ₽" keeps
    // "1 200 ₽" on one line). A name without a price comes back unchanged.
    static QString prepareDishName(const QString &name);

    // The markup of a promotion name (Promotion::getNameTextItems), for a
    // line limit; 0 or less means no limit.
    static QList<TextItem> parseName(const QString &name, int maxLines);

    using SplitFunction = std::function<QList<TextItem>(const QString &text)>;

    // Splits `text` at every `tag` (ASCII letters in any case): pieces after
    // an odd number of tags get `type`, the others `text`; empty pieces go.
    static QList<TextItem> _splitByDoubleTag(const QString &text, QLatin1StringView tag, TextItemType type);

    // Replaces every `text` item of `items` by its pieces, unless it splits
    // into nothing or into one `text` piece: then it stays exactly as it
    // was, tag characters included. Items of other types are left alone.
    static void _parseTextItems(QList<TextItem> &items, const SplitFunction &split);
};
