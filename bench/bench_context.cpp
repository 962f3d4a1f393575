// Cost of taking in a guest context of 30 positions (every broker update does
// this on the UI thread) and of totalling its order (every order redraw).

#include "bench_support.h"

#include "app/models/app_context.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

QByteArray fixture()
{
    static const QByteArray data = BenchSupport::fixture(u"context/order_30.json"_s);
    return data;
}

// Text to records: Qt's JSON reader plus record building, as for a subscription answer.
void BM_ContextFromText(benchmark::State &state)
{
    const QByteArray text = fixture();
    for (auto _ : state) {
        AppContext c = AppContext::fromJson(QJsonDocument::fromJson(text).object());
        benchmark::DoNotOptimize(c);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * text.size());
}
BENCHMARK(BM_ContextFromText)->Unit(benchmark::kMicrosecond);

// The share of the first figure that is Qt's own JSON reader.
void BM_JsonDocumentOnly(benchmark::State &state)
{
    const QByteArray text = fixture();
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(text);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_JsonDocumentOnly)->Unit(benchmark::kMicrosecond);

// Records only: a broker message arrives already parsed as part of its envelope.
void BM_ContextFromObject(benchmark::State &state)
{
    const QJsonObject json = QJsonDocument::fromJson(fixture()).object();
    for (auto _ : state) {
        AppContext c = AppContext::fromJson(json);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_ContextFromObject)->Unit(benchmark::kMicrosecond);

void BM_OrderTotal(benchmark::State &state)
{
    const AppContext c = AppContext::fromJson(QJsonDocument::fromJson(fixture()).object());
    for (auto _ : state) {
        Decimal total = c.order->getTotalPrice();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_OrderTotal)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
