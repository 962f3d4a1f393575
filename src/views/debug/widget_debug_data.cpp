/*
 * Draws a debug payload as a foldable tree of labels and flat buttons, narrowed and marked by a
 * search text. A new search or a toggled list changes m_search or m_unfolded and then calls
 * rebuild(), which deletes the whole body and builds another. rebuild() walks the items and hands
 * their values to addValue(), which calls itself for the children of unfolded lists. Both draw on
 * one row budget through takeRow(), and once m_cut is set their loops stop.
 */
#include "views/debug/widget_debug_data.h"

#include "support/utils/utils_accessible.h"
#include "views/debug/debug_ui.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The last number is the alpha out of 255: 138 is about 54 % opaque, 204 is 80 % and 77 about 30
// %.
const QColor kValueColour(255, 255, 255, 138);
const QColor kTitleColour(0xF1, 0xC4, 0x0F, 204);
const QColor kHitColour(231, 76, 60, 77);

// A QLabel draws its text with WindowText and a plain QFrame box its line, so this serves both.
void colour(QWidget *widget, const QColor &text)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
}

// The red tint of a header or title whose values hold the search text.
void tint(QWidget *widget)
{
    // Without this the label does not fill its background and the Window colour would not show.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, kHitColour);
    widget->setPalette(palette);
}

} // namespace

WidgetDebugData::WidgetDebugData(DebugPayload payload, QString search, int nameSize, int valueSize, QWidget *parent)
    : QWidget(parent), m_payload(std::move(payload)), m_search(std::move(search)), m_nameSize(nameSize),
      m_valueSize(valueSize)
{
    setObjectName(u"WidgetDebugData"_s);
    // Must exist before rebuild(), which adds the body through layout().
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// The unfolded paths are kept, so open lists stay open while the search changes.
void WidgetDebugData::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    m_search = search;
    rebuild();
}

// remove() returns false for a path that was not in the set, meaning the list was folded, and the
// path is then inserted. The state is kept by path because no widget outlives a rebuild.
void WidgetDebugData::toggle(const QString &path)
{
    if (!m_unfolded.remove(path))
        m_unfolded.insert(path);
    rebuild();
}

// The first row that does not fit sets m_cut: exactly 100 rows leave it false, the 101st request
// sets it.
bool WidgetDebugData::takeRow()
{
    if (m_rows >= kMaxRows) {
        m_cut = true;
        return false;
    }
    ++m_rows;
    return true;
}

void WidgetDebugData::rebuild()
{
    // Null on the first run, which delete accepts. Later it takes every row with it at once, so a
    // row's own signal handler must not get here directly.
    delete m_body;
    m_rows = 0;
    m_cut = false;
    m_body = new QWidget(this);
    m_body->setObjectName(u"WidgetDebugData_body"_s);
    // Fonts and colours by palette, no style sheets: a style sheet makes
    // every row polish itself through it, which cost more than the rows.
    QFont font(u"Roboto"_s);
    font.setPixelSize(m_valueSize);
    // The rows are children of the body and inherit this font; the headers then set their own
    // size.
    m_body->setFont(font);
    DebugUi::paintBlack(m_body);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (const DebugItem &item : m_payload.getItems()) {
        if (m_cut)
            break;
        const bool nameHit = !m_search.isEmpty() && item.name.contains(m_search, Qt::CaseInsensitive);
        const QList<std::shared_ptr<DebugValue>> values = item.getFilteredValues(m_search);
        // Under a search, what does not contain it is not built at all.
        bool valueHit = false;
        if (!m_search.isEmpty())
            for (const auto &v : values)
                if ((valueHit = v->containsText(m_search)))
                    break;
        if (!m_search.isEmpty() && !nameHit && values.isEmpty())
            continue;
        // An item without a name gets no header and spends no row on one; its values follow
        // directly.
        if (!item.name.isEmpty()) {
            if (!takeRow())
                break;
            auto *header = new QLabel(m_body);
            header->setObjectName(u"WidgetDebugData_header"_s);
            UtilsAccessible::setName(header, item.name);
            header->setTextFormat(Qt::RichText);
            QString html;
            if (nameHit)
                html = DebugUi::highlighted(item.name, m_search, Qt::white);
            else if (valueHit)
                html = DebugUi::highlighted(item.name, {}, QColor(0xE7, 0x4C, 0x3C, 204));
            else
                html = DebugUi::highlighted(item.name, {}, Qt::white);
            header->setText(html);
            QFont nameFont = header->font();
            nameFont.setPixelSize(m_nameSize);
            header->setFont(nameFont);
            header->setMargin(2);
            // Shows that a value below holds the search text even while the list it sits in is
            // folded.
            if (valueHit)
                tint(header);
            column->addWidget(header);
        }
        for (const auto &value : values) {
            if (m_cut)
                break;
            // Paths start with the item's name: the value "Accept" of the item "Headers" gets
            // "Headers/Accept".
            addValue(column, value, item.name + u'/' + value->name, 0);
        }
    }
    // This line does not go through takeRow(), so it appears although the budget is spent.
    if (m_cut) {
        auto *more = new QLabel(
            u"Показаны первые %1 строк. Остальное найдёт поиск, целиком всё есть в выгрузке"_s.arg(kMaxRows), m_body);
        more->setObjectName(u"WidgetDebugData_more"_s);
        colour(more, kValueColour);
        column->addWidget(more);
    }
    column->addStretch(1);
    layout()->addWidget(m_body);
}

