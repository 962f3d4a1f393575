// The key-value store on the start-up path and under the services that write
// it: opening a store of typical size (with the three credentials to decrypt),
// a read, and what one write costs the UI thread (the store file replaced;
// putting it on the disk with its previous generation is the store's own
// thread's work). GD_BENCH_STORE_DIR puts the data dir on the disk to measure
// (a slow card, a loop device); otherwise it is a temporary folder.
#include "support/app/app_paths.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_storage.h"
#include "support/utils/utils_secret_box.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

// About what a paired display holds: token data, the connect answer with its
// terminal configuration, the pairing payload, the terminal id and switches.
void fillTypicalStore(ToolsStorage &store)
{
    const QString big = QString(6000, u'x');
    store.putString(u"ServiceAuth.keyStorageAuthData"_s, u"{\"access_token\":\""_s + QString(1400, u'a') + u"\"}"_s);
    store.putString(u"ServiceTerminals.keyStorage"_s, u"{\"config\":\""_s + big + u"\"}"_s);
    store.putString(u"ServiceOrneloAdapter.keyDebugSecret"_s, u"0123456789abcdef"_s);
    store.putString(u"ServicePayloads.keyPayload"_s, u"{\"payload\":\""_s + QString(2000, u'p') + u"\"}"_s);
    store.putString(u"ServiceTerminals.keyTerminalId"_s, u"0b7c8a4e-9f1d-4c8e-8a55-3d2b1f0e9c77"_s);
    store.putBool(u"ServiceOrneloDebug.keyDebugEnabled"_s, true);
    store.putBool(u"ServiceDebug.keyCachedLogsInFile"_s, false);
    store.putString(u"ServiceDebug.keySlowRequestsMs"_s, u"0"_s);
}

struct Fixture {
    QTemporaryDir dir{!qEnvironmentVariableIsEmpty("GD_BENCH_STORE_DIR")
                          ? qEnvironmentVariable("GD_BENCH_STORE_DIR") + u"/bench-XXXXXX"_s
                          : QDir::tempPath() + u"/bench_tools_storage-XXXXXX"_s};
    Fixture()
    {
        AppPaths::setDataDir(dir.path());
        Logger::instance().registerLogger(false);
    }
};

void BM_OpenTypicalStore(benchmark::State &state)
{
    Fixture f;
    {
        ToolsStorage seed;
        QCoro::waitFor(seed.init());
        fillTypicalStore(seed);
    }
    for (auto _ : state) {
        UtilsSecretBox::forgetKey(); // a cold start reads the key file too
        ToolsStorage store;
        QCoro::waitFor(store.init());
        benchmark::DoNotOptimize(store.isOpen());
    }
}
BENCHMARK(BM_OpenTypicalStore)->Unit(benchmark::kMicrosecond);

void BM_GetString(benchmark::State &state)
{
    Fixture f;
    ToolsStorage store;
    QCoro::waitFor(store.init());
    fillTypicalStore(store);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.getString(u"ServicePayloads.keyPayload"_s));
}
BENCHMARK(BM_GetString)->Unit(benchmark::kMicrosecond);

void BM_PutString(benchmark::State &state)
{
    Fixture f;
    ToolsStorage store;
    QCoro::waitFor(store.init());
    fillTypicalStore(store);
    int i = 0;
    for (auto _ : state)
        store.putString(u"ServiceDebug.keySlowRequestsMs"_s, QString::number(++i));
}
BENCHMARK(BM_PutString)->Unit(benchmark::kMillisecond);

void BM_PutCredential(benchmark::State &state)
{
    Fixture f;
    ToolsStorage store;
    QCoro::waitFor(store.init());
    fillTypicalStore(store);
    int i = 0;
    for (auto _ : state)
        store.putString(u"ServiceAuth.keyStorageAuthData"_s, u"{\"access_token\":\"%1\"}"_s.arg(++i));
}
BENCHMARK(BM_PutCredential)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
