/*
 * Supplies the diagnostic screens with styled widgets, search highlighting as rich text, and
 * sharing through the clipboard. Text goes through escaped() before it becomes markup, so logged
 * data containing tags is shown literally. Widgets made here belong to the parent passed in.
 */
#include "views/debug/debug_ui.h"

#include "support/app/service_locator.h"
#include "support/libs/logger/log_items.h"
#include "support/tools/tools_flushbar.h"

#include <QApplication>
#include <QClipboard>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace DebugUi {

// Escaping comes first: done the other way round, the inserted line breaks would be escaped too
// and show up as text.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped().replace(u"\n"_s, u"<br>"_s);
}

// A negative maxChars means no limit. The cut comes before the search, so a match running past it
// is not marked: "terminal" with maxChars 5 becomes "termi…", and searching "minal" finds nothing.
QString highlighted(const QString &text, const QString &search, const QColor &color, int maxChars)
{
    const QString shown = maxChars >= 0 && text.size() > maxChars ? text.left(maxChars) + u"…"_s : text;
    QString html = u"<span style=\"color:%1\">"_s.arg(color.name(QColor::HexArgb));
    // Splits the raw text and escapes each piece afterwards. Searching escaped text would let
    // "amp" match inside the entity that stands for "&" and break it apart.
    for (const auto &[piece, hit] : LogItems::splitBySearch(shown, search)) {
        if (hit)
            html += u"<span style=\"font-weight:700; background-color:%1\">%2</span>"_s.arg(kHighlight.name(),
                                                                                            escaped(piece));
        else
            html += escaped(piece);
    }
    return html + u"</span>"_s;
}

QPushButton *roundButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(u"QPushButton { color: white; background: transparent; border: 1px solid white;"
                     " border-radius: 14px; padding: 4px 12px; font-family: Roboto; font-size: 14px; }"
                     "QPushButton:pressed { background: rgba(255,255,255,60); }"_s);
    return b;
}

QString switchStyle()
{
    // Adjacent literals join before the suffix applies, so arg() works on the whole sheet and
    // fills both %1 places with the highlight colour.
    return u"QCheckBox { color: white; font-family: Roboto; font-size: 16px; spacing: 10px; }"
           "QCheckBox::indicator { width: 18px; height: 18px; border: 2px solid white; border-radius: 4px;"
           " background: transparent; }"
           "QCheckBox::indicator:checked { background: %1; border-color: %1; }"_s.arg(kHighlight.name());
}

QLineEdit *searchField(QWidget *parent)
{
    auto *f = new QLineEdit(parent);
    f->setObjectName(u"DebugUi_search"_s);
    f->setPlaceholderText(u"Поиск"_s);
    f->setStyleSheet(u"QLineEdit { color: white; background: transparent; border: 1px solid white;"
                     " border-radius: 4px; padding: 6px; font-family: Roboto; font-size: 16px; }"_s);
    QPalette pal = f->palette();
    // Alpha 97 of 255 is about 38 % opacity, fainter than the typed text.
    pal.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 97));
    f->setPalette(pal);
    return f;
}

void paintBlack(QWidget *widget, const QColor &color)
{
    // A plain child widget does not fill its background by itself, so the Window colour needs this
    // flag to show. Child widgets inherit the palette, including the white text.
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, color);
    pal.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(pal);
}

void shareText(const QString &text, const QString &copied)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    // The toast is optional: without a registered ToolsFlushbar the text is still copied, just
    // without a message.
    if (ServiceLocator::instance().isRegistered<ToolsFlushbar>())
        di<ToolsFlushbar>().showMessage(copied + u" в буфер обмена: на этом устройстве нет меню «Поделиться»"_s);
}

} // namespace DebugUi
