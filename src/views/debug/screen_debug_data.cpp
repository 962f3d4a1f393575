/*
 * Shows a debug payload as a searchable tree and exports it as text. Typing updates m_searchText
 * at once and restarts a single-shot timer, whose timeout passes the text to the tree. The export
 * reads m_payload and m_searchText directly, so it does not wait for the tree.
 */
#include "views/debug/screen_debug_data.h"

#include "support/app/app_paths.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_navigator.h"
#include "views/debug/debug_ui.h"
#include "views/debug/widget_debug_data.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The parameter is moved from here, so the body has to read m_payload; payload no longer holds the
// data.
ScreenDebugData::ScreenDebugData(DebugPayload payload, QWidget *parent) : QWidget(parent), m_payload(std::move(payload))
{
    setObjectName(u"ScreenDebugData"_s);
    DebugUi::paintBlack(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);

    auto *titleRow = new QHBoxLayout;
    auto *back = DebugUi::roundButton(u"←"_s, this);
    back->setObjectName(u"ScreenDebugData_back"_s);
    connect(back, &QPushButton::clicked, this, [] { di<ToolsNavigator>().pop(); });
    auto *title = new QLabel(m_payload.title(), this);
    title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    title->setStyleSheet(u"QLabel { color: white; font-family: Roboto; font-size: 20px; }"_s);
    titleRow->addWidget(back);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto *tools = new QHBoxLayout;
    auto *share = DebugUi::roundButton(u"⇪"_s, this);
    share->setObjectName(u"ScreenDebugData_share"_s);
    connect(share, &QPushButton::clicked, this, &ScreenDebugData::onShareTap);
    m_search = DebugUi::searchField(this);
    connect(m_search, &QLineEdit::textChanged, this, &ScreenDebugData::onSearchTextChanged);
    m_searchDelay = new QTimer(this);
    m_searchDelay->setObjectName(u"ScreenDebugData_searchDelay"_s);
    m_searchDelay->setSingleShot(true);
    m_searchDelay->setInterval(kSearchDelay);
    // m_data is still null at this point. The lambda reads it through this when the timer fires,
    // which takes the event loop and so comes after the constructor has set it.
    connect(m_searchDelay, &QTimer::timeout, this, [this] { m_data->setSearch(m_searchText); });
    tools->addWidget(share);
    tools->addWidget(m_search, 1);
    column->addLayout(tools);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Black by palette: a style sheet here would reach every row of the tree.
    DebugUi::paintBlack(scroll->viewport());
    // Created without a parent because setWidget() below hands ownership to the scroll area.
    m_data = new WidgetDebugData(m_payload, {}, 20, 16);
    DebugUi::paintBlack(m_data);
    scroll->setWidget(m_data);
    column->addWidget(scroll, 1);
}

void ScreenDebugData::onSearchTextChanged(const QString &text)
{
    // Kept at once (the export uses it); the tree follows when typing pauses.
    m_searchText = text.toLower();
    // Starting a running timer restarts it: letters typed at 0, 100 and 200 ms give one
    // setSearch() at about 450 ms, with the last text.
    m_searchDelay->start();
}

void ScreenDebugData::onShareTap()
{
    // Filters by the latest typed text, even when the tap comes within kSearchDelay and the tree
    // still shows the previous search.
    const QString text = m_payload.toFilteredText(m_searchText);
    const QString path = AppPaths::documentsDir() + u"/debug.txt"_s;
    QFile f(path);
    // Truncating replaces the previous export, so the file holds one export at a time. If it
    // cannot be opened, the method stops before the clipboard and the toast, and the error goes to
    // the log only.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logE(u"Could not write the data export [%1]"_s.arg(path), f.errorString());
        return;
    }
    f.write(text.toUtf8());
    f.close();
    // The clipboard gets the exported text itself, not the path; the toast names the path with the
    // platform's separators.
    DebugUi::shareText(text, u"Данные сохранены в файл "_s + QDir::toNativeSeparators(path) + u" и скопированы"_s);
}
