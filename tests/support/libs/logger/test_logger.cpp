/*
 * Checks one process-wide logger from the moment an entry is made to the places it lands: the
 * in-memory cache, the log file and standard error. Entries are made through the logging macros,
 * the tagged helper or the logger directly, then read back and compared as text. The logger, its
 * hide list and its file output are shared by the whole process, so tests that log build a TestEnv
 * first and clear the switches they set. A file gets entries only after file output is turned on,
 * so tests prepare its old content before that call.
 */
#include "support/fixtures.h"
#include "support/libs/logger/logger.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <QtTest>

#include <thread>
#include <vector>

#include <unistd.h>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

// The caller name must come out of the compiler, including for members,
// coroutines and lambdas inside them. Named unlike any class of the program:
// its inline members would share their symbols with the program's, and where
// a build does not inline them the linker may call the program's instead.
struct ServiceSample {
    // The Cyrillic text also checks that an entry outside ASCII comes back unchanged.
    static void init() { logI(u"Вызван"_s); }
    // Expected to log as ServiceSample.restore: neither the return type nor the coroutine
    // machinery may show in the name.
    QCoro::Task<void> restore()
    {
        logI(u"restored"_s);
        co_return;
    }
    void viaLambda()
    {
        // Called on the spot, so the entry comes from the lambda's own function, yet the expected
        // caller is ServiceSample.viaLambda.
        [] { logE(u"from lambda"_s); }();
    }
};

class TestLogger final : public QObject
{
    Q_OBJECT
private:
    // The shape every entry must have: a date, a time with milliseconds, three more digits if
    // there are microseconds, and a level tag. Both "14:05:07.123 [D] m" and "14:05:07.123456 [I]
    // m" fit. The dot also matches line breaks, so an entry of several lines passes as one.
    static const QRegularExpression &lineFormat()
    {
        static const QRegularExpression re(
            uR"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}(\d{3})? \[(T|D|I|W|E|FATAL)\] .*$)"_s,
            QRegularExpression::DotMatchesEverythingOption);
        return re;
    }
    // Gives an empty string when the file can't be opened, so a missing file and an empty one look
    // alike. Callers that compare two readings first check that the text has the lines they
    // expect.
    static QString fileText(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // What the process writes to standard error while it lives.
    class StderrCapture
    {
    public:
        StderrCapture()
        {
            // Opened first, as the temporary file has no descriptor to hand to dup2 before that.
            m_file.open();
            // Text still buffered belongs to the old target; without this flush it would end up in
            // the capture.
            std::fflush(stderr);
            m_saved = ::dup(STDERR_FILENO);
            ::dup2(m_file.handle(), STDERR_FILENO);
        }
        ~StderrCapture() { restore(); }
        QString take()
        {
            // Restoring comes before reading, since it flushes the last buffered text into the
            // file. The file is then read by name through a second QFile, which starts at the
            // beginning whatever the write position is.
            restore();
            QFile f(m_file.fileName());
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }

    private:
        void restore()
        {
            // Both take() and the destructor come here. The value -1 marks the work as done, so
            // the second call neither redirects again nor closes a descriptor number that may have
            // been reused.
            if (m_saved < 0)
                return;
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
        }
        // Destroyed after the destructor's body has run, so standard error points away from this
        // file before it is removed.
        QTemporaryFile m_file;
        int m_saved = -1;
    };

private Q_SLOTS:
    void callerNames_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("expected");
        QTest::newRow("static") << u"static void ServiceDevice::init()"_s << u"ServiceDevice.init"_s;
        QTest::newRow("coroutine") << u"QCoro::Task<void> ServiceDevice::init()"_s << u"ServiceDevice.init"_s;
        // The return type holds parentheses of its own, so the first one in the text doesn't start
        // the argument list; the name is the part just before "(int, char)".
        QTest::newRow("template return") << u"std::function<void(int)> A::b(int, char)"_s << u"A.b"_s;
        // The lambda's own part is dropped and the enclosing method is named.
        QTest::newRow("lambda") << u"ServiceRabbit::listen()::<lambda()>"_s << u"ServiceRabbit.listen"_s;
        QTest::newRow("const") << u"QString ServiceAuth::token() const"_s << u"ServiceAuth.token"_s;
        QTest::newRow("free") << u"int main(int, char**)"_s << u"main"_s;
        // Each level of the scope is kept, with dots in place of the double colons.
        QTest::newRow("namespaced") << u"void gd::net::Client::send(const QByteArray&)"_s << u"gd.net.Client.send"_s;
    }
    void callerNames()
    {
        QFETCH(QString, function);
        QFETCH(QString, expected);
        // The names are cached by address, as the compiler's function names
        // live for the whole process: so must these.
        static QList<QByteArray> names;
        // Growing the list may move the QByteArray objects but not the characters they point to,
        // so addresses handed out for earlier rows stay valid.
        names.append(function.toLatin1());
        QCOMPARE(LogDetail::callerName(names.constLast().constData()), expected);
    }

