#include "support/libs/logger/logger.h"

#include "support/utils/utils_redaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;

QStringList LoggerTools::hideLogsWithThisText;

QString LoggerTools::modifyLogMessage(const QString &message)
{
    for (const QString &text : std::as_const(hideLogsWithThisText)) {
        if (message.contains(text, Qt::CaseInsensitive))
            return u"HIDED BY LoggerTools.collapseLogsWithThisText key["_s + text + u"]"_s;
    }
    return message;
}

// ---------------------------------------------------------------- cache output

void LimitedConsoleOutput::output(const OutputEvent &event)
{
    Kept kept;
    kept.level = event.level;
    kept.lines.reserve(event.lines.size());
    for (const QString &line : event.lines)
        kept.lines.append(line.toUtf8());
    std::lock_guard lock(m_mutex);
    m_cache.append(std::move(kept));
    if (m_cache.size() > kLimit) {
        const int keep = static_cast<int>(kLimit * (1.0 - kTrimFraction));
        m_cache.remove(0, m_cache.size() - keep);
    }
}

QList<OutputEvent> LimitedConsoleOutput::getCash() const
{
    std::lock_guard lock(m_mutex);
    QList<OutputEvent> events;
    events.reserve(m_cache.size());
    for (const Kept &kept : m_cache) {
        OutputEvent event;
        event.level = kept.level;
        event.lines.reserve(kept.lines.size());
        for (const QByteArray &line : kept.lines)
            event.lines.append(QString::fromUtf8(line));
        events.append(std::move(event));
    }
    return events;
}

void LimitedConsoleOutput::clear()
{
    std::lock_guard lock(m_mutex);
    m_cache.clear();
}

// ----------------------------------------------------------------- file output

namespace {
// The log file is only ever read from its end, at most this much at a time:
// 500 rows of 5000 characters, each up to three bytes in UTF-8. Someone else
// may have grown it far beyond what the output keeps (another program, a
// copy gone wrong), and it must never be loaded whole.
constexpr qint64 kMaxReadBytes = 500 * (5000 * 3 + 1);

bool isOversized(const QString &path)
{
    return QFileInfo(path).size() > kMaxReadBytes;
}
} // namespace

QStringList FileSource::readLines() const
{
    QFile f(m_path);
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "Error while reading file: %s\n", qPrintable(f.errorString()));
        return {};
    }
    const qint64 size = f.size();
    const bool fromTail = size > kMaxReadBytes;
    if (fromTail && !f.seek(size - kMaxReadBytes)) {
        std::fprintf(stderr, "Error while reading file: %s\n", qPrintable(f.errorString()));
        return {};
    }
    QByteArray bytes = f.read(kMaxReadBytes);
    // Started in the middle of a line: that piece is not a line of its own.
    if (fromTail) {
        const qsizetype nl = bytes.indexOf('\n');
        bytes = nl < 0 ? QByteArray() : bytes.mid(nl + 1);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QRegularExpression(u"\r\n|\n|\r"_s));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

LimitedFileOutput::LimitedFileOutput(QString documentsDir, int maxRows, int maxLength, double percent)
    : m_documentsDir(std::move(documentsDir)), m_maxRows(maxRows), m_maxLength(maxLength), m_percent(percent)
{}

bool LimitedFileOutput::waitForFileIfNeed()
{
    if (m_source)
        return true;
    if (m_locateFailed)
        return false;
    if (m_documentsDir.isEmpty() || !QDir().mkpath(m_documentsDir)) {
        std::fprintf(stderr, "Error while wait for file %s \n", "documents directory is not available");
        m_locateFailed = true;
        return false;
    }
    m_source = std::make_unique<FileSource>(Logger::logFilePathIn(m_documentsDir));
    // A file too big to count is over any limit: the first entry trims it.
    if (isOversized(m_source->path()))
        m_source->rows = m_maxRows + 1;
    else if (QFile::exists(m_source->path()))
        m_source->rows = static_cast<int>(m_source->readLines().size());
    return true;
}

void LimitedFileOutput::output(const OutputEvent &event)
{
    if (!waitForFileIfNeed())
        return;
    QString text = event.joined().left(m_maxLength);
    QFile f(m_source->path());
    // Writes happen synchronously on the one loop, so appends and trims can
    // never overlap and stay in entry order.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    m_source->rows += 1;
    f.write(text.toUtf8());
    f.write("\n", 1);
    f.flush();
    f.close();
    trimIfNeeded();
}

