// Every seed and every input the fuzzers once broke a parser with, run again
// through the same entries as the harnesses under fuzz/, in the normal build.
// A fault ends the test process (abort, sanitizer report) instead of failing
// a check, as it does under the fuzzer.

#include "fuzz_targets.h"
#include "support/fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;

// Feeds each stored input file to the fuzz target whose name equals the file's folder, so a parser
// that breaks again brings the test process down. FuzzTargets::all() supplies the targets and the
// directory tree supplies the rows, which replay joins by name. A separate test checks that each
// target has a corpus folder with at least one file.
class TestFuzzRegressions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void everyTargetHasSeeds_data();
    void everyTargetHasSeeds();
    void replay_data();
    void replay();
};

namespace {

const FuzzTargets::Target *targetNamed(const QString &name)
{
    // An unknown name gives null, which replay turns into a failed check before it uses the
    // pointer.
    for (const FuzzTargets::Target &target : FuzzTargets::all())
        if (name == QLatin1StringView(target.name))
            return &target;
    return nullptr;
}

QString fuzzDir()
{
    return sourceDir() + u"/fuzz"_s;
}

} // namespace

void TestFuzzRegressions::initTestCase()
{
    FuzzTargets::init();
}

void TestFuzzRegressions::everyTargetHasSeeds_data()
{
    QTest::addColumn<QString>("name");
    for (const FuzzTargets::Target &target : FuzzTargets::all())
        QTest::newRow(target.name) << QString::fromLatin1(target.name);
}

void TestFuzzRegressions::everyTargetHasSeeds()
{
    QFETCH(QString, name);
    const QDir corpus(fuzzDir() + u"/corpus/"_s + name);
    // A missing folder lists as empty too, so a new target without a corpus fails here.
    QVERIFY2(!corpus.entryList(QDir::Files).isEmpty(), qPrintable(corpus.path() + u" has no seeds"_s));
}

void TestFuzzRegressions::replay_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    int rows = 0;
    for (const QString &kind : {u"corpus"_s, u"regressions"_s}) {
        const QDir base(fuzzDir() + u'/' + kind);
        for (const QString &name : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QDirIterator files(base.filePath(name), QDir::Files);
            while (files.hasNext()) {
                const QString path = files.next();
                if (path.endsWith(u"/.gitkeep"_s))
                    continue;
                // The row name mirrors the place on disk: a.bin in corpus/x becomes
                // corpus/x/a.bin.
                QTest::newRow(qPrintable(kind + u'/' + name + u'/' + files.fileName())) << name << path;
                ++rows;
            }
        }
    }
    // Without this, a wrong source directory would leave nothing to replay and go unnoticed.
    if (rows == 0)
        qFatal("no fuzz inputs under %s", qPrintable(fuzzDir()));
}

void TestFuzzRegressions::replay()
{
    QFETCH(QString, target);
    QFETCH(QString, path);
    const FuzzTargets::Target *entry = targetNamed(target);
    QVERIFY2(entry, qPrintable(u"no fuzz target named "_s + target));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
    // There is no result to check: coming back from run is the pass.
    entry->run(file.readAll());
}

QTEST_MAIN(TestFuzzRegressions)
#include "test_fuzz_regressions.moc"
