/*
 * Shows log entries as a filtered list fed from two sources: the logger's cache, read in the
 * constructor, and the log file's last rows, read once the event loop runs. Both end up in m_all;
 * LogItems::displayed() filters that into m_displayed, and m_rows holds one widget per displayed
 * item at the same index. Chips and the search field change m_filter, after which the list is
 * filtered and rebuilt; a tap on a row flips its item's expanded flag and only rebuilds. A rebuild
 * discards widgets that may still be handling a press, so chip presses and row taps act one event
 * loop turn later.
 */
#include "views/debug/screen_logs.h"

#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_flushbar.h"
#include "support/tools/tools_navigator.h"
#include "support/utils/utils_async.h"
#include "views/debug/debug_ui.h"
#include "views/debug/widget_debug_data.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// A folded row is cut twice, to this many characters and then to kCollapsedLines lines, so that
// one long line and many short ones both stay small.
constexpr int kCollapsedChars = 200;
// The file output's row limit (the only one the program uses).
constexpr int kFileRows = 500;
// An opened row has this limit but none on its lines. Copying and sharing use the raw text, so the
// cut does not affect them.
constexpr int kExpandedChars = 2000;
constexpr int kCollapsedLines = 6;

// A chip: a tap includes, a long press excludes.
class FilterChip final : public QLabel
{
public:
    FilterChip(const QString &name, QWidget *parent) : QLabel(name, parent), m_name(name)
    {
        // ScreenLogs::chip() finds the chip by this name.
        setObjectName(u"ScreenLogs_chip_"_s + name);
        setCursor(Qt::PointingHandCursor);
        setMinimumWidth(40);
        setAlignment(Qt::AlignCenter);
        // A press held for 500 ms fires onLongPress while the button is still down; m_long then
        // keeps the release from counting as a tap as well.
        m_timer.setSingleShot(true);
        m_timer.setInterval(500);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_long = true;
            if (onLongPress)
                onLongPress(m_name);
        });
    }
    std::function<void(const QString &)> onTap;
    std::function<void(const QString &)> onLongPress;

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        m_long = false;
        m_timer.start();
    }
    // A release after 200 ms stops the timer before it fires and counts as a tap; one after 700 ms
    // finds m_long set and does nothing.
    void mouseReleaseEvent(QMouseEvent *) override
    {
        m_timer.stop();
        if (!m_long && onTap)
            onTap(m_name);
    }

private:
    QString m_name;
    QTimer m_timer;
    bool m_long = false;
};

// Reacts to a tap and a long press on an entry's row.
class RowPress final : public QObject
{
public:
    // The row becomes the parent, so this object and its timer are deleted with the row and nobody
    // has to keep the pointer.
    RowPress(QWidget *row, std::function<void()> tap, std::function<void()> longPress)
        : QObject(row), m_tap(std::move(tap)), m_longPress(std::move(longPress))
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(500);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_long = true;
            m_longPress();
        });
        row->installEventFilter(this);
    }

protected:
    // The tap is posted with the row as its context: it is dropped if the row is deleted first,
    // and the row has finished with the release before the list is rebuilt.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            m_long = false;
            m_timer.start();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // Read before the stop, which clears it. A release without a press before it finds no
            // running timer and is no tap.
            const bool wasPending = m_timer.isActive();
            m_timer.stop();
            if (wasPending && !m_long)
                QTimer::singleShot(0, parent(), m_tap);
        }
        // The filter only watches; the event still reaches the row.
        return false;
    }

private:
    std::function<void()> m_tap;
    std::function<void()> m_longPress;
    QTimer m_timer;
    bool m_long = false;
};