void LimitedFileOutput::trimIfNeeded()
{
    if (m_source->rows <= m_maxRows)
        return;
    const int keep = static_cast<int>(m_maxRows * (1.0 - m_percent));
    QStringList lines = m_source->readLines();
    if (lines.size() > keep)
        lines = lines.mid(lines.size() - keep);
    QFile f(m_source->path());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QByteArray out;
    for (const QString &l : std::as_const(lines)) {
        out += l.toUtf8();
        out += '\n';
    }
    f.write(out);
    f.flush();
    m_source->rows = static_cast<int>(lines.size());
}

// ---------------------------------------------------------------------- logger

Logger &Logger::instance()
{
    static Logger *logger = new Logger(); // lives until the process ends
    return *logger;
}

QString Logger::levelLabel(LogLevel level)
{
    switch (level) {
    case LogLevel::Trace:
        return u"[T]"_s;
    case LogLevel::Debug:
        return u"[D]"_s;
    case LogLevel::Info:
        return u"[I]"_s;
    case LogLevel::Warning:
        return u"[W]"_s;
    case LogLevel::Error:
        return u"[E]"_s;
    case LogLevel::Fatal:
        return u"[FATAL]"_s;
    }
    return u"[I]"_s;
}

QString Logger::formatLine(LogLevel level, const QString &message, const QString &error, const QDateTime &time,
                           int micros)
{
    QString t = time.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
    if (micros != 0)
        t += u"%1"_s.arg(micros, 3, 10, QLatin1Char('0'));
    QString line = t + u' ' + levelLabel(level) + u' ' + message;
    if (!error.isEmpty())
        line += u"  ERROR: "_s + error;
    return line;
}

QString Logger::logFilePath() const
{
    return logFilePathIn(m_documentsDir);
}

QString Logger::logFilePathIn(const QString &documentsDir)
{
    return documentsDir + u"/app_logs.txt"_s;
}

QString Logger::limitLine(const QString &line, int maxLength, qsizetype alreadyCut)
{
    if (line.size() <= maxLength && alreadyCut == 0)
        return line;
    // The note's length depends on the number it carries, and that number on
    // how much room the note takes: settle both in a couple of rounds.
    qsizetype kept = std::min<qsizetype>(line.size(), maxLength);
    QString note;
    for (int round = 0; round < 4; ++round) {
        note = u"… ["_s + QString::number(line.size() - kept + alreadyCut) + u" characters cut]"_s;
        const qsizetype room = std::max<qsizetype>(0, maxLength - note.size());
        const qsizetype next = std::min<qsizetype>(line.size(), room);
        if (next == kept)
            break;
        kept = next;
    }
    // Never split a character that takes two UTF-16 units.
    if (kept > 0 && kept < line.size() && line.at(kept - 1).isHighSurrogate())
        --kept;
    note = u"… ["_s + QString::number(line.size() - kept + alreadyCut) + u" characters cut]"_s;
    return line.left(kept) + note;
}

bool Logger::hasFileOutput() const
{
    std::lock_guard lock(m_mutex);
    return m_file != nullptr;
}

void Logger::registerLogger(bool isFileOutput, std::optional<int> maxLength, std::optional<int> maxRows,
                            std::optional<double> percent)
{
    std::lock_guard lock(m_mutex);
    m_cache.clear();
    m_file.reset();
    m_maxLength = maxLength.value_or(kMaxEntryLength);
    if (isFileOutput)
        m_file = std::make_unique<LimitedFileOutput>(m_documentsDir, maxRows.value_or(500), m_maxLength,
                                                     percent.value_or(0.2));
}

namespace {
// Redaction looks at the text around a secret, so a margin is kept past the
// limit before redacting; the far end of a huge body is never scanned.
QString headForRedaction(const QString &text, int maxLength, qsizetype *cut)
{
    const qsizetype keep = qsizetype(maxLength) * 2 + 1024;
    if (text.size() <= keep)
        return text;
    *cut += text.size() - keep;
    return text.left(keep);
}
} // namespace

void Logger::log(LogLevel level, const QString &message, const QString &error)
{
    write(level, message, error, false);
}

void Logger::replay(const QString &line)
{
    write(LogLevel::Info, line, {}, true);
}

