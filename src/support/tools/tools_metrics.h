#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

// Counters and moments the health port shows to whoever looks after the
// display: how many broker messages came, how many each filter dropped,
// decode failures, reconnects, HTTP failures by status. The places that see
// these things bump a counter here and move on; nothing is ever read back on
// their path, so a count costs a hash lookup and nothing else.
//
// Counters only grow while the process lives (a scraper works out rates
// itself). Names follow the Prometheus habit: lower snake case, "_total"
// for counters. A label is one "name=value" pair or none.
class ToolsMetrics final
{
    Q_DISABLE_COPY_MOVE(ToolsMetrics)
public:
    // The counters the program keeps, with their one-line help texts.
    static constexpr const char *kMessagesReceived = "gd_broker_messages_received_total";
    static constexpr const char *kMessagesIgnored = "gd_broker_messages_ignored_total";
    static constexpr const char *kDecodeFailures = "gd_broker_decode_failures_total";
    static constexpr const char *kMessagesOversize = "gd_broker_messages_oversize_total";
    static constexpr const char *kReconnects = "gd_broker_reconnects_total";
    static constexpr const char *kHttpFailures = "gd_http_failures_total";
    // Moments.
    static constexpr const char *kLastMessage = "last_message";
    static constexpr const char *kLastContext = "last_context";

    struct Counter {
        QString name;
        QString labelName; // empty: no label
        QString labelValue;
        quint64 value = 0;
    };

    static ToolsMetrics &instance();

    void add(const QString &name, const QString &labelName = {}, const QString &labelValue = {}, quint64 by = 1);
    quint64 value(const QString &name, const QString &labelName = {}, const QString &labelValue = {}) const;
    // Every counter, sorted by name then label, the known ones present even
    // at zero so that a scraper sees them from the first look.
    QList<Counter> counters() const;
    static QString help(const QString &name);

    void mark(const QString &moment);
    std::optional<std::chrono::steady_clock::time_point> lastMark(const QString &moment) const;

    // Tests start from nothing.
    void reset();

private:
    ToolsMetrics() = default;
    static QString key(const QString &name, const QString &labelName, const QString &labelValue);

    mutable std::mutex m_mutex;
    QHash<QString, Counter> m_counters;
    QHash<QString, std::chrono::steady_clock::time_point> m_marks;
};