// The first lines of a text, the rest cut with an ellipsis.
QString firstLines(const QString &text, int lines)
{
    // Starting at -1 makes the first search begin at 0. With lines = 2, "a\nb\nc" gives at = 1,
    // then 3, and the result is "a\nb" plus the ellipsis; "a\nb" has a single break, so it comes
    // back whole.
    qsizetype at = -1;
    for (int i = 0; i < lines; ++i) {
        at = text.indexOf(u'\n', at + 1);
        if (at < 0)
            return text;
    }
    return text.left(at) + u"…"_s;
}
} // namespace

// Shows the cached entries at once, before finishLoading() adds the default "request" filter. The
// zero timer lets the constructor return before the file is read, and having the screen as its
// context cancels the call if the screen is deleted first.
ScreenLogs::ScreenLogs(QStringList filterNames, QWidget *parent)
    : QWidget(parent), m_filterNames(std::move(filterNames))
{
    build();
    // This run's entries, newest first.
    const QList<OutputEvent> cached = Logger::instance().cache().getCash();
    for (auto it = cached.crbegin(); it != cached.crend(); ++it)
        m_all << LogItems::mapLogs(it->joined(), false);
    rebuildChips();
    updateDisplayLogs();
    QPointer<ScreenLogs> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            runDetached(self->loadFileLogs());
    });
}

// Finishes loading inside the constructor, with no timer. The file lines are taken as given;
// kFileRows only goes into the title's text.
ScreenLogs::ScreenLogs(QStringList filterNames, const QStringList &cacheLines, QStringList fileLines, QWidget *parent)
    : QWidget(parent), m_filterNames(std::move(filterNames))
{
    build();
    for (auto it = cacheLines.crbegin(); it != cacheLines.crend(); ++it)
        m_all << LogItems::mapLogs(*it, false);
    addFileLines(fileLines, kFileRows);
    finishLoading();
}

// Both constructors call this first: rebuildChips() and rebuildList() use m_chips, m_list and
// m_listLayout without a null check.
void ScreenLogs::build()
{
    setObjectName(u"ScreenLogs"_s);
    DebugUi::paintBlack(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);

    auto *tools = new QHBoxLayout;
    auto *back = DebugUi::roundButton(u"←"_s, this);
    back->setObjectName(u"ScreenLogs_back"_s);
    connect(back, &QPushButton::clicked, this, [] { di<ToolsNavigator>().pop(); });
    auto *save = DebugUi::roundButton(u"⇪"_s, this);
    save->setObjectName(u"ScreenLogs_save"_s);
    connect(save, &QPushButton::clicked, this, &ScreenLogs::onShareTap);
    m_search = DebugUi::searchField(this);
    connect(m_search, &QLineEdit::textChanged, this, &ScreenLogs::onSearchTextChanged);
    tools->addWidget(back);
    tools->addWidget(save);
    tools->addWidget(m_search, 1);
    column->addLayout(tools);

    m_chips = new QWidget(this);
    // Installs itself on m_chips. rebuildChips() casts it back to QHBoxLayout, so the type here
    // must stay the same.
    new QHBoxLayout(m_chips);
    m_chips->layout()->setContentsMargins(0, 4, 0, 4);
    column->addWidget(m_chips);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"ScreenLogs_scroll"_s);
    // Gives m_list the width of the viewport, so that long entries wrap.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: black; }"_s);
    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(6);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);
}

// Takes the lines oldest first and appends them newest first under a title. maxRows is only
// printed in that title; cutting the lines is up to the caller. Without lines there is no title
// either.
void ScreenLogs::addFileLines(const QStringList &lines, int maxRows)
{
    if (lines.isEmpty())
        return;
    m_all << LogItems::title(u"Old session logs\nLines count["_s + QString::number(lines.size()) +
                             u"]\nMax Cash Size["_s + QString::number(maxRows) + u"]"_s);
    for (auto it = lines.crbegin(); it != lines.crend(); ++it)
        m_all << LogItems::mapLogs(*it, true);
}

