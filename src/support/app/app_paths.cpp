/*
 * Resolves the directories the program writes to and creates each as it is asked for, except in
 * documentsDirFor(), which only computes a path. Every choice hangs on one process-wide string:
 * once setDataDir() has filled it, paths derive from it, otherwise from QStandardPaths.
 */
#include "support/app/app_paths.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
QString &explicitDir()
{
    static QString dir;
    return dir;
}
QString ensure(const QString &path)
{
    QDir().mkpath(path);
    return path;
}
} // namespace

void AppPaths::setDataDir(const QString &dir)
{
    // Made absolute now, so that a later change of working directory does not move it. Empty is
    // kept apart because QDir("") means the current directory.
    explicitDir() = dir.isEmpty() ? QString() : QDir(dir).absolutePath();
}

bool AppPaths::hasExplicitDataDir()
{
    return !explicitDir().isEmpty();
}

QString AppPaths::dataDir()
{
    if (!explicitDir().isEmpty())
        return ensure(explicitDir());
    return ensure(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

QString AppPaths::documentsDir()
{
    return ensure(documentsDirFor(explicitDir()));
}

QString AppPaths::documentsDirFor(const QString &dataDir)
{
    if (!dataDir.isEmpty())
        return QDir(dataDir).absolutePath() + u"/documents"_s;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString AppPaths::storeDir()
{
    return ensure(dataDir() + u"/store"_s);
}

QString AppPaths::imageCacheDir()
{
    if (!explicitDir().isEmpty())
        return ensure(explicitDir() + u"/image_cache"_s);
    return ensure(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u"/images"_s);
}

QString AppPaths::crashQueueDir()
{
    return ensure(dataDir() + u"/crash_queue"_s);
}
