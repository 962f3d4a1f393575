#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

// A barcode or QR code of a text, drawn in black on a white plate as sharp
// rectangles (one per run of dark modules), each module a whole number of
// device pixels wherever the size allows, so scanners and eyes get clean edges
// at any scale. The plate, with a quiet zone of two modules around a QR code,
// keeps the code readable on the black and dark cards of several presets and
// themes, where black modules alone would vanish.
//
// The symbology name is read lower-cased and trimmed: "code128", "ean13",
// "upca", "upce", "ean8", "ean5", "ean2" and "code39" select those codes,
// anything else a QR code. A code that cannot be made from the data (a
// checksum that does not add up, letters in an EAN, or a symbology this
// generator cannot write: "ean5" and "ean2") is logged as "Barcode error" and
// the QR code of the same data is drawn instead; when even that fails (empty
// data), the square stays empty. The code is made once, when the widget is
// created; other data needs a new widget.
class WidgetBarcode final : public QWidget
{
    Q_OBJECT
public:
    enum class Symbology { qr, code128, ean13, upca, upce, ean8, ean5, ean2, code39 };

    WidgetBarcode(const QString &data, const QString &symbology, double size, QWidget *parent = nullptr);
    explicit WidgetBarcode(const QString &data, double size = 168, QWidget *parent = nullptr);

    QString data() const { return m_data; }
    // What was drawn: the named code, or the QR code it fell back to.
    Symbology symbology() const { return m_symbology; }
    bool isEmpty() const { return m_matrix.isEmpty(); }
    // The code in modules: its size and the dark runs, one rectangle each.
    QSize matrixSize() const { return m_matrix; }
    const QList<QRect> &darkRuns() const { return m_runs; }

    double codeSize() const { return m_size; }
    void setCodeSize(double size);
    Q_INVOKABLE void rebuild();

    // The symbology a name selects; nothing for names that mean a QR code.
    static std::optional<Symbology> symbologyFromName(const QString &name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void encode(const QString &symbologyName);
    bool encodeAs(Symbology symbology, QString *error);

    QString m_data;
    double m_size = 0;
    Symbology m_symbology = Symbology::qr;
    QSize m_matrix;
    QList<QRect> m_runs;
};
