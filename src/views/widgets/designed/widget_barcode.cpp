#include "views/widgets/designed/widget_barcode.h"

#include "support/libs/barcode/barcode_writer.h"
#include "support/libs/logger/logger.h"

#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

std::optional<BarcodeWriter::Format> formatOf(WidgetBarcode::Symbology symbology)
{
    using S = WidgetBarcode::Symbology;
    using F = BarcodeWriter::Format;
    switch (symbology) {
    case S::code128:
        return F::code128;
    case S::ean13:
        return F::ean13;
    case S::upca:
        return F::upca;
    case S::upce:
        return F::upce;
    case S::ean8:
        return F::ean8;
    case S::code39:
        return F::code39;
    case S::ean5:
    case S::ean2:
        // Add-on codes: printed beside an EAN, and not something this
        // generator writes.
        return std::nullopt;
    case S::qr:
        break;
    }
    return F::qr;
}

// Light modules around a QR code: scanners find it by its contrast with a
// plain border.
constexpr int kQrQuietModules = 2;
constexpr double kLinearVerticalQuietModules = 4;
// How much of the square whole-pixel modules must fill to be used.
constexpr double kMinWholeModuleFill = 0.85;

bool isLinear(WidgetBarcode::Symbology symbology)
{
    return symbology != WidgetBarcode::Symbology::qr;
}

} // namespace

WidgetBarcode::WidgetBarcode(const QString &data, const QString &symbology, double size, QWidget *parent)
    : QWidget(parent), m_data(data), m_size(size)
{
    setObjectName(u"WidgetBarcode"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    encode(symbology);
    rebuild();
}

WidgetBarcode::WidgetBarcode(const QString &data, double size, QWidget *parent)
    : WidgetBarcode(data, u"qr"_s, size, parent)
{}

std::optional<WidgetBarcode::Symbology> WidgetBarcode::symbologyFromName(const QString &name)
{
    const QString key = name.trimmed().toLower();
    if (key == "code128"_L1)
        return Symbology::code128;
    if (key == "ean13"_L1)
        return Symbology::ean13;
    if (key == "upca"_L1)
        return Symbology::upca;
    if (key == "upce"_L1)
        return Symbology::upce;
    if (key == "ean8"_L1)
        return Symbology::ean8;
    if (key == "ean5"_L1)
        return Symbology::ean5;
    if (key == "ean2"_L1)
        return Symbology::ean2;
    if (key == "code39"_L1)
        return Symbology::code39;
    return std::nullopt;
}

void WidgetBarcode::encode(const QString &symbologyName)
{
    QString error;
    if (const auto named = symbologyFromName(symbologyName)) {
        if (encodeAs(*named, &error))
            return;
        logE(u"Barcode error"_s, error);
    }
    if (!encodeAs(Symbology::qr, &error))
        logE(u"Barcode error"_s, error);
}

bool WidgetBarcode::encodeAs(Symbology symbology, QString *error)
{
    m_symbology = symbology;
    m_matrix = {};
    m_runs.clear();
    const std::optional<BarcodeWriter::Format> format = formatOf(symbology);
    if (!format) {
        if (error)
            *error = u"the symbology cannot be written"_s;
        return false;
    }
    std::optional<BarcodeWriter::Matrix> matrix = BarcodeWriter::instance().encode(m_data, *format, error);
    if (!matrix)
        return false;
    m_matrix = matrix->size;
    m_runs = std::move(matrix->darkRuns);
    return true;
}

void WidgetBarcode::setCodeSize(double size)
{
    m_size = size;
    rebuild();
}

void WidgetBarcode::rebuild()
{
    const int side = std::max(0, qRound(m_size));
    setFixedSize(side, side);
    update();
}

QSize WidgetBarcode::sizeHint() const
{
    const int side = std::max(0, qRound(m_size));
    return {side, side};
}

void WidgetBarcode::paintEvent(QPaintEvent *)
{
    if (m_matrix.isEmpty())
        return;
    // Drawn in device pixels so that every module edge falls on a pixel edge.
    const qreal ratio = devicePixelRatioF();
    const double sideX = width() * ratio;
    const double sideY = height() * ratio;
    const bool linear = isLinear(m_symbology);
    // A QR code gets a quiet zone of its own; a linear code's is already in
    // its matrix, beside the bars, and it gets a little above and below.
    const int quiet = linear ? 0 : kQrQuietModules;
    const int columns = m_matrix.width() + 2 * quiet;
    const int rows = linear ? 1 : m_matrix.height() + 2 * quiet;

    // Whole device pixels per module. Only where that would leave much of
    // the square empty and modules are at least 3 pixels anyway, the exact
    // size, with every edge rounded to a pixel edge: modules then differ by
    // at most a pixel, which readers shrug off at that size (at 1 or 2 pixels
    // a module the bar ratios of a linear code would break), and nothing is
    // drawn grey.
    const double exact = linear ? sideX / columns : std::min(sideX / columns, sideY / rows);
    const double whole = std::floor(exact);
    const bool useWhole = whole >= 1 && (whole / exact >= kMinWholeModuleFill || exact < 3);
    const double module = useWhole ? whole : exact;
    const double plateWidth = std::round(module * columns);
    // A linear code is as high as half its width: the proportions of a
    // printed one.
    const double plateHeight = linear ? std::round(plateWidth / 2) : std::round(module * rows);
    const double left = std::round((sideX - plateWidth) / 2);
    const double top = std::round((sideY - plateHeight) / 2);
    const double barInset = linear ? std::max(1.0, std::round(module * kLinearVerticalQuietModules)) : 0;
    const auto edgeX = [&](int column) { return std::round(left + column * module); };
    const auto edgeY = [&](int row) { return std::round(top + row * module); };

    QPainter painter(this);
    painter.scale(1 / ratio, 1 / ratio);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Black on a white plate whatever the theme: several presets put the code
    // on a black or dark card, where black modules alone would not show, and
    // a code has to scan, not to match.
    painter.fillRect(QRectF(left, top, plateWidth, plateHeight), QBrush(Qt::white));
    const QBrush ink(Qt::black);
    for (const QRect &run : m_runs) {
        const double x0 = edgeX(run.x() + quiet);
        const double x1 = edgeX(run.x() + run.width() + quiet);
        if (linear) {
            painter.fillRect(QRectF(x0, top + barInset, x1 - x0, plateHeight - 2 * barInset), ink);
        } else {
            const double y0 = edgeY(run.y() + quiet);
            painter.fillRect(QRectF(x0, y0, x1 - x0, edgeY(run.y() + quiet + 1) - y0), ink);
        }
    }
}
