// What typing into the data viewer's search costs the UI thread, over a
// payload of 20,000 values (one item holding 20,000 entries), at 1920 x 1080
// offscreen:
//
// - each keystroke: the time the key's own handling holds the UI thread
//   (p50, p99, worst), typed back to back as staff type a word;
// - the longest UI-thread slice (one pass of the event loop) after the
//   typing, while the search is applied, and when the search is cleared
//   again (the tree as it opened); each should stay within a 16 ms frame.
//
//     QT_QPA_PLATFORM=offscreen bench_debug_data [values]

#include "bench_support.h"

#include "app/app_resources.h"
#include "views/debug/screen_debug_data.h"
#include "views/debug/widget_debug_data.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;
using namespace BenchSupport;

namespace {

void report(const char *what, const std::vector<double> &ms)
{
    std::printf("  %-34s p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", what, percentile(ms, 0.5), percentile(ms, 0.99),
                percentile(ms, 1.0));
}

// Runs the event loop pass by pass until `done` holds and then for
// `settleMs` more, and gives the longest pass.
template <class Done> double longestSlice(Done done, int settleMs = 400)
{
    double longest = 0;
    QElapsedTimer settle;
    bool settled = false;
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < 30'000) {
        QElapsedTimer pass;
        pass.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        longest = std::max(longest, double(pass.nsecsElapsed()) / 1e6);
        if (!settled && done()) {
            settled = true;
            settle.start();
        }
        if (settled && settle.elapsed() >= settleMs)
            break;
    }
    return longest;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    initAppResources();
    QApplication app(argc, argv);
    const int values = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20'000;
    registerDisplayServices();

    QJsonObject rows;
    for (int i = 0; i < values; ++i)
        rows.insert(u"position_%1"_s.arg(i, 5, 10, QLatin1Char('0')), u"dish %1, 2 x 350.00, modifiers: none"_s.arg(i));
    DebugPayload payload(u"ScreenHomeState"_s);
    payload.put(u"terminalId"_s, QJsonValue(u"5d0c1f2e-7a3b-4c8d-9e1f-0a2b3c4d5e6f"_s));
    payload.put(u"rows"_s, rows);

    QElapsedTimer opening;
    opening.start();
    ScreenDebugData screen(payload);
    screen.resize(1920, 1080);
    screen.show();
    const double opened = longestSlice([] { return true; }, 200);
    std::printf("data viewer, %d values\n", values);
    std::printf("  %-34s %.1f ms (longest slice %.1f ms)\n", "open", double(opening.nsecsElapsed()) / 1e6, opened);

    QLineEdit *search = screen.searchField();
    search->setFocus();
    const QString word = u"dish 1999"_s;
    std::vector<double> keys;
    for (int round = 0; round < 3; ++round) {
        search->clear();
        longestSlice([&] { return screen.data()->search().isEmpty(); }, 300);
        for (const QChar c : word) {
            QElapsedTimer key;
            key.start();
            QTest::keyClick(search, c.toLatin1());
            // What arrives with the key (its own events, nothing waiting).
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            keys.push_back(double(key.nsecsElapsed()) / 1e6);
        }
        longestSlice([&] { return screen.data()->search() == word; }, 300);
    }
    report("keystroke", keys);

    search->setText(word.left(4));
    longestSlice([&] { return screen.data()->search() == word.left(4); });
    search->setText(word);
    const double applied = longestSlice([&] { return screen.data()->search() == word; });
    std::printf("  %-34s %.1f ms\n", "longest slice, search applied", applied);
    search->clear();
    const double cleared = longestSlice([&] { return screen.data()->search().isEmpty(); });
    std::printf("  %-34s %.1f ms\n", "longest slice, search cleared", cleared);
    std::printf("  %-34s %ld kB\n", "resident memory", residentKb());
    return 0;
}
