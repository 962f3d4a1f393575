/*
 * Draws barcodes with the widget and reads them back with ZXing, so a code counts as right only if
 * a reader gets the same text and format from it. drawn() renders the widget onto a transparent
 * image, decode() lays that image on a white page and hands the pixels to the reader, and
 * loggedBarcodeError() looks through the captured log for a reported fault. ZX_USE_UTF8 has to be
 * defined ahead of the ZXing include, because it makes text() return a UTF-8 std::string, which
 * QString::fromStdString expects.
 */
#define ZX_USE_UTF8
#include "support/fixtures.h"
#include "views/widgets/designed/widget_barcode.h"

#include <QPainter>
#include <QtTest>

#include <ZXing/ReadBarcode.h>

using namespace Qt::StringLiterals;
using Symbology = WidgetBarcode::Symbology;
Q_DECLARE_METATYPE(Symbology)

namespace {

// What the reader found. The defaults describe a failed read: not valid, no text, no format.
struct Decoded {
    bool valid = false;
    QString text;
    ZXing::BarcodeFormat format = ZXing::BarcodeFormat::None;
};

// The widget as it draws itself, on a transparent image.
QImage drawn(WidgetBarcode &barcode)
{
    // Empty render flags leave out the window background, so pixels the widget does not paint keep
    // alpha 0. The empty-square and sharp-edge tests rely on that.
    QImage image(barcode.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    barcode.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Reads the code back from the widget as drawn, on a white page.
Decoded decode(WidgetBarcode &barcode)
{
    // The page is 40 pixels larger each way, which leaves a white margin of 20 on every side for
    // the reader to find the code's edges: a 168 square sits on a 208 page.
    QImage page(barcode.size() + QSize(40, 40), QImage::Format_Grayscale8);
    page.fill(Qt::white);
    {
        // The inner block ends the painter before the page's pixels are read.
        QPainter painter(&page);
        painter.drawImage(QPoint(20, 20), drawn(barcode));
    }
    // The view only points into `page`, which must outlive the read. The row length is passed
    // because QImage pads rows to four bytes: a 341 pixel wide page has rows of 344 bytes.
    const ZXing::ImageView view(page.constBits(), page.width(), page.height(), ZXing::ImageFormat::Lum,
                                int(page.bytesPerLine()));
    // No format hint is given, so the reader decides for itself which kind of code it sees and the
    // tests can compare that with the kind they asked for.
    const ZXing::Result result = ZXing::ReadBarcode(view);
    return {result.isValid(), QString::fromStdString(result.text()), result.format()};
}

// The error level and the text must stand on the same line; an error from elsewhere does not
// count.
bool loggedBarcodeError(const TestEnv &env)
{
    for (const QString &line : env.logLines())
        if (line.contains(u"[E]"_s) && line.contains(u"Barcode error"_s))
            return true;
    return false;
}

} // namespace

class TestWidgetBarcode final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void qrCodeReadsBack_data()
    {
        QTest::addColumn<QString>("data");
        QTest::newRow("link") << u"https://polyn.example.ru/loyalty/join?guest=4815162342"_s;
        // Text outside ASCII shows that the encoding survives the way into the code and back.
        QTest::newRow("cyrillic") << u"Приглашение в программу лояльности «Полынь»"_s;
        QTest::newRow("one character") << u"7"_s;
    }

    void qrCodeReadsBack()
    {
        QFETCH(QString, data);
        TestEnv env;
        // Without a symbology name the widget makes a QR code.
        WidgetBarcode barcode(data, 168);
        QCOMPARE(barcode.symbology(), Symbology::qr);
        QVERIFY(!barcode.isEmpty());
        const Decoded read = decode(barcode);
        QVERIFY(read.valid);
        QCOMPARE(read.format, ZXing::BarcodeFormat::QRCode);
        QCOMPARE(read.text, data);
        QVERIFY(!loggedBarcodeError(env));
    }

    void namedSymbologiesAreReadLowerCasedAndTrimmed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("data");
        QTest::addColumn<Symbology>("symbology");
        // Held as int, so ZXing's enum needs no meta type declaration of its own.
        QTest::addColumn<int>("format");
        // The last digit is a valid check digit: the first twelve, weighted 1 and 3 in turn, give
        // 24 + 3 x 31 = 117, and 3 more makes 120.
        QTest::newRow("EAN13 with a space")
            << u"EAN13 "_s << u"4601234567893"_s << Symbology::ean13 << int(ZXing::BarcodeFormat::EAN13);
        QTest::newRow("ean8") << u" ean8"_s << u"96385074"_s << Symbology::ean8 << int(ZXing::BarcodeFormat::EAN8);
        QTest::newRow("Code128") << u"Code128"_s << u"ORDER-4815"_s << Symbology::code128
                                 << int(ZXing::BarcodeFormat::Code128);
        QTest::newRow("code39") << u"code39"_s << u"POLYN 42"_s << Symbology::code39
                                << int(ZXing::BarcodeFormat::Code39);
        QTest::newRow("upca") << u"UPCA"_s << u"036000291452"_s << Symbology::upca << int(ZXing::BarcodeFormat::UPCA);
    }