// Runs once, after the last entries are in. The count is taken before the end title joins m_all
// but includes the old session's title: 3 cached items, that title and 2 file items give 6.
// "request" is preselected only if its chip was not already set either way while the file was
// pending.
void ScreenLogs::finishLoading()
{
    m_all << LogItems::title(u"Logs End\nLines count["_s + QString::number(m_all.size()) + u"]\nMax Cash Size["_s +
                             QString::number(LimitedConsoleOutput::kLimit) + u"]"_s);
    // By default only the requests: the rest is a tap on the chip away.
    if (!m_filter.isExcluded(u"request"_s) && !m_filter.isIncluded(u"request"_s))
        m_filter.included << u"request"_s;
    rebuildChips();
    updateDisplayLogs();
}

// Nothing is awaited here, so it runs through in one go. With no file output, no source or a read
// that throws, the old session's entries are left out, but finishLoading() still runs and the list
// gets its end title and default filter.
QCoro::Task<void> ScreenLogs::loadFileLogs()
{
    try {
        LimitedFileOutput *file = Logger::instance().fileOutput();
        FileSource *source = file ? file->fileSource() : nullptr;
        // The file's end only (readLines never reads more), and of that at
        // most the output's row limit.
        if (source) {
            QStringList lines = source->readLines();
            // Of 700 lines, mid(200) keeps the last 500, which are the newest; the title then
            // counts 500.
            if (lines.size() > kFileRows)
                lines = lines.mid(lines.size() - kFileRows);
            addFileLines(lines, kFileRows);
        }
    } catch (const std::exception &e) {
        logE(u"ScreenLogs"_s, QString::fromUtf8(e.what()));
    }
    finishLoading();
    co_return;
}

// Null when no chip has that name. The pointer is good only until the next rebuildChips().
QWidget *ScreenLogs::chip(const QString &name) const
{
    return m_chips->findChild<QWidget *>(u"ScreenLogs_chip_"_s + name);
}

QWidget *ScreenLogs::row(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index) : nullptr;
}

// Deletes the chips at once, not with deleteLater(), so it must not run inside a chip's own event
// handler.
void ScreenLogs::rebuildChips()
{
    QLayout *layout = m_chips->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        // The stretch at the end has no widget; deleting the null pointer does nothing.
        delete item->widget();
        delete item;
    }
    for (const QString &name : std::as_const(m_filterNames)) {
        auto *c = new FilterChip(name, m_chips);
        const QString fill = m_filter.isIncluded(name)   ? u"#3CB670"_s
                             : m_filter.isExcluded(name) ? u"#E74C3C"_s
                                                         : u"transparent"_s;
        c->setProperty("state", m_filter.isIncluded(name)   ? u"included"_s
                                : m_filter.isExcluded(name) ? u"excluded"_s
                                                            : u"neutral"_s);
        c->setStyleSheet(u"QLabel { color: white; background: %1; border: 1px solid white; border-radius: 14px;"
                         " padding: 4px 12px; font-family: Roboto; font-size: 14px; }"_s.arg(fill));
        // Also the timers' context, so a screen deleted before they fire cancels the call. The
        // name is captured by value because the chip that passed it dies in the rebuild.
        QPointer<ScreenLogs> self(this);
        // The chips are rebuilt by their own press: act after it.
        c->onTap = [self](const QString &n) { QTimer::singleShot(0, self, [self, n] { self->onFilterTap(n); }); };
        c->onLongPress = [self](const QString &n) {
            QTimer::singleShot(0, self, [self, n] { self->onFilterLongTap(n); });
        };
        layout->addWidget(c);
    }
    static_cast<QHBoxLayout *>(layout)->addStretch(1);
}

void ScreenLogs::onFilterTap(const QString &name)
{
    m_filter.onTap(name);
    rebuildChips();
    updateDisplayLogs();
}

void ScreenLogs::onFilterLongTap(const QString &name)
{
    m_filter.onLongPress(name);
    rebuildChips();
    updateDisplayLogs();
}

