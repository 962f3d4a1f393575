#include "support/fixtures.h"
#include "support/libs/barcode/barcode_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

bool barcodeLibraryMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libZXing");
}

} // namespace

class TestBarcodeWriter final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The library comes in with the first code, not with the program.
    void libraryLoadsWithTheFirstCode()
    {
#ifndef Q_OS_LINUX
        QSKIP("reads /proc/self/maps");
#endif
        TestEnv env;
        QVERIFY(!barcodeLibraryMapped());
        QString error;
        const auto matrix = BarcodeWriter::instance().encode(u"https://loyalty.example.ru/join?r=1"_s,
                                                             BarcodeWriter::Format::qr, &error);
        QVERIFY2(matrix, qPrintable(error));
        QVERIFY(barcodeLibraryMapped());
        QCOMPARE(matrix->size.width(), matrix->size.height());
        QVERIFY(matrix->size.width() >= 21);
        QVERIFY(!matrix->darkRuns.isEmpty());
        for (const QRect &run : matrix->darkRuns)
            QVERIFY(QRect(QPoint(), matrix->size).contains(run));
    }

    // Codes the data cannot make are refused with the reason, and the writer
    // goes on writing.
    void refusalsCarryTheReason_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<BarcodeWriter::Format>("format");
        QTest::newRow("letters in an EAN") << u"ABCDEFGHIJKLM"_s << BarcodeWriter::Format::ean13;
        QTest::newRow("wrong EAN check digit") << u"4601234567890"_s << BarcodeWriter::Format::ean13;
        QTest::newRow("more than a QR code holds") << QString(8000, u'Ж') << BarcodeWriter::Format::qr;
        QTest::newRow("empty") << QString() << BarcodeWriter::Format::qr;
    }
    void refusalsCarryTheReason()
    {
        QFETCH(QString, data);
        QFETCH(BarcodeWriter::Format, format);
        TestEnv env;
        QString error;
        QVERIFY(!BarcodeWriter::instance().encode(data, format, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(BarcodeWriter::instance().encode(u"4601234567893"_s, BarcodeWriter::Format::ean13));
    }

    // Without a usable module a code is refused with a clear reason, logged
    // once, and the disk is not searched again for every code.
    void missingOrForeignModuleIsReported_data()
    {
        QTest::addColumn<QByteArray>("moduleFile");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no module") << QByteArray() << u"was not found or could not be loaded"_s;
        QTest::newRow("not a library") << QByteArray("not a library") << u"gd_barcode.so ("_s;
    }
    void missingOrForeignModuleIsReported()
    {
        QFETCH(QByteArray, moduleFile);
        QFETCH(QString, expected);
        TestEnv env;
        QTemporaryDir dir;
        if (!moduleFile.isNull()) {
            QFile f(dir.filePath(u"gd_barcode.so"_s));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(moduleFile);
        }
        BarcodeWriter writer({dir.path()});
        QString first;
        QVERIFY(!writer.encode(u"1"_s, BarcodeWriter::Format::qr, &first));
        QVERIFY2(first.contains(expected), qPrintable(first));
        QString second;
        QVERIFY(!writer.encode(u"2"_s, BarcodeWriter::Format::qr, &second));
        QCOMPARE(second, first);
        QCOMPARE(env.logText().count(u"barcode module was not found"_s), 1);
    }
};

QTEST_MAIN(TestBarcodeWriter)
#include "test_barcode_writer.moc"
