#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A fresh data directory and a fresh service registry for one test case.
// Registers the support services the way start-up does (without the window).
class TestEnv final
{
public:
    TestEnv();
    ~TestEnv();
    QString dataDir() const { return m_dir.path(); }
    // Lines logged since the environment was created (or since clearLog()).
    QStringList logLines() const;
    QString logText() const { return logLines().join(QLatin1Char('\n')); }
    void clearLog();

private:
    QTemporaryDir m_dir;
};

// Reads a fixture file under tests/fixtures.
QByteArray readFixture(const QString &relativePath);
QString sourceDir();
QString binaryDir();

class QWidget;
// The text a widget gives screen readers, which is what the tests read of what
// it paints. A Qt without accessibility (the Windows build's) keeps none: an
// empty text there.
QString accessibleNameOf(const QWidget *widget);