// The chips do not depend on the search, so only the list is rebuilt.
void ScreenLogs::onSearchTextChanged(const QString &text)
{
    m_filter.search = text.toLower();
    updateDisplayLogs();
}

// The one place that replaces m_displayed. The rows must be rebuilt right after it, since their
// handlers hold indexes into it.
void ScreenLogs::updateDisplayLogs()
{
    m_displayed = LogItems::displayed(m_all, m_filter);
    rebuildList();
}

void ScreenLogs::rebuildList()
{
    // Gone from the screen now; deleted once the press that asked for the
    // rebuild has finished with them.
    for (QWidget *w : std::as_const(m_rows)) {
        w->hide();
        w->deleteLater();
    }
    m_rows.clear();
    // Frees the layout's own items only; the row widgets belong to m_list and go through
    // deleteLater() above.
    while (QLayoutItem *item = m_listLayout->takeAt(0))
        delete item;
    for (int i = 0; i < m_displayed.size(); ++i) {
        QWidget *w = buildRow(m_displayed.at(i), i);
        m_rows << w;
        m_listLayout->addWidget(w);
    }
    // Takes up the spare height, so that a few rows stay together at the top.
    m_listLayout->addStretch(1);
}

// Builds the row for m_displayed[index]. Its handlers capture the index, not the item, so the row
// is valid only as long as m_displayed is unchanged.
QWidget *ScreenLogs::buildRow(const std::shared_ptr<LogItem> &item, int index)
{
    auto *row = new QWidget(m_list);
    row->setObjectName(u"ScreenLogs_row"_s);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    if (item->expanded) {
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *copy = DebugUi::roundButton(u"Копировать"_s, row);
        copy->setObjectName(u"ScreenLogs_copy"_s);
        connect(copy, &QPushButton::clicked, this, [this, index] { onItemCopyTap(index); });
        auto *share = DebugUi::roundButton(u"Отправить"_s, row);
        share->setObjectName(u"ScreenLogs_share"_s);
        connect(share, &QPushButton::clicked, this, [this, index] { onShareItemTap(index); });
        buttons->addWidget(copy);
        buttons->addWidget(share);
        column->addLayout(buttons);
    }
    auto *line = new QHBoxLayout;
    auto *date = new QLabel(item->dateText, row);
    date->setFixedWidth(70);
    date->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    date->setStyleSheet(u"QLabel { color: %1; font-family: Roboto; font-size: 13px; }"_s.arg(item->color.name()));
    line->addWidget(date, 0, Qt::AlignTop);

    const int limit = item->expanded ? kExpandedChars : kCollapsedChars;
    QColor bodyColor = item->isOldSession ? QColor(255, 255, 255, 153) : QColor(Qt::white);
    QString text = item->displayText;
    // The kind check is what makes the static_cast valid; for other kinds the pointer is null and
    // the request parts below are skipped.
    const auto *request =
        item->kind() == LogItem::Kind::request ? static_cast<const LogItemRequest *>(item.get()) : nullptr;
    // A request shows its URL instead of the display text, and its red or blue also replaces the
    // dimmed white of an old session.
    if (request) {
        text = request->url;
        bodyColor = request->hasError() ? LogItems::kRed : QColor(0x4A, 0x9E, 0xFF);
    }
    // A folded line of 300 characters is cut to 200 here and gets its ellipsis below, where the
    // full length is compared with the limit.
    QString shown = text.left(limit);
    if (!item->expanded)
        shown = firstLines(shown, kCollapsedLines);
    auto *body = new QLabel(row);
    body->setObjectName(u"ScreenLogs_body"_s);
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    body->setText(DebugUi::highlighted(shown + (text.size() > limit ? u"…"_s : QString()), m_filter.search, bodyColor));
    body->setStyleSheet(u"QLabel { font-family: Roboto; font-size: 14px; }"_s);
    line->addWidget(body, 1);
    column->addLayout(line);

    if (request && item->expanded) {
        // The code and headers appear only when present, the body always. Parsed JSON is
        // preferred, with the raw text as the fallback.
        DebugPayload payload;
        if (request->code)
            payload.put(u"Code"_s, QJsonValue(*request->code));
        if (request->headersJson)
            payload.put(u"Headers"_s, *request->headersJson);
        else if (request->headers)
            payload.put(u"Headers"_s, QJsonValue(*request->headers));
        payload.put(u"Body"_s, request->dataJson ? *request->dataJson : QJsonValue(request->data));
        auto *frame = new QWidget(row);
        frame->setObjectName(u"ScreenLogs_details"_s);
        frame->setStyleSheet(u"#ScreenLogs_details { border: 1px solid rgba(255,255,255,30); }"_s);
        auto *frameLayout = new QVBoxLayout(frame);
        frameLayout->addWidget(new WidgetDebugData(payload, m_filter.search, 14, 14, frame));
        column->addWidget(frame);
    }
    // The long press copies without rebuilding the list, so it can run straight from the timer
    // while the row is still held.
    new RowPress(
        row, [this, index] { onItemTap(index); }, [this, index] { onItemCopyTap(index); });
    return row;
}