    // Makes one entry by each route and checks them by position, so the order of the calls is the
    // order of the indexes below.
    void lineFormatAndCaller()
    {
        TestEnv env;
        ServiceSample::init();
        ServiceSample d;
        // Waits for the coroutine to finish, which puts its entry second.
        QCoro::waitFor(d.restore());
        d.viaLambda();
        TaggedLogger::info(u"ToolsStorage"_s, u"getString[k][null]"_s);
        Logger::instance().log(LogLevel::Error, u"boom"_s, u"the error"_s);
        Logger::instance().log(LogLevel::Fatal, u"fatal"_s);
        const QStringList lines = env.logLines();
        QCOMPARE(lines.size(), 6);
        for (const QString &l : lines)
            QVERIFY2(lineFormat().match(l).hasMatch(), qPrintable(l));
        QVERIFY(lines[0].endsWith(u"[I] [ServiceSample.init] Вызван"_s));
        QVERIFY(lines[1].endsWith(u"[I] [ServiceSample.restore] restored"_s));
        QVERIFY(lines[2].endsWith(u"[E] [ServiceSample.viaLambda] from lambda"_s));
        // A tagged entry shows its tag without brackets where the macros show the caller.
        QVERIFY(lines[3].endsWith(u"[I] ToolsStorage getString[k][null]"_s));
        // The error text follows the message after two spaces and "ERROR: "; the length sum in
        // everySinkKeepsTheLimit counts on this separator.
        QVERIFY(lines[4].endsWith(u"[E] boom  ERROR: the error"_s));
        // Looks for the text anywhere in the entry, so more may follow the message of a fatal one.
        QVERIFY(lines[5].contains(u" [FATAL] fatal"_s));
    }

    void timeFormat()
    {
        const QDateTime t(QDate(2026, 3, 2), QTime(14, 5, 7, 123));
        // The last argument adds microseconds to the time's milliseconds: 123 and 456 give
        // .123456, while 0 in the next check leaves just .123.
        QCOMPARE(Logger::formatLine(LogLevel::Info, u"m"_s, {}, t, 456), u"2026-03-02 14:05:07.123456 [I] m"_s);
        QCOMPARE(Logger::formatLine(LogLevel::Debug, u"m"_s, {}, t, 0), u"2026-03-02 14:05:07.123 [D] m"_s);
        const QString line = Logger::formatLine(LogLevel::Trace, u"m"_s, {}, t, 1);
        // One microsecond is padded to 001, so the stamp keeps its 26 characters: 10 for the date,
        // a space, 8 for the time, a dot and 6 digits. A space takes index 26, the bracket 27 and
        // the level letter 28.
        QCOMPARE(line.at(27), u'[');
        QCOMPARE(line.at(28), u'T');
    }

    void hideFilter()
    {
        TestEnv env;
        // The key matches whatever the case: "Secret Word" hides "SECRET word". The caller stays
        // in the entry and the message gives way to a note that names the key.
        LoggerTools::hideLogsWithThisText = {u"Secret Word"_s};
        logI(u"has a SECRET word inside"_s);
        logI(u"nothing here"_s);
        // Cleared before the checks, because a failed check leaves the function at once and the
        // filter would stay on for later tests.
        LoggerTools::hideLogsWithThisText.clear();
        const QStringList lines = env.logLines();
        QVERIFY(lines[0].endsWith(
            u"[TestLogger.hideFilter] HIDED BY LoggerTools.collapseLogsWithThisText key[Secret Word]"_s));
        QVERIFY(lines[1].endsWith(u"nothing here"_s));
    }

