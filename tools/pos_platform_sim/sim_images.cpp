/*
 * Draws a fixed set of pictures in memory and hands them out by file name. The helpers paint with
 * QPainter at sizes given in pixels, encode() turns each result into JPEG or PNG bytes, and the
 * constructor files those bytes with their content type in m_images. After that the map is only
 * read, so find() is a plain lookup and costs no drawing. Painting text needs a running
 * QGuiApplication, so one must exist before a SimImages is built.
 */
#include "sim_images.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace {

// The buffer writes straight into data, which is declared first so that it outlives the buffer.
// The result of save() is not checked: an image that cannot be encoded in this format gives empty
// or incomplete bytes, not an error.
QByteArray encode(const QImage &image, const char *format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 85);
    return data;
}

// The text is drawn twice: a faint black copy moved by 3 pixels, then the white one over it, so
// the order matters. The painter keeps the new font and pen afterwards.
void drawCaption(QPainter &p, const QRect &area, const QString &text, int pixelSize)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(area.translated(3, 3), Qt::AlignCenter | Qt::TextWordWrap, text);
    p.setPen(Qt::white);
    p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text);
}

// The gradient covers every pixel, which matters because a new QImage starts with undefined
// content. The circles scale with the height: for 1280x720, r is 360, the first circle sits at
// (1100, 120) and the second, of radius 180, at (120, 630).
QImage banner(QSize size, QColor from, QColor to, const QString &caption)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    p.fillRect(image.rect(), gradient);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    const int r = size.height() / 2;
    p.drawEllipse(QPoint(size.width() - r / 2, r / 3), r, r);
    p.drawEllipse(QPoint(r / 3, size.height() - r / 4), r / 2, r / 2);
    // The caption stays 40 pixels from each edge and its size follows the height, so 720 gives 80
    // pixels. An empty caption draws nothing.
    drawCaption(p, image.rect().adjusted(40, 40, -40, -40), caption, size.height() / 9);
    return image;
}

// Painted from back to front: table, plate, food, garnish. The five garnish spots run from x = 250
// to 350 and alternate between y = 160 and y = 210, which keeps them on the food.
QImage dish(QColor plate, QColor food, QColor garnish)
{
    QImage image(QSize(600, 400), QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(0x3b, 0x2f, 0x2a));
    p.setPen(Qt::NoPen);
    p.setBrush(plate);
    p.drawEllipse(QPoint(300, 200), 170, 170);
    QRadialGradient gradient(QPoint(280, 180), 120);
    gradient.setColorAt(0, food.lighter(130));
    gradient.setColorAt(1, food);
    p.setBrush(gradient);
    p.drawEllipse(QPoint(300, 200), 110, 95);
    p.setBrush(garnish);
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPoint(250 + i * 25, 160 + (i % 2) * 50), 14, 10);
    return image;
}

QImage logo()
{
    // The alpha format and the transparent fill belong together: the corners around the 480 pixel
    // circle must stay see-through in the PNG.
    QImage image(QSize(512, 512), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc6, 0x28, 0x28));
    p.drawEllipse(image.rect().adjusted(16, 16, -16, -16));
    drawCaption(p, image.rect(), QStringLiteral("Пример"), 96);
    return image;
}

// The lower circle has its centre at y = 270, below the 256 pixel edge, so only its top from y =
// 170 shows, as shoulders under the head.
QImage avatar()
{
    QImage image(QSize(256, 256), QImage::Format_ARGB32);
    image.fill(QColor(0x90, 0xa4, 0xae));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xec, 0xef, 0xf1));
    p.drawEllipse(QPoint(128, 100), 52, 52);
    p.drawEllipse(QPoint(128, 270), 100, 100);
    return image;
}

} // namespace

SimImages::SimImages()
{
    const QSize wide(1280, 720);
    m_images.insert(QStringLiteral("promo_1.jpg"),
                    {encode(banner(wide, QColor(0xff, 0x8f, 0x00), QColor(0xd8, 0x43, 0x15),
                                   QStringLiteral("Бизнес-ланч со скидкой 20%")),
                            "JPG"),
                     "image/jpeg"});
    m_images.insert(QStringLiteral("promo_2.jpg"),
                    {encode(banner(wide, QColor(0x00, 0x83, 0x8f), QColor(0x1a, 0x23, 0x7e),
                                   QStringLiteral("Второй кофе в подарок")),
                            "JPG"),
                     "image/jpeg"});
    m_images.insert(QStringLiteral("promo_3.png"),
                    {encode(banner(QSize(960, 540), QColor(0xad, 0x14, 0x57), QColor(0x6a, 0x1b, 0x9a),
                                   QStringLiteral("Десерт дня")),
                            "PNG"),
                     "image/png"});
    // Covers for the promotions bar carry no words: the display sets the
    // promotion's name over them. A wide one, a light one (the name must
    // still read on it) and one taller than its page.
    m_images.insert(
        QStringLiteral("promo_lunch.jpg"),
        {encode(banner(wide, QColor(0xff, 0x8f, 0x00), QColor(0xd8, 0x43, 0x15), QString()), "JPG"), "image/jpeg"});
    m_images.insert(
        QStringLiteral("promo_square.jpg"),
        {encode(banner(QSize(800, 800), QColor(0xff, 0xf3, 0xd6), QColor(0xff, 0xd5, 0x4f), QString()), "JPG"),
         "image/jpeg"});
    m_images.insert(
        QStringLiteral("promo_tall.jpg"),
        {encode(banner(QSize(600, 1000), QColor(0x0e, 0x62, 0x51), QColor(0x1b, 0x5e, 0x20), QString()), "JPG"),
         "image/jpeg"});
    m_images.insert(QStringLiteral("greeting_logo.png"), {encode(logo(), "PNG"), "image/png"});
    m_images.insert(QStringLiteral("client.png"), {encode(avatar(), "PNG"), "image/png"});
    m_images.insert(QStringLiteral("dish_1.jpg"),
                    {encode(dish(QColor(0xfa, 0xfa, 0xfa), QColor(0xe6, 0x51, 0x00), QColor(0x43, 0xa0, 0x47)), "JPG"),
                     "image/jpeg"});
    m_images.insert(QStringLiteral("dish_2.jpg"),
                    {encode(dish(QColor(0xec, 0xef, 0xf1), QColor(0xff, 0xd5, 0x4f), QColor(0x8d, 0x6e, 0x63)), "JPG"),
                     "image/jpeg"});
    m_images.insert(QStringLiteral("dish_3.jpg"),
                    {encode(dish(QColor(0x26, 0x32, 0x38), QColor(0x6d, 0x4c, 0x41), QColor(0xff, 0xff, 0xff)), "JPG"),
                     "image/jpeg"});
    // The content type still says PNG, so a client finds out only when it tries to decode the
    // bytes.
    m_images.insert(QStringLiteral("broken.png"), {QByteArrayLiteral("this is not a picture"), "image/png"});
}

// The name must match exactly, including letter case. The pointer leads into m_images and holds as
// long as this object does, because nothing changes the map after construction; null means there
// is no such picture.
const SimImages::Image *SimImages::find(const QString &name) const
{
    const auto it = m_images.constFind(name);
    return it == m_images.cend() ? nullptr : &it.value();
}
