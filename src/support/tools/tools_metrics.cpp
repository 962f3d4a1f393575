/*
 * Keeps named counters and the latest time of named moments in two hash maps, for the whole
 * process. add() and mark() write, while value(), counters() and lastMark() read copies, so no
 * caller holds a reference into the maps. One mutex guards both maps, which lets different threads
 * report and read.
 */
#include "support/tools/tools_metrics.h"

#include <algorithm>

using namespace Qt::StringLiterals;

ToolsMetrics &ToolsMetrics::instance()
{
    static ToolsMetrics metrics;
    return metrics;
}

// The label is part of the identity: name "a" with label "b" and value "c" is stored under
// "a{b=c}", apart from plain "a".
QString ToolsMetrics::key(const QString &name, const QString &labelName, const QString &labelValue)
{
    return labelName.isEmpty() ? name : name + u'{' + labelName + u'=' + labelValue + u'}';
}

void ToolsMetrics::add(const QString &name, const QString &labelName, const QString &labelValue, quint64 by)
{
    std::lock_guard lock(m_mutex);
    Counter &c = m_counters[key(name, labelName, labelValue)];
    // operator[] inserts a blank counter for a new key; the empty name gives it away, and its
    // texts are filled in once.
    if (c.name.isEmpty()) {
        c.name = name;
        c.labelName = labelName;
        c.labelValue = labelValue;
    }
    c.value += by;
}

quint64 ToolsMetrics::value(const QString &name, const QString &labelName, const QString &labelValue) const
{
    std::lock_guard lock(m_mutex);
    // An unknown key yields a default Counter, so the answer is 0 and nothing is inserted.
    return m_counters.value(key(name, labelName, labelValue)).value;
}

QList<ToolsMetrics::Counter> ToolsMetrics::counters() const
{
    QList<Counter> out;
    {
        // The lock covers only the copy; padding and sorting work on the local list and do not
        // hold up add().
        std::lock_guard lock(m_mutex);
        out = m_counters.values();
    }
    for (const char *name : {kMessagesReceived, kDecodeFailures, kMessagesOversize, kReconnects}) {
        const QString n = QString::fromLatin1(name);
        if (std::none_of(out.cbegin(), out.cend(), [&n](const Counter &c) { return c.name == n; }))
            out.append(Counter{n, {}, {}, 0});
    }
    // QHash has no stable order, so sorting keeps the output the same from one call to the next.
    std::sort(out.begin(), out.end(), [](const Counter &a, const Counter &b) {
        return std::tie(a.name, a.labelName, a.labelValue) < std::tie(b.name, b.labelName, b.labelValue);
    });
    return out;
}

QString ToolsMetrics::help(const QString &name)
{
    static const QHash<QString, QString> texts = {
        {QString::fromLatin1(kMessagesReceived), u"Broker messages received on the display's queue."_s},
        {QString::fromLatin1(kMessagesIgnored), u"Broker messages dropped, by the filter that dropped them."_s},
        {QString::fromLatin1(kDecodeFailures), u"Broker messages that could not be read."_s},
        {QString::fromLatin1(kMessagesOversize), u"Broker messages dropped unread for being over brokerMaxMessageBytes."_s},
        {QString::fromLatin1(kReconnects), u"Times the broker link came back by itself after a failure."_s},
        {QString::fromLatin1(kHttpFailures), u"Failed platform requests, by HTTP status (none: no answer)."_s},
    };
    // A name without a text comes back as its own help.
    return texts.value(name, name);
}

void ToolsMetrics::mark(const QString &moment)
{
    std::lock_guard lock(m_mutex);
    m_marks.insert(moment, std::chrono::steady_clock::now());
}

std::optional<std::chrono::steady_clock::time_point> ToolsMetrics::lastMark(const QString &moment) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_marks.constFind(moment);
    if (it == m_marks.cend())
        return std::nullopt;
    return *it;
}

void ToolsMetrics::reset()
{
    std::lock_guard lock(m_mutex);
    m_counters.clear();
    m_marks.clear();
}