    void cacheTrimsToNineHundred()
    {
        TestEnv env;
        // Exactly 1000 entries, numbered 0 to 999, still fit without trimming.
        for (int i = 0; i < 1000; ++i)
            Logger::instance().log(LogLevel::Info, QString::number(i));
        QCOMPARE(Logger::instance().cache().getCash().size(), 1000);
        Logger::instance().log(LogLevel::Info, u"1000"_s);
        const auto cache = Logger::instance().cache().getCash();
        // Entry 1001 sets off the trim to 900, which drops the oldest 101, numbers 0 to 100.
        // Number 101 is then first and the new one last.
        QCOMPARE(cache.size(), 900);
        QVERIFY(cache.first().joined().endsWith(u" 101"_s));
        QVERIFY(cache.last().joined().endsWith(u" 1000"_s));
    }

    void fileOutputCutsTrimsAndCounts()
    {
        TestEnv env;
        const QString path = Logger::instance().logFilePath();
        {
            // The inner scope closes the file, so the 450 rows are on disk before the logger opens
            // it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (int i = 0; i < 450; ++i)
                f.write("old line\n");
        }
        Logger::instance().registerLogger(true);
        Logger::instance().log(LogLevel::Info, QString(6000, u'x'));
        // The rows already in the file count too: 450 old ones and the new one.
        QCOMPARE(Logger::instance().fileOutput()->fileSource()->rows, 451);
        const QStringList lines = Logger::instance().fileOutput()->fileSource()->readLines();
        QCOMPARE(lines.size(), 451);
        // The note about the cut is part of the 5000 characters, not added to them.
        QCOMPARE(lines.last().size(), 5000);
        QVERIFY(lines.last().endsWith(u" characters cut]"_s));

        for (int i = 0; i < 49; ++i)
            Logger::instance().log(LogLevel::Info, u"n%1"_s.arg(i));
        // 451 and 49 more make 500, which is still allowed. The next entry goes over and brings
        // the file down to the newest 400 rows, itself included.
        QCOMPARE(Logger::instance().fileOutput()->fileSource()->rows, 500);
        Logger::instance().log(LogLevel::Info, u"the 501st"_s);
        const QStringList after = Logger::instance().fileOutput()->fileSource()->readLines();
        QCOMPARE(after.size(), 400);
        QCOMPARE(Logger::instance().fileOutput()->fileSource()->rows, 400);
        QVERIFY(after.last().endsWith(u"the 501st"_s));
    }

    // A log file grown by someone else far past the limits is read from its
    // end only: the first entry trims it to the output's last lines.
    void oversizedFileIsTrimmedFromItsEnd()
    {
        TestEnv env;
        // Well past what the output ever reads at once (500 rows of 5000
        // characters).
        constexpr qint64 kFar = 24 * 1024 * 1024;
        const QString path = Logger::instance().logFilePath();
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray filler(1000, 'f');
            qint64 written = 0;
            int i = 0;
            // Lines are a little over 1000 bytes, so passing 24 MiB takes more than 24,000 of
            // them. The bound of 10,000 below thus tells reading the end from reading the whole
            // file.
            while (written <= kFar) {
                const QByteArray line = "line " + QByteArray::number(i++) + ' ' + filler + '\n';
                written += f.write(line);
            }
            f.write("the last old line\n");
        }
        const QStringList tail = FileSource(path).readLines();
        QVERIFY(!tail.isEmpty());
        QVERIFY(tail.size() < 10000);
        QCOMPARE(tail.last(), u"the last old line"_s);
        // Reading from the middle may start inside a line; that broken piece must not be returned.
        QVERIFY(tail.first().startsWith(u"line "_s));

