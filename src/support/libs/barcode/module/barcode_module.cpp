// The one place ZXing is used. It is built as a module of its own and loaded
// the first time a code is drawn, so that a display whose screens show none
// never maps the library or runs its start-up code.

#include "support/libs/barcode/module/barcode_module_abi.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#if defined(_WIN32)
#define GD_BARCODE_EXPORT __declspec(dllexport)
#else
#define GD_BARCODE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

ZXing::BarcodeFormat zxingFormat(int format)
{
    switch (format) {
    case GdBarcodeQr:
        return ZXing::BarcodeFormat::QRCode;
    case GdBarcodeCode128:
        return ZXing::BarcodeFormat::Code128;
    case GdBarcodeEan13:
        return ZXing::BarcodeFormat::EAN13;
    case GdBarcodeUpcA:
        return ZXing::BarcodeFormat::UPCA;
    case GdBarcodeUpcE:
        return ZXing::BarcodeFormat::UPCE;
    case GdBarcodeEan8:
        return ZXing::BarcodeFormat::EAN8;
    case GdBarcodeCode39:
        return ZXing::BarcodeFormat::Code39;
    default:
        throw std::invalid_argument("the symbology cannot be written");
    }
}

ZXing::BitMatrix write(const std::string &text, int format)
{
    const ZXing::BarcodeFormat zxing = zxingFormat(format);
    if (zxing != ZXing::BarcodeFormat::QRCode) {
        // Linear codes keep the generator's quiet zones: a scanner needs them
        // beside the bars and the host has no reason to add them.
        return ZXing::MultiFormatWriter(zxing).encode(text, 0, 0);
    }
    // No quiet zone: the host's plate around the code gives it. Plain text
    // first, so that codes of Latin data carry no encoding marker some older
    // scanners stumble on; Cyrillic needs UTF-8.
    try {
        return ZXing::MultiFormatWriter(zxing).setMargin(0).encode(text, 0, 0);
    } catch (const std::invalid_argument &) {
        return ZXing::MultiFormatWriter(zxing).setMargin(0).setEncoding(ZXing::CharacterSet::UTF8).encode(text, 0, 0);
    }
}

void putError(char *error, int capacity, const char *text)
{
    if (!error || capacity <= 0)
        return;
    const size_t n = std::min(std::strlen(text), size_t(capacity - 1));
    std::memcpy(error, text, n);
    error[n] = '\0';
}

} // namespace

extern "C" {

GD_BARCODE_EXPORT int gd_barcode_abi_version(void)
{
    return GD_BARCODE_ABI_VERSION;
}

GD_BARCODE_EXPORT int gd_barcode_encode(const char *utf8, int length, int format, unsigned char *cells, int capacity,
                                        int *width, int *height, char *error, int errorCapacity)
{
    // Nothing may leave through a C function: every failure becomes an answer.
    try {
        if (!utf8 || length < 0 || !width || !height)
            throw std::invalid_argument("no data");
        const ZXing::BitMatrix matrix = write(std::string(utf8, size_t(length)), format);
        if (matrix.width() <= 0 || matrix.height() <= 0)
            throw std::runtime_error("the code came out empty");
        *width = matrix.width();
        *height = matrix.height();
        if (!cells || capacity < 0 || static_cast<long long>(matrix.width()) * matrix.height() > capacity)
            return GdBarcodeTooLarge;
        for (int y = 0; y < matrix.height(); ++y)
            for (int x = 0; x < matrix.width(); ++x)
                cells[size_t(y) * size_t(matrix.width()) + size_t(x)] = matrix.get(x, y) ? 1 : 0;
        return GdBarcodeOk;
    } catch (const std::exception &e) {
        putError(error, errorCapacity, e.what());
    } catch (...) {
        putError(error, errorCapacity, "the code could not be written");
    }
    return GdBarcodeRefused;
}

} // extern "C"
