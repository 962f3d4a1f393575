#pragma once

#include <QString>
#include <QTemporaryDir>

// A file system of its own (tmpfs, a few hundred kilobytes) mounted on a fresh
// folder, to see the program on a disk that is full or read-only. Mounting
// needs the right to (root in the test container); isMounted() says whether
// it could, error() why not.
class SmallDisk final
{
public:
    explicit SmallDisk(qint64 bytes = 512 * 1024);
    ~SmallDisk();
    Q_DISABLE_COPY_MOVE(SmallDisk)

    bool isMounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString path() const { return m_dir.path(); }

    // Takes all the space that is left with one file; makeRoom() removes it.
    bool fill();
    void makeRoom();
    bool setReadOnly(bool readOnly);

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_error;
};
