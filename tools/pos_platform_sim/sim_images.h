#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Pictures served under /images/<name>: drawn at start so the simulator needs
// no files besides its scenarios. "broken.png" is deliberately not an image.
class SimImages final
{
public:
    struct Image {
        QByteArray data;
        QByteArray contentType;
    };

    SimImages();

    const Image *find(const QString &name) const;
    QStringList names() const { return m_images.keys(); }

private:
    QMap<QString, Image> m_images;
};