// The flag sits on the item, not the widget, so the new row picks it up. m_displayed is not
// filtered again and the indexes stay as they were.
void ScreenLogs::onItemTap(int index)
{
    if (index < 0 || index >= m_displayed.size())
        return;
    m_displayed.at(index)->expanded = !m_displayed.at(index)->expanded;
    rebuildList();
}

// Copies the raw text, not the shortened text or URL the row shows.
void ScreenLogs::onItemCopyTap(int index)
{
    if (index < 0 || index >= m_displayed.size())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_displayed.at(index)->rawText);
    di<ToolsFlushbar>().showMessage(u"Скопировано"_s);
}

void ScreenLogs::onShareItemTap(int index)
{
    if (index < 0 || index >= m_displayed.size())
        return;
    DebugUi::shareText(m_displayed.at(index)->rawText, u"Запись скопирована"_s);
}

// Follows the order of m_all, so each session's entries come out newest first, with the titles
// between them.
QString ScreenLogs::allText() const
{
    QString text;
    for (const auto &item : m_all)
        text += item->rawText + u'\n';
    return text;
}

// Returns as soon as the dialog is open; saveTo() does the writing when a file is chosen, and a
// cancel writes nothing. A second tap meanwhile brings the same dialog forward.
void ScreenLogs::onShareTap()
{
    if (m_saveDialog) {
        m_saveDialog->raise();
        m_saveDialog->activateWindow();
        return;
    }
    const QString proposed = u"logs-"_s + QString::number(QDateTime::currentMSecsSinceEpoch()) + u".txt"_s;
    // Not the static getSaveFileName: its dialog lives on the stack of a
    // loop of its own, and a screen deleted meanwhile (the staff session
    // ended) would take the dialog with it a second time.
    auto *dialog = new QFileDialog(this, u"Please select an output file:"_s);
    dialog->setObjectName(u"ScreenLogs_saveDialog"_s);
    // Closing deletes the dialog, which clears the QPointer m_saveDialog, so the next tap creates
    // a new one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(proposed);
    connect(dialog, &QFileDialog::fileSelected, this, &ScreenLogs::saveTo);
    m_saveDialog = dialog;
    dialog->open();
}

// The text is collected now, not when the dialog opened, so entries loaded in between are
// included. An existing file is overwritten; if it cannot be opened, the error is logged and shown
// and nothing is written.
void ScreenLogs::saveTo(const QString &path)
{
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logE(u"Could not save the logs [%1]"_s.arg(path), f.errorString());
        di<ToolsFlushbar>().showError(u"Не удалось сохранить: "_s + f.errorString());
        return;
    }
    f.write(allText().toUtf8());
    f.close();
    di<ToolsFlushbar>().showMessage(u"Saved"_s);
}
