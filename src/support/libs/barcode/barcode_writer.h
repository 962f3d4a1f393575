#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Writes QR and linear codes through the barcode module (gd_barcode), which
// is loaded the first time a code is asked for: the barcode library and its
// start-up then cost nothing on a display that never shows a code.
//
// The module is looked for beside the program (Windows) and in
// ../lib/guest-display from it (the Debian package and the build tree).
class BarcodeWriter final
{
public:
    // Numbered as the module numbers them (barcode_module_abi.h).
    enum class Format { qr = 0, code128 = 1, ean13 = 2, upca = 3, upce = 4, ean8 = 5, code39 = 6 };

    // A code in modules: its size and its dark runs, one rectangle of one
    // module's height per run along a row.
    struct Matrix {
        QSize size;
        QList<QRect> darkRuns;
    };

    // Looks for the module in `dirs` when first needed.
    explicit BarcodeWriter(QStringList dirs);
    ~BarcodeWriter();
    BarcodeWriter(const BarcodeWriter &) = delete;
    BarcodeWriter &operator=(const BarcodeWriter &) = delete;

    // The program's writer, over the program's own directories.
    static BarcodeWriter &instance();
    static QStringList defaultDirs();

    // The code of `data`; nothing, with the reason in `error`, when the data
    // makes no such code or the module cannot be used.
    std::optional<Matrix> encode(const QString &data, Format format, QString *error = nullptr);

private:
    struct Module;
    bool load(QString *error);

    QStringList m_dirs;
    std::unique_ptr<Module> m_module;
    // Set once loading has failed: the reason, given again on every call
    // without looking at the disk again.
    std::optional<QString> m_loadError;
};
