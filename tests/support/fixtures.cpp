/*
 * Points the shared singletons at a temporary data directory for the length of one test, and finds
 * fixture files from a source directory that the environment can override.
 */
#include "support/fixtures.h"

#include "app/app_resources.h"
#include "support/app/app_paths.h"
#include "support/app/service_locator.h"
#include "support/libs/logger/logger.h"
#include "support/utils/utils_redaction.h"

#include <QFile>
#include <QWidget>

using namespace Qt::StringLiterals;

TestEnv::TestEnv()
{
    initAppResources();
    ServiceLocator::instance().reset();
    // Must come before documentsDir() is read for the logger below.
    AppPaths::setDataDir(m_dir.path());
    Logger::instance().setDocumentsDir(AppPaths::documentsDir());
    Logger::instance().registerLogger(false);
    UtilsRedaction::clearSecrets();
}

// This body runs before m_dir is destroyed, so the directory still exists while the services are
// reset.
TestEnv::~TestEnv()
{
    ServiceLocator::instance().reset();
    Logger::instance().registerLogger(false);
    AppPaths::setDataDir({});
}

QStringList TestEnv::logLines() const
{
    QStringList out;
    for (const OutputEvent &e : Logger::instance().cache().getCash())
        out << e.joined();
    return out;
}

void TestEnv::clearLog()
{
    Logger::instance().cache().clear();
}

QString sourceDir()
{
    const QString env = qEnvironmentVariable("GD_SOURCE_DIR");
    // A variable set to nothing counts as unset.
    return env.isEmpty() ? QStringLiteral(GD_SOURCE_DIR_DEFAULT) : env;
}

QString binaryDir()
{
    return qEnvironmentVariable("GD_TEST_BINARY_DIR");
}

QByteArray readFixture(const QString &relativePath)
{
    QFile f(sourceDir() + u"/tests/fixtures/"_s + relativePath);
    // qFatal ends the whole test program, so callers never get empty bytes for a missing file.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("fixture missing: %s", qPrintable(f.fileName()));
    return f.readAll();
}

QString accessibleNameOf(const QWidget *widget)
{
#if QT_CONFIG(accessibility)
    // The widget must not be null here.
    return widget->accessibleName();
#else
    Q_UNUSED(widget);
    return {};
#endif
}
