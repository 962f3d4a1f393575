#pragma once

#include "support/libs/debug/debug_payload.h"

#include <QSet>
#include <QString>
#include <QWidget>

class QVBoxLayout;

// The payload as a tree: each item's name, then its values; lists start
// folded and a tap on a list's title unfolds it. Occurrences of the search
// text are shown on red.
//
// With a search text only what contains it is built: the items and values
// that match (all of an item's values when its name matches, all of a list's
// children when its title does). Every rebuild builds at most kMaxRows rows,
// so that a payload of tens of thousands of values costs no more than a frame
// on the UI thread; a last line then says that more is there, for the search
// to narrow down (the export always has everything).
class WidgetDebugData final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxRows = 100;

    WidgetDebugData(DebugPayload payload, QString search, int nameSize, int valueSize, QWidget *parent = nullptr);

    void setSearch(const QString &search);
    const QString &search() const { return m_search; }
    // Folds or unfolds the list at `path` (names joined by "/").
    void toggle(const QString &path);
    bool isUnfolded(const QString &path) const { return m_unfolded.contains(path); }
    const DebugPayload &payload() const { return m_payload; }
    // Rows the last rebuild built, and whether it stopped at kMaxRows.
    int builtRows() const { return m_rows; }
    bool isCut() const { return m_cut; }

private:
    void rebuild();
    void addValue(QVBoxLayout *layout, const std::shared_ptr<DebugValue> &value, const QString &path, int depth);
    // Takes one row of the budget; false (and the cut noted) when none is left.
    bool takeRow();

    DebugPayload m_payload;
    QString m_search;
    int m_nameSize;
    int m_valueSize;
    QSet<QString> m_unfolded;
    QWidget *m_body = nullptr;
    int m_rows = 0;
    bool m_cut = false;
};
