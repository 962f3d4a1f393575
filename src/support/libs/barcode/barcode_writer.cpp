/*
 * Turns text into a matrix of dark runs by calling a separately built encoder module through a
 * plain C function. The first encode() searches the given directories in order and keeps the first
 * module that loads, exports both functions and answers the expected ABI number. Either outcome
 * sticks: a loaded module is reused, and a failure is stored and repeated without another search.
 * encode() then lets the module fill a byte grid, enlarging it once if needed, and compresses
 * every row into rectangles. Nothing here takes a lock around that shared state.
 */
#include "support/libs/barcode/barcode_writer.h"

#include "support/libs/barcode/module/barcode_module_abi.h"
#include "support/libs/logger/logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kModuleName = u"gd_barcode"_s;

// A QR code of version 40 has 177 x 177 modules; a linear code is one row of
// at most a few thousand. Anything far beyond is not a code to draw.
constexpr int kFirstCapacity = 177 * 177;
// Upper bound for the second buffer. It also keeps the cell count well inside the int the module
// takes as capacity.
constexpr int kMaxCells = 4 * 1024 * 1024;
constexpr int kErrorCapacity = 512;

using F = BarcodeWriter::Format;
// encode() passes the format as a bare int, so a renumbering on either side has to stop the build
// here instead of drawing another symbology.
static_assert(int(F::qr) == GdBarcodeQr && int(F::code128) == GdBarcodeCode128 && int(F::ean13) == GdBarcodeEan13
              && int(F::upca) == GdBarcodeUpcA && int(F::upce) == GdBarcodeUpcE && int(F::ean8) == GdBarcodeEan8
              && int(F::code39) == GdBarcodeCode39);

} // namespace

// The function pointer is usable only while the library stays loaded, so the two are kept
// together.
struct BarcodeWriter::Module {
    QLibrary library;
    GdBarcodeEncodeFn encode = nullptr;
};

BarcodeWriter::BarcodeWriter(QStringList dirs) : m_dirs(std::move(dirs)) {}

BarcodeWriter::~BarcodeWriter() = default;

BarcodeWriter &BarcodeWriter::instance()
{
    // The directories are computed once, on the first call. If that happens before the application
    // object exists, the list stays empty and each encode() fails with "no place to look".
    static BarcodeWriter writer(defaultDirs());
    return writer;
}

QStringList BarcodeWriter::defaultDirs()
{
    if (!QCoreApplication::instance())
        return {};
    const QString dir = QCoreApplication::applicationDirPath();
    return {dir, QDir::cleanPath(dir + u"/../lib/guest-display"_s)};
}

bool BarcodeWriter::load(QString *error)
{
    if (m_module)
        return true;
    if (m_loadError) {
        if (error)
            *error = *m_loadError;
        return false;
    }
    QStringList tried;
    for (const QString &dir : std::as_const(m_dirs)) {
        // Only a file that is there: QLibrary would otherwise go on to the
        // system's search path, and the module is the program's own.
        const QString base = QDir(dir).filePath(kModuleName);
        QString path;
        // There is no break, so if several suffixes exist in one directory the last one in this
        // list wins.
        for (const QString &suffix : {u".so"_s, u".dll"_s, u".dylib"_s})
            if (QFileInfo::exists(base + suffix))
                path = base + suffix;
        if (path.isEmpty()) {
            tried << base;
            continue;
        }
        auto module = std::make_unique<Module>();
        module->library.setFileName(path);
        if (!module->library.load()) {
            tried << path + u" ("_s + module->library.errorString() + u')';
            continue;
        }
        const auto version =
            reinterpret_cast<GdBarcodeAbiVersionFn>(module->library.resolve("gd_barcode_abi_version"));
        module->encode = reinterpret_cast<GdBarcodeEncodeFn>(module->library.resolve("gd_barcode_encode"));
        // The version is asked before the encoder is ever called, because a different ABI number
        // may mean different arguments.
        if (!version || !module->encode || version() != GD_BARCODE_ABI_VERSION) {
            tried << path + u" (not the module this program speaks to)"_s;
            module->library.unload();
            continue;
        }
        // m_module is set only after every check has passed, so a non-null m_module implies a
        // usable encode pointer.
        logI(u"barcode module loaded from %1"_s.arg(path));
        m_module = std::move(module);
        return true;
    }
    m_loadError = u"the barcode module was not found or could not be loaded: "_s
                  + (tried.isEmpty() ? u"no place to look"_s : tried.join(u"; "_s));
    logE(*m_loadError);
    if (error)
        *error = *m_loadError;
    return false;
}

std::optional<BarcodeWriter::Matrix> BarcodeWriter::encode(const QString &data, Format format, QString *error)
{
    if (!load(error))
        return std::nullopt;
    const QByteArray utf8 = data.toUtf8();
    std::vector<unsigned char> cells(static_cast<size_t>(kFirstCapacity));
    int width = 0;
    int height = 0;
    char message[kErrorCapacity] = {};
    // Captures by reference, so the second call sees the enlarged buffer and its new size.
    auto write = [&] {
        return m_module->encode(utf8.constData(), int(utf8.size()), int(format), cells.data(), int(cells.size()),
                                &width, &height, message, kErrorCapacity);
    };
    int status = write();
    // The first buffer holds 177 x 177 = 31329 cells. A 200 x 200 code needs 40000, so the module
    // answers too large with the size filled in, and one retry follows. The product is taken in 64
    // bits so that it cannot overflow before the comparison.
    if (status == GdBarcodeTooLarge && width > 0 && height > 0 && qint64(width) * height <= kMaxCells) {
        cells.assign(size_t(width) * size_t(height), 0);
        status = write();
    }
    if (status != GdBarcodeOk) {
        // The module writes no message for the too-large answer, so that text is built here from
        // the reported size.
        if (error)
            *error = status == GdBarcodeTooLarge ? u"the code is too large to draw (%1 x %2 modules)"_s.arg(width).arg(height)
                                                 : QString::fromUtf8(message);
        return std::nullopt;
    }
    Matrix matrix;
    matrix.size = QSize(width, height);
    for (int y = 0; y < height; ++y) {
        // Rows are packed by the code's own width, not by the buffer's capacity.
        const unsigned char *row = cells.data() + size_t(y) * size_t(width);
        int x = 0;
        while (x < width) {
            if (!row[x]) {
                ++x;
                continue;
            }
            // A row of 0 1 1 0 1 gives two runs: x 1 with width 2, and x 4 with width 1.
            const int start = x;
            while (x < width && row[x])
                ++x;
            matrix.darkRuns.append(QRect(start, y, x - start, 1));
        }
    }
    return matrix;
}