        Logger::instance().registerLogger(true);
        Logger::instance().log(LogLevel::Info, u"new entry"_s);
        const QStringList after = Logger::instance().fileOutput()->fileSource()->readLines();
        QCOMPARE(after.size(), 400);
        // Of the 400 kept rows, index 399 is the new entry, 398 the last old line and 0 to 397 the
        // numbered filler lines.
        QCOMPARE(after.at(398), u"the last old line"_s);
        QVERIFY(after.last().endsWith(u"new entry"_s));
        // 400 rows take about 0.4 MB, so the file itself must have shrunk, not just the part that
        // is read.
        QVERIFY(QFileInfo(path).size() < kFar / 10);
        // Every kept line is whole: the cut fell before the first one.
        for (const QString &l : after.first(398))
            QVERIFY2(l.startsWith(u"line "_s), qPrintable(l.left(40)));
    }

    void everySinkKeepsTheLimit_data()
    {
        QTest::addColumn<int>("messageLength");
        QTest::addColumn<int>("errorLength");
        QTest::newRow("a whole message body") << 200'000 << 0;
        // The fixed start of the message has 26 characters, so 4990 more make 5016, over the limit
        // even without the stamp.
        QTest::newRow("just over") << 4990 << 0;
        // The message alone would fit; only the error part takes the entry over, so the limit has
        // to apply to the joined line.
        QTest::newRow("a long error part") << 100 << 30'000;
        QTest::newRow("both long") << 8000 << 8000;
    }
    void everySinkKeepsTheLimit()
    {
        QFETCH(int, messageLength);
        QFETCH(int, errorLength);
        TestEnv env;
        Logger::instance().registerLogger(true);
        const QString message = u"Received {\"greetingText\":\""_s + QString(messageLength, u'x');
        const QString error = QString(errorLength, u'e');
        StderrCapture capture;
        // Mirroring is on for this one entry only, so the capture holds a single line; trimming it
        // removes the line break.
        Logger::instance().setMirrorToStderr(true);
        Logger::instance().log(LogLevel::Debug, message, error);
        Logger::instance().setMirrorToStderr(false);
        const QString err = capture.take().trimmed();

        const QStringList cached = env.logLines();
        QCOMPARE(cached.size(), 1);
        const QStringList filed = Logger::instance().fileOutput()->fileSource()->readLines();
        QCOMPARE(filed.size(), 1);
        static const QRegularExpression note(uR"(… \[(\d+) characters cut\]$)"_s);
        for (const QString &line : {cached.first(), filed.first(), err}) {
            QCOMPARE(line.size(), Logger::kMaxEntryLength);
            QVERIFY(line.contains(u" [D] Received {\"greetingText\":\"xxx"_s));
            const QRegularExpressionMatch m = note.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line.right(80)));
            // What was kept and what the note says was cut add up to the
            // whole entry.
            const qsizetype whole = line.indexOf(u"Received"_s) + message.size() + (errorLength ? 9 + errorLength : 0);
            // The 9 above is the length of the separator "  ERROR: ". With 8000 for both parts,
            // the message has 8026 characters, so the whole is the stamp and level plus 8026 + 9 +
            // 8000. Taking the note off the line and adding its number must give the same sum.
            QCOMPARE(line.size() - m.capturedLength(0) + m.captured(1).toLongLong(), whole);
        }
    }

    void shortEntriesAreNotTouched()
    {
        TestEnv env;
        const QString message = QString(4000, u'y');
        Logger::instance().log(LogLevel::Info, message, u"why"_s);
        QVERIFY(env.logText().endsWith(message + u"  ERROR: why"_s));
        QCOMPARE(Logger::limitLine(u"short"_s, 5000), u"short"_s);
        // A character made of two UTF-16 units is never split by the cut.
        const QString emoji = QString(4990, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(100);
        // Lengths are in UTF-16 units: 4990 letters and 100 characters of two units make 5190,
        // which is over the limit.
        const QString limited = Logger::limitLine(emoji, 5000);
        QVERIFY(limited.size() <= 5000);
        QVERIFY(!limited.section(u'…', 0, 0).back().isHighSurrogate());
    }

    // Qt's messages come from image decoding on the thread pool and the broker
    // client logs from its own thread; the logs screen reads the cache
    // meanwhile. Every entry must arrive whole, once.
    void loggingFromSeveralThreadsKeepsEveryEntry()
    {
        TestEnv env;
        // The usual 500 rows would trim this test's 800 entries, so a higher limit is passed. The
        // cache needs no change, as it holds 1000.
        Logger::instance().registerLogger(true, {}, 10'000);
        constexpr int kThreads = 4;
        constexpr int kEach = 200;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value, because the loop changes it while the
            // threads run.
            threads.emplace_back([t] {
                for (int i = 0; i < kEach; ++i) {
                    // Odd numbers go through the macro as Info, even ones straight to the logger
                    // as Warning, so both routes compete for the same sinks.
                    if (i % 2)
                        logI(u"thread %1 entry %2"_s.arg(t).arg(i));
                    else
                        Logger::instance().log(LogLevel::Warning, u"thread %1 entry %2"_s.arg(t).arg(i));
                }
            });
        }
        int reads = 0;
        // Reads the cache while the threads write. The cap on reads turns a lost entry into a
        // failed check instead of an endless loop.
        while (Logger::instance().cache().getCash().size() < kThreads * kEach && reads < 1'000'000)
            ++reads;
        for (std::thread &thread : threads)
            thread.join();

        static const QRegularExpression entry(uR"( \[(I|W)\] .*thread (\d) entry (\d+)$)"_s);
        // Comparing the number of lines alone would miss an entry written twice in place of a lost
        // one, so the distinct "thread/entry" pairs are counted as well. A failed check leaves
        // only this lambda, and the other sink is still examined.
        const auto verifyAll = [&](const QStringList &lines) {
            QSet<QString> seen;
            for (const QString &line : lines) {
                QVERIFY2(lineFormat().match(line).hasMatch(), qPrintable(line));
                const QRegularExpressionMatch m = entry.match(line);
                QVERIFY2(m.hasMatch(), qPrintable(line));
                seen.insert(m.captured(2) + u'/' + m.captured(3));
            }
            QCOMPARE(lines.size(), kThreads * kEach);
            QCOMPARE(seen.size(), kThreads * kEach);
        };
        verifyAll(env.logLines());
        verifyAll(Logger::instance().fileOutput()->fileSource()->readLines());
        QCOMPARE(Logger::instance().fileOutput()->fileSource()->rows, kThreads * kEach);
    }

    void multiLineEntryCountsOnceUntilRecount()
    {
        TestEnv env;
        Logger::instance().registerLogger(true);
        Logger::instance().log(LogLevel::Error, u"Unhandled error: x\n#0 frame\n#1 frame"_s);
        // The running count goes up by one per entry, though this one takes three lines in the
        // file.
        QCOMPARE(Logger::instance().fileOutput()->fileSource()->rows, 1);
        Logger::instance().registerLogger(true);
        Logger::instance().log(LogLevel::Info, u"next"_s);
        // After registering again the count comes from the file's lines: three from the first
        // entry and one from the new one.
        QCOMPARE(Logger::instance().fileOutput()->fileSource()->rows, 4);
    }

    void switchingReplaysCachedLinesOnce()
    {
        TestEnv env;
        logI(u"first"_s);
        logI(u"second"_s);
        // Both entries were made without file output, so they can reach the file only by being
        // replayed from the cache.
        QCoro::waitFor(updateLogger(true));
        QVERIFY(Logger::instance().hasFileOutput());
        const QString text = fileText(Logger::instance().logFilePath());
        const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // A replayed line is logged as a message of its own, so it carries two stamps and levels:
        // the replay's, then the original's.
        static const QRegularExpression twice(
            uR"(^\S+ \S+ \[I\] \S+ \S+ \[I\] \[TestLogger\.switchingReplaysCachedLinesOnce\] first$)"_s);
        QVERIFY2(twice.match(lines[0]).hasMatch(), qPrintable(lines[0]));
        // Already on: nothing is replayed again.
        QCoro::waitFor(updateLogger(true));
        QCOMPARE(fileText(Logger::instance().logFilePath()), text);
        QCoro::waitFor(updateLogger(false));
        QVERIFY(!Logger::instance().hasFileOutput());
        logI(u"after off"_s);
        // With file output off, the new entry must leave the file as it was.
        QCOMPARE(fileText(Logger::instance().logFilePath()), text);
    }

    void logDuringSwitchIsKept()
    {
        TestEnv env;
        logI(u"before"_s);
        // A QCoro task starts running when it is called and gives control back at its first pause,
        // so the next entry is made in the middle of the replay.
        auto task = updateLogger(true);
        // The replay pauses between lines; a line logged meanwhile lands too.
        logI(u"during"_s);
        QCoro::waitFor(std::move(task));
        const QString text = fileText(Logger::instance().logFilePath());
        QVERIFY(text.contains(u"before"_s));
        QVERIFY(text.contains(u"during"_s));
    }

    void unwritableDocumentsDirDropsFileLinesOnly()
    {
        TestEnv env;
        // No directory can be created under /proc, even by root, so opening the log file fails
        // whoever runs the test. The cache must still get the entry.
        Logger::instance().setDocumentsDir(u"/proc/no-such-dir/documents"_s);
        Logger::instance().registerLogger(true);
        logI(u"still cached"_s);
        QVERIFY(env.logText().contains(u"still cached"_s));
    }
};

// Runs the tests under a QCoreApplication, without a display. The .moc include is needed because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestLogger)
#include "test_logger.moc"