// Spends one row on the value itself; a list's children each spend their own. A deep tree
// therefore stops wherever the budget runs out, at any level.
void WidgetDebugData::addValue(QVBoxLayout *layout, const std::shared_ptr<DebugValue> &value, const QString &path,
                               int depth)
{
    if (!takeRow())
        return;
    if (auto simple = std::dynamic_pointer_cast<DebugValueSimple>(value)) {
        auto *line = new QLabel(layout->parentWidget());
        line->setObjectName(u"WidgetDebugData_value"_s);
        colour(line, kValueColour);
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const QString text = simple->name + u": "_s + simple->value;
        // Plain text lays out several times faster than rich text: only a
        // line with something to mark needs it.
        if (!m_search.isEmpty() && text.contains(m_search, Qt::CaseInsensitive)) {
            line->setTextFormat(Qt::RichText);
            line->setText(DebugUi::highlighted(text, m_search, QColor(255, 255, 255, 138)));
        } else {
            line->setTextFormat(Qt::PlainText);
            line->setText(text);
        }
        layout->addWidget(line);
        return;
    }
    auto list = std::dynamic_pointer_cast<DebugValueList>(value);
    if (!list)
        return;
    auto *title = new QPushButton(layout->parentWidget());
    title->setObjectName(u"WidgetDebugData_list_"_s + path);
    title->setFlat(true);
    title->setCursor(Qt::PointingHandCursor);
    const bool titleHit = !m_search.isEmpty() && list->title.contains(m_search, Qt::CaseInsensitive);
    // Worked out only when the title itself has no match: a matching title is highlighted, a match
    // further down tints it instead.
    const bool childHit = !m_search.isEmpty() && !titleHit && list->containsText(m_search);
    auto *label = new QLabel(title);
    label->setObjectName(u"WidgetDebugData_title"_s);
    // The label covers the button; clicks have to pass through it to reach the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    colour(label, kTitleColour);
    if (childHit)
        tint(label);
    if (titleHit) {
        label->setTextFormat(Qt::RichText);
        label->setText(DebugUi::highlighted(list->title, m_search, QColor(0xF1, 0xC4, 0x0F, 204)));
    } else {
        label->setTextFormat(Qt::PlainText);
        label->setText(list->title);
    }
    auto *titleLayout = new QVBoxLayout(title);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(label);
    // A QPushButton sizes itself by its own text, which is empty here, so the height comes from
    // the label.
    title->setMinimumHeight(label->sizeHint().height());
    // The rebuild deletes this button: toggle after its click has finished.
    connect(title, &QPushButton::clicked, this,
            [this, path] { QTimer::singleShot(0, this, [this, path] { toggle(path); }); });
    layout->addWidget(title);
    // A folded list costs one row however many children it has. A search does not unfold it; the
    // tint only hints at what is inside.
    if (!m_unfolded.contains(path))
        return;
    auto *box = new QFrame(layout->parentWidget());
    box->setObjectName(u"WidgetDebugData_children"_s);
    box->setFrameShape(QFrame::Box);
    // Colours the frame's line; the labels inside set their own text colour.
    colour(box, QColor(255, 255, 255, 30));
    auto *children = new QVBoxLayout(box);
    children->setContentsMargins(8, 4, 4, 4);
    children->setSpacing(2);
    for (const auto &child : list->children) {
        if (m_cut)
            break;
        // Under a search, only the children that hold it (all of them when
        // the title itself does).
        if (!m_search.isEmpty() && !titleHit && !child->containsText(m_search))
            continue;
        // Extends the path by one name, so a child "0" of "Body/items" becomes "Body/items/0" and
        // can be unfolded on its own.
        addValue(children, child, path + u'/' + child->name, depth + 1);
    }
    layout->addWidget(box);
}
