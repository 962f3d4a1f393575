#pragma once

#include "support/libs/debug/debug_payload.h"

#include <QSet>
#include <QString>
#include <QWidget>

class QVBoxLayout;

// The payload as a tree: each item's name, then its values; lists start
// folded and a tap on a list's title unfolds it. Occurrences of the search
// text are shown on red.
class WidgetDebugData final : public QWidget
{
    Q_OBJECT
public:
    WidgetDebugData(DebugPayload payload, QString search, int nameSize, int valueSize, QWidget *parent = nullptr);

    void setSearch(const QString &search);
    const QString &search() const { return m_search; }
    // Folds or unfolds the list at `path` (names joined by "/").
    void toggle(const QString &path);
    bool isUnfolded(const QString &path) const { return m_unfolded.contains(path); }
    const DebugPayload &payload() const { return m_payload; }

private:
    void rebuild();
    void addValue(QVBoxLayout *layout, const std::shared_ptr<DebugValue> &value, const QString &path, int depth);

    DebugPayload m_payload;
    QString m_search;
    int m_nameSize;
    int m_valueSize;
    QSet<QString> m_unfolded;
    QWidget *m_body = nullptr;
};
