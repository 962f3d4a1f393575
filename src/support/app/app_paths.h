#pragma once

#include <QString>

// Everything the program writes lives under one data directory (--data-dir),
// or under the platform's per-user locations when none is given.
class AppPaths final
{
public:
    static void setDataDir(const QString &dir);
    static bool hasExplicitDataDir();

    static QString dataDir();
    // The "documents directory" of the log file and the data export.
    static QString documentsDir();
    // The same for a --data-dir not set yet ("": none), without making it.
    static QString documentsDirFor(const QString &dataDir);
    static QString storeDir();
    static QString imageCacheDir();
    static QString crashQueueDir();
};
