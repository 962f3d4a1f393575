#pragma once

#include "support/utils/source_location_compat.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

enum class LogLevel { Trace, Debug, Info, Warning, Error, Fatal };

// One printed entry: the lines the printer made for it (always one here) and
// the level it was logged at.
struct OutputEvent {
    LogLevel level = LogLevel::Info;
    QStringList lines;
    QString joined() const { return lines.join(QLatin1Char('\n')); }
};

// Keeps the latest entries for the logs screen; prints nothing. The logs
// screen reads it on the UI thread while another thread may be logging, so
// every access takes the lock.
class LimitedConsoleOutput final
{
public:
    static constexpr int kLimit = 1000;
    static constexpr double kTrimFraction = 0.1;

    void output(const OutputEvent &event);
    QList<OutputEvent> getCash() const;
    void clear();

private:
    // Kept as UTF-8: a busy display fills the cache with broker messages of
    // up to kMaxEntryLength characters, mostly ASCII JSON, which UTF-16 would
    // hold at twice the size for as long as the program runs.
    struct Kept {
        LogLevel level = LogLevel::Info;
        QList<QByteArray> lines;
    };
    // std::mutex rather than QMutex: the thread sanitizer sees its ordering.
    mutable std::mutex m_mutex;
    QList<Kept> m_cache;
};

class FileSource final
{
public:
    explicit FileSource(QString path) : m_path(std::move(path)) {}
    const QString &path() const { return m_path; }
    QStringList readLines() const;
    int rows = 0;

private:
    QString m_path;
};

// The rolling log file "app_logs.txt" in the documents directory.
class LimitedFileOutput final
{
public:
    LimitedFileOutput(QString documentsDir, int maxRows = 500, int maxLength = 5000, double percent = 0.2);
    void output(const OutputEvent &event);
    FileSource *fileSource() { return m_source.get(); }

private:
    bool waitForFileIfNeed();
    void trimIfNeeded();

    QString m_documentsDir;
    int m_maxRows;
    int m_maxLength;
    double m_percent;
    std::unique_ptr<FileSource> m_source;
    bool m_locateFailed = false;
};

// Whether the log file is written when the debug screen's switch was never
// touched. Windows keeps no journal of a program's standard error, so there
// the file is the log.
#ifdef Q_OS_WIN
inline constexpr bool kLogFileByDefault = true;
#else
inline constexpr bool kLogFileByDefault = false;
#endif

// The one logger of the process. It lives from the first log call to the end;
// its file output is switched on and off in place, so a log call made while the
// output is being switched always lands somewhere.
//
// Most entries come from the UI thread, but not all: Qt's own messages are
// raised where they happen (image decoding on the thread pool) and the broker
// client has a thread of its own. So every entry is written under one lock,
// whole, in the order the threads took it.
//
// No sink gets more than kMaxEntryLength characters of one entry (a broker
// message body can be megabytes); the rest is replaced by a note of how much
// was cut.
class Logger final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxEntryLength = 5000;

    static Logger &instance();

    // Safe to call from any thread.
    void log(LogLevel level, const QString &message, const QString &error = {});
    // A line the cache held before the outputs were rebuilt, logged again at
    // info level into the new cache and file. Not mirrored to the standard
    // error: that had it the first time, and a journal (or, on Windows, where
    // the file is on from the start, every run's console) would show it twice.
    void replay(const QString &line);

    // Rebuilds the outputs: a new, empty cache and, when asked, the file output.
    void registerLogger(bool isFileOutput, std::optional<int> maxLength = {}, std::optional<int> maxRows = {},
                        std::optional<double> percent = {});
    bool hasFileOutput() const;
    LimitedConsoleOutput &cache() { return m_cache; }
    LimitedFileOutput *fileOutput() { return m_file.get(); }

    // Where "app_logs.txt" lives; set once at start-up from the data dir.
    void setDocumentsDir(const QString &dir) { m_documentsDir = dir; }
    QString documentsDir() const { return m_documentsDir; }
    QString logFilePath() const;
    static QString logFilePathIn(const QString &documentsDir);

    void setMirrorToStderr(bool on) { m_stderr = on; }
    // The last line logged at error level or above, as the sinks got it
    // (credentials already masked); for the health port.
    QString lastErrorLine() const;

    static QString formatLine(LogLevel level, const QString &message, const QString &error, const QDateTime &time,
                              int micros);
    static QString levelLabel(LogLevel level);
    // The line as every sink gets it: at most maxLength characters, the end
    // replaced by "… [N characters cut]" when it is longer. `alreadyCut`
    // counts characters dropped before the line was formed.
    static QString limitLine(const QString &line, int maxLength, qsizetype alreadyCut = 0);

private:
    Logger() = default;
    void write(LogLevel level, const QString &message, const QString &error, bool replayed);
    mutable std::recursive_mutex m_mutex;
    int m_maxLength = kMaxEntryLength;
    LimitedConsoleOutput m_cache;
    std::unique_ptr<LimitedFileOutput> m_file;
    QString m_documentsDir;
    bool m_stderr = false;
    bool m_inLog = false;
    QString m_lastError;
};

// Texts that, when a message contains one of them (in any letter case), make the
// whole message be replaced by a marker. Empty in the product.
struct LoggerTools {
    static QStringList hideLogsWithThisText;
    static QString modifyLogMessage(const QString &message);
};

// Builds the logger with the cache output and, when asked, the file output.
QCoro::Task<void> registerLogger(bool isFileOutput, std::optional<int> maxLength = {}, std::optional<int> maxRows = {},
                                 std::optional<double> percent = {});
// Switches the file output; the cached lines are replayed into the new outputs.
QCoro::Task<void> updateLogger(bool isFileOutput);

// Support code logs with a tag: info("ToolsStorage", "getString[...]").
namespace TaggedLogger {
void info(const QString &tag, const QString &message);
void error(const QString &tag, const QString &message);
} // namespace TaggedLogger

namespace LogDetail {
// "QCoro::Task<void> ServiceDevice::init()" -> "ServiceDevice.init"
QString callerName(const char *functionName);
void logCaller(LogLevel level, const std::source_location &where, const QString &message, const QString &error = {});
} // namespace LogDetail

// Caller-named logging for application code: the entry starts with
// "[ServiceDevice.init] ". The caller's name comes from the compiler.
#define logT(msg) ::LogDetail::logCaller(LogLevel::Trace, std::source_location::current(), (msg))
#define logD(msg) ::LogDetail::logCaller(LogLevel::Debug, std::source_location::current(), (msg))
#define logI(msg) ::LogDetail::logCaller(LogLevel::Info, std::source_location::current(), (msg))
#define logW(msg) ::LogDetail::logCaller(LogLevel::Warning, std::source_location::current(), (msg))
#define logE(...) ::LogDetail::logCaller(LogLevel::Error, std::source_location::current(), __VA_ARGS__)
