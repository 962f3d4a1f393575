#pragma once

// What the program and its barcode module (gd_barcode) say to each other: plain
// C, so that neither a compiler nor a library version on one side has to
// match the other's.

// Raised whenever a function or its meaning changes; the program refuses a
// module that answers another number.
#define GD_BARCODE_ABI_VERSION 1

// Codes the module writes.
enum GdBarcodeFormat {
    GdBarcodeQr = 0,
    GdBarcodeCode128 = 1,
    GdBarcodeEan13 = 2,
    GdBarcodeUpcA = 3,
    GdBarcodeUpcE = 4,
    GdBarcodeEan8 = 5,
    GdBarcodeCode39 = 6,
};

// What gd_barcode_encode answers.
enum GdBarcodeStatus {
    GdBarcodeOk = 0,
    // The data makes no code of that format; `error` says why.
    GdBarcodeRefused = 1,
    // The code has more modules than `capacity`; `width` and `height` say how many.
    GdBarcodeTooLarge = 2,
};

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*GdBarcodeAbiVersionFn)(void);

// Writes the code of the `length` bytes of UTF-8 at `utf8` into `cells`, row
// by row, one byte a module (1 dark, 0 light), and its size into `width` and
// `height`. A QR code comes without a quiet zone, a linear code with its own.
// On GdBarcodeRefused a message, cut to fit and ended by a zero, is in
// `error`.
typedef int (*GdBarcodeEncodeFn)(const char *utf8, int length, int format, unsigned char *cells, int capacity,
                                 int *width, int *height, char *error, int errorCapacity);

#ifdef __cplusplus
}
#endif