    void namedSymbologiesAreReadLowerCasedAndTrimmed()
    {
        QFETCH(QString, name);
        QFETCH(QString, data);
        QFETCH(Symbology, symbology);
        QFETCH(int, format);
        TestEnv env;
        WidgetBarcode barcode(data, name, 240);
        QCOMPARE(barcode.symbology(), symbology);
        const Decoded read = decode(barcode);
        QVERIFY(read.valid);
        QCOMPARE(int(read.format), format);
        // The text read back includes the check digit, so the data must already carry it.
        QCOMPARE(read.text, data);
        QVERIFY(!loggedBarcodeError(env));
    }

    void unusableCodesFallBackToQr_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("data");
        // Every row ends in a QR code; this column tells a quiet fallback from one that is
        // reported.
        QTest::addColumn<bool>("logged");
        // Any name that is not one of the linear codes means a QR code: no fault.
        QTest::newRow("unknown name") << u"datamatrix"_s << u"4601234567893"_s << false;
        QTest::newRow("qr") << u"qr"_s << u"4601234567893"_s << false;
        QTest::newRow("empty name") << QString() << u"4601234567893"_s << false;
        // A named code the data cannot make is a fault, logged.
        QTest::newRow("bad checksum") << u"ean13"_s << u"4601234567890"_s << true;
        QTest::newRow("letters in an EAN") << u"ean13"_s << u"abc"_s << true;
        // Well-formed data does not help here: these two names are recognised but cannot be drawn,
        // so unlike an unknown name they are logged.
        QTest::newRow("ean5 is not written") << u"ean5"_s << u"12345"_s << true;
        QTest::newRow("ean2 is not written") << u"ean2"_s << u"12"_s << true;
    }

    void unusableCodesFallBackToQr()
    {
        QFETCH(QString, name);
        QFETCH(QString, data);
        QFETCH(bool, logged);
        TestEnv env;
        WidgetBarcode barcode(data, name, 168);
        QCOMPARE(barcode.symbology(), Symbology::qr);
        const Decoded read = decode(barcode);
        QVERIFY(read.valid);
        QCOMPARE(read.format, ZXing::BarcodeFormat::QRCode);
        // The fallback carries the data unaltered: 4601234567890, refused as EAN-13 because its
        // check digit would have to be 3, comes back as the same thirteen digits.
        QCOMPARE(read.text, data);
        QCOMPARE(loggedBarcodeError(env), logged);
    }

    void emptyDataLeavesAnEmptySquare()
    {
        TestEnv env;
        WidgetBarcode barcode(QString(), 100);
        QVERIFY(barcode.isEmpty());
        // The widget keeps the room it was asked for, so a layout around it does not shift when
        // there is nothing to encode.
        QCOMPARE(barcode.size(), QSize(100, 100));
        QVERIFY(loggedBarcodeError(env));
        const QImage image = drawn(barcode);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(qAlpha(image.pixel(x, y)), 0);
    }

    void modulesHaveSharpEdgesAndStillRead_data()
    {
        QTest::addColumn<int>("size");
        // 120 puts modules between whole pixels: their edges are rounded.
        QTest::newRow("120") << 120;
        QTest::newRow("168") << 168;
        QTest::newRow("236") << 236;
        QTest::newRow("301") << 301;
    }

    void modulesHaveSharpEdgesAndStillRead()
    {
        QFETCH(int, size);
        TestEnv env;
        WidgetBarcode barcode(u"https://polyn.example.ru/loyalty/join?guest=4815162342"_s, size);
        const QImage image = drawn(barcode);
        int black = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) == 0)
                    continue;
                // qRgb gives full opacity, so this also refuses a half-transparent black left by a
                // smoothed edge, not only an opaque grey.
                QVERIFY2(p == qRgb(0, 0, 0) || p == qRgb(255, 255, 255), qPrintable(u"grey at %1,%2"_s.arg(x).arg(y)));
                black += p == qRgb(0, 0, 0);
            }
        }
        // Without this a widget that drew nothing would pass, since the loop skips each
        // transparent pixel.
        QVERIFY(black > 0);
        QVERIFY(decode(barcode).valid);
    }
};

QTEST_MAIN(TestWidgetBarcode)
#include "test_widget_barcode.moc"
