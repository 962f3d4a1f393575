// Cold start of the real program, offscreen: time from spawning the process to
// its first painted frame, and resident memory once it has settled.
// Targets: first frame <= 300 ms, resident memory <= 60 MB.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

// Runs the program seven times one after another, and a single run without both report values ends
// the whole benchmark with exit code 1, so the printed figures stand for seven complete runs.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString program = QCoreApplication::applicationDirPath() + u"/../src/guest-display"_s;
    constexpr int runs = 7;
    std::vector<qint64> firstFrame;
    std::vector<qint64> rss;
    for (int i = 0; i < runs; ++i) {
        // A new directory for each run, so no start finds data that an earlier one saved.
        QTemporaryDir dir;
        QProcess p;
        QElapsedTimer clock;
        clock.start();
        p.start(program, {u"-platform"_s, u"offscreen"_s, u"--data-dir"_s, dir.path(), u"--quit-after"_s, u"1500"_s,
                          u"--startup-report"_s});
        qint64 ff = -1;
        QByteArray out;
        while (p.state() != QProcess::NotRunning || p.bytesAvailable()) {
            p.waitForReadyRead(50);
            out += p.readAllStandardOutput();
            // The time is taken here, when the marker reaches this process, and the number printed
            // after it is not read. Searching all of `out` also finds a marker split between two
            // reads.
            if (ff < 0 && out.contains("first_frame_ms="))
                ff = clock.elapsed();
            if (p.state() == QProcess::NotRunning && !p.bytesAvailable())
                break;
        }
        p.waitForFinished();
        out += p.readAllStandardOutput();
        const qsizetype at = out.indexOf("rss_kb=");
        if (ff < 0 || at < 0) {
            std::fprintf(stderr, "run %d: no report (exit %d)\n", i, p.exitCode());
            return 1;
        }
        firstFrame.push_back(ff);
        // The key is 7 characters long, so "rss_kb=51200" gives 51200, printed below as 50.0 MB.
        rss.push_back(out.mid(at + 7).trimmed().split('\n').value(0).toLongLong());
    }
    // Each list is sorted by itself, so the two medians may come from different runs. Index 7 / 2
    // = 3 is the fourth of seven values.
    std::sort(firstFrame.begin(), firstFrame.end());
    std::sort(rss.begin(), rss.end());
    std::printf("cold start to first frame (offscreen, %d runs): median %lld ms, max %lld ms (target <= 300 ms)\n",
                runs, static_cast<long long>(firstFrame[runs / 2]), static_cast<long long>(firstFrame.back()));
    std::printf("resident memory after start: median %.1f MB, max %.1f MB (target <= 60 MB)\n",
                static_cast<double>(rss[runs / 2]) / 1024.0, static_cast<double>(rss.back()) / 1024.0);
    return 0;
}
