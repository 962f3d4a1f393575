#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

// A picture as a server would send it: PNG bytes.
inline QByteArray pngBytesOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
