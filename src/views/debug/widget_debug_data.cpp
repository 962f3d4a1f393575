/*
 * Builds a column of labels and flat buttons from a debug payload, and builds it anew whenever the
 * search text or a fold changes. The search text and the set of unfolded paths are the state
 * behind this, and both outlive the widgets that are thrown away. rebuild() writes the item
 * headers, then addValue() writes each value and calls itself for the children of unfolded lists.
 * A tap on a list title ends in toggle(), which changes the set and starts the next rebuild.
 */
#include "views/debug/widget_debug_data.h"

#include "views/debug/debug_ui.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

WidgetDebugData::WidgetDebugData(DebugPayload payload, QString search, int nameSize, int valueSize, QWidget *parent)
    : QWidget(parent), m_payload(std::move(payload)), m_search(std::move(search)), m_nameSize(nameSize),
      m_valueSize(valueSize)
{
    setObjectName(u"WidgetDebugData"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout must be set by now: rebuild() adds the body to it.
    rebuild();
}

void WidgetDebugData::setSearch(const QString &search)
{
    // An unchanged text keeps the present widgets, and with them any text selected in a value.
    if (search == m_search)
        return;
    m_search = search;
    rebuild();
}

void WidgetDebugData::toggle(const QString &path)
{
    // remove() returns true when the path was in the set, so an unfolded list folds here and a
    // folded one is inserted instead.
    if (!m_unfolded.remove(path))
        m_unfolded.insert(path);
    rebuild();
}

void WidgetDebugData::rebuild()
{
    // Null on the first call, which delete accepts. Later the labels, buttons and boxes go with
    // this parent, so a pointer to one of them must not be kept across a rebuild.
    delete m_body;
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (const DebugItem &item : m_payload.getItems()) {
        if (!item.name.isEmpty()) {
            bool valueHit = false;
            if (!m_search.isEmpty())
                for (const auto &v : item.values)
                    valueHit = valueHit || v->containsText(m_search);
            auto *header = new QLabel(m_body);
            header->setObjectName(u"WidgetDebugData_item_"_s + item.name);
            header->setTextFormat(Qt::RichText);
            QString html;
            // A hit in the name decides the text; the background below depends on valueHit alone,
            // so an item that matches in both carries both marks.
            if (!m_search.isEmpty() && item.name.contains(m_search, Qt::CaseInsensitive))
                html = DebugUi::highlighted(item.name, m_search, Qt::white);
            else if (valueHit)
                html = DebugUi::highlighted(item.name, {}, QColor(0xE7, 0x4C, 0x3C, 204));
            else
                html = DebugUi::highlighted(item.name, {}, Qt::white);
            header->setText(html);
            header->setStyleSheet(u"QLabel { font-family: Roboto; font-size: %1px; border-radius: 4px; padding: 2px;"
                                  " background: %2; }"_s.arg(m_nameSize)
                                      .arg(valueHit ? u"rgba(231,76,60,77)"_s : u"transparent"_s));
            column->addWidget(header);
        }
        // An unnamed item gets no header, but its values are still shown, with paths that begin
        // with "/".
        for (const auto &value : item.values)
            addValue(column, value, item.name + u'/' + value->name, 0);
    }
    column->addStretch(1);
    layout()->addWidget(m_body);
}

void WidgetDebugData::addValue(QVBoxLayout *layout, const std::shared_ptr<DebugValue> &value, const QString &path,
                               int depth)
{
    if (auto simple = std::dynamic_pointer_cast<DebugValueSimple>(value)) {
        auto *line = new QLabel(layout->parentWidget());
        line->setObjectName(u"WidgetDebugData_value"_s);
        line->setTextFormat(Qt::RichText);
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->setText(
            DebugUi::highlighted(simple->name + u": "_s + simple->value, m_search, QColor(255, 255, 255, 138)));
        line->setStyleSheet(u"QLabel { font-family: Roboto; font-size: %1px; }"_s.arg(m_valueSize));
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
    // The tint points to a hit below the title, so it is left out when the title itself matches
    // and is highlighted.
    const bool childHit = !m_search.isEmpty() && !titleHit && list->containsText(m_search);
    auto *label = new QLabel(title);
    label->setTextFormat(Qt::RichText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setText(DebugUi::highlighted(list->title, titleHit ? m_search : QString(), QColor(0xF1, 0xC4, 0x0F, 204)));
    label->setStyleSheet(u"QLabel { font-family: Roboto; font-size: %1px; background: %2; }"_s.arg(m_valueSize)
                             .arg(childHit ? u"rgba(231,76,60,77)"_s : u"transparent"_s));
    auto *titleLayout = new QVBoxLayout(title);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(label);
    // The button has no text of its own and its size hint knows nothing of the label, so the
    // height comes from the label.
    title->setMinimumHeight(label->sizeHint().height());
    title->setStyleSheet(u"QPushButton { border: none; text-align: left; }"_s);
    // The rebuild deletes this button: toggle after its click has finished.
    connect(title, &QPushButton::clicked, this,
            [this, path] { QTimer::singleShot(0, this, [this, path] { toggle(path); }); });
    layout->addWidget(title);
    // Children of a folded list are not built at all.
    if (!m_unfolded.contains(path))
        return;
    auto *box = new QWidget(layout->parentWidget());
    box->setObjectName(u"WidgetDebugData_children"_s);
    box->setStyleSheet(u"#WidgetDebugData_children { border: 1px solid rgba(255,255,255,30); }"_s);
    auto *children = new QVBoxLayout(box);
    children->setContentsMargins(8, 4, 4, 4);
    children->setSpacing(2);
    // Under item "App", list "user" with a child list "roles" gives the path "App/user/roles".
    // That path stays in the set while "user" is folded, so "roles" is open again when "user" is.
    for (const auto &child : list->children)
        addValue(children, child, path + u'/' + child->name, depth + 1);
    layout->addWidget(box);
}
