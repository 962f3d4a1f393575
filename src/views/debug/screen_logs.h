#pragma once

#include "support/libs/logger/log_items.h"

#include <QCoro/QCoroTask>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;
class QListWidget;
class QVBoxLayout;

// The logs screen: this run's cached entries, newest first, then the log
// file's (the previous session's) entries, filtered by keyword chips and a
// search, each one copied or shared on its own, the whole list saved.
//
// The file is read from its end, at most its row limit: a log grown by
// someone else to gigabytes is never loaded whole.
class ScreenLogs final : public QWidget
{
    Q_OBJECT
public:
    explicit ScreenLogs(QStringList filterNames, QWidget *parent = nullptr);
    // The screen over given lines instead of the logger's (the gallery):
    // cache lines oldest first, file lines as the file holds them.
    ScreenLogs(QStringList filterNames, const QStringList &cacheLines, QStringList fileLines,
               QWidget *parent = nullptr);

    const QList<std::shared_ptr<LogItem>> &allItems() const { return m_all; }
    const QList<std::shared_ptr<LogItem>> &displayedItems() const { return m_displayed; }
    const LogItems::Filter &filter() const { return m_filter; }
    QLineEdit *searchField() const { return m_search; }
    QWidget *chip(const QString &name) const;
    // The rows of the list as shown (one widget per displayed entry).
    QWidget *row(int index) const;

    // Reads the log file (after the first frame).
    QCoro::Task<void> loadFileLogs();
    void onFilterTap(const QString &name);
    void onFilterLongTap(const QString &name);
    void onSearchTextChanged(const QString &text);
    void onItemTap(int index);
    void onItemCopyTap(int index);
    void onShareItemTap(int index);
    // Saves every entry (not only the shown ones) to a file staff choose in
    // the save dialog. The dialog belongs to the screen and runs on the one
    // event loop: when the screen goes (the staff session ended), the
    // dialog goes with it rather than being left to return into nothing.
    void onShareTap();
    // The save dialog while it is open.
    QFileDialog *saveDialog() const { return m_saveDialog; }
    // The text of the save: every entry's raw text and a line break.
    QString allText() const;

private:
    void build();
    void addFileLines(const QStringList &lines, int maxRows);
    void finishLoading();
    void updateDisplayLogs();
    void rebuildChips();
    void rebuildList();
    QWidget *buildRow(const std::shared_ptr<LogItem> &item, int index);
    void saveTo(const QString &path);

    QStringList m_filterNames;
    QList<std::shared_ptr<LogItem>> m_all;
    QList<std::shared_ptr<LogItem>> m_displayed;
    LogItems::Filter m_filter;
    QLineEdit *m_search = nullptr;
    QWidget *m_chips = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<QWidget *> m_rows;
    QPointer<QFileDialog> m_saveDialog;
};