void Logger::write(LogLevel level, const QString &message, const QString &error, bool replayed)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto us = duration_cast<microseconds>(now.time_since_epoch()).count();
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(us / 1000);

    std::lock_guard lock(m_mutex);
    qsizetype cut = 0;
    const QString shownMessage = UtilsRedaction::text(headForRedaction(message, m_maxLength, &cut));
    // The error part follows the message; when the message alone is over the
    // limit, none of the error would be shown.
    QString shownError;
    if (!error.isEmpty()) {
        if (shownMessage.size() > m_maxLength)
            cut += error.size() + 9; // and its "  ERROR: " lead
        else
            shownError = UtilsRedaction::text(headForRedaction(error, m_maxLength, &cut));
    }
    OutputEvent event;
    event.level = level;
    event.lines << limitLine(formatLine(level, shownMessage, shownError, time, static_cast<int>(us % 1000)),
                             m_maxLength, cut);
    if (m_stderr && !replayed) {
        const QByteArray bytes = event.lines.first().toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        std::fputc('\n', stderr);
    }
    if (level >= LogLevel::Error)
        m_lastError = event.lines.first();
    m_cache.output(event);
    if (m_file && !m_inLog) {
        m_inLog = true;
        m_file->output(event);
        m_inLog = false;
    }
}

QString Logger::lastErrorLine() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

QCoro::Task<void> registerLogger(bool isFileOutput, std::optional<int> maxLength, std::optional<int> maxRows,
                                 std::optional<double> percent)
{
    Logger::instance().registerLogger(isFileOutput, maxLength, maxRows, percent);
    co_return;
}

QCoro::Task<void> updateLogger(bool isFileOutput)
{
    Logger &logger = Logger::instance();
    if (logger.hasFileOutput() == isFileOutput)
        co_return;
    QStringList lines;
    for (const OutputEvent &e : logger.cache().getCash())
        lines << e.joined();
    co_await registerLogger(isFileOutput);
    for (const QString &line : std::as_const(lines)) {
        logger.replay(line);
        QTimer t;
        t.setSingleShot(true);
        t.start(10);
        co_await t;
    }
}

namespace TaggedLogger {
void info(const QString &tag, const QString &message)
{
    Logger::instance().log(LogLevel::Info, LoggerTools::modifyLogMessage(tag + u' ' + message));
}
void error(const QString &tag, const QString &message)
{
    Logger::instance().log(LogLevel::Error, LoggerTools::modifyLogMessage(tag + u' ' + message));
}
} // namespace TaggedLogger

namespace LogDetail {

QString callerName(const char *functionName)
{
    // Callers log from more than one thread.
    static std::mutex mutex;
    static QHash<const char *, QString> cache;
    {
        std::lock_guard lock(mutex);
        auto it = cache.constFind(functionName);
        if (it != cache.constEnd())
            return *it;
    }

    std::string s(functionName);
    // A lambda or a local class: the enclosing function names the caller.
    if (auto p = s.find("::<lambda"); p != std::string::npos)
        s = s.substr(0, p);
    // Drop the parameter list (and anything after it, like const or
    // [with T = ...]) by matching the last top-level "(...)".
    int depth = 0;
    size_t open = std::string::npos;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (c == '(' && depth == 0) {
            // "operator()" keeps its own parentheses
            if (i >= 8 && s.compare(i - 8, 8, "operator") == 0 && i + 1 < s.size() && s[i + 1] == ')') {
                ++i;
                continue;
            }
            open = i;
            break;
        }
    }
    if (open != std::string::npos)
        s = s.substr(0, open);
    // The name is the last top-level token: skip the return type.
    depth = 0;
    size_t start = 0;
    for (size_t i = s.size(); i-- > 0;) {
        const char c = s[i];
        if (c == '>')
            ++depth;
        else if (c == '<')
            --depth;
        else if (c == ' ' && depth == 0) {
            start = i + 1;
            break;
        }
    }
    s = s.substr(start);
    QString name = QString::fromStdString(s);
    name.replace(u"::"_s, u"."_s);
    std::lock_guard lock(mutex);
    cache.insert(functionName, name);
    return name;
}

void logCaller(LogLevel level, const std::source_location &where, const QString &message, const QString &error)
{
    Logger::instance().log(
        level, u"["_s + callerName(where.function_name()) + u"] "_s + LoggerTools::modifyLogMessage(message), error);
}

} // namespace LogDetail
