// Where the program looks for its settings when --settings is not given. On
// Windows the installer's file in %ProgramData% must be found, so the logon
// task and a staff member pairing by hand read the same settings; Linux has
// no such place and must not take one from the environment.
#include "configs/app_settings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Each data row offers up to three sources of a settings path: an argument, an environment
// variable and a file under a temporary ProgramData. lookupOrder then compares the path that
// AppSettings::resolvePath picks with the one the row names. QtTest runs init and cleanup around
// every row, so no row sees the variable or file of another.
class TestAppSettingsLookup final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void lookupOrder_data();
    void lookupOrder();

private:
    QTemporaryDir m_programData;
    QString m_installed;
    // Null if the variable was not set, which tells cleanup to unset it again.
    QByteArray m_savedProgramData;
};

void TestAppSettingsLookup::init()
{
    QVERIFY(m_programData.isValid());
    m_savedProgramData = qgetenv("ProgramData");
    // Set on Linux too, so the row there proves that the variable is ignored even when the file
    // exists.
    qputenv("ProgramData", QDir::toNativeSeparators(m_programData.path()).toLocal8Bit());
    qunsetenv("GUEST_DISPLAY_SETTINGS");
    m_installed = m_programData.path() + u"/guest-display/guest-display.ini"_s;
    // The temporary directory outlives a row, so a file written by an earlier one would still be
    // there.
    QFile::remove(m_installed);
}

void TestAppSettingsLookup::cleanup()
{
    if (m_savedProgramData.isNull())
        qunsetenv("ProgramData");
    else
        qputenv("ProgramData", m_savedProgramData);
    qunsetenv("GUEST_DISPLAY_SETTINGS");
}

void TestAppSettingsLookup::lookupOrder_data()
{
    QTest::addColumn<QString>("explicitPath");
    QTest::addColumn<QString>("env");
    QTest::addColumn<bool>("installedExists");
    // "explicit", "env", "installed" or "perUser".
    QTest::addColumn<QString>("expected");

    // Neither C: path is created here, so both must be returned without a check that the file
    // exists.
    QTest::newRow("--settings wins over all") << u"C:/x/mine.ini"_s << u"C:/y/env.ini"_s << true << u"explicit"_s;
    QTest::newRow("the environment wins over the installer's file")
        << QString() << u"C:/y/env.ini"_s << true << u"env"_s;
#ifdef Q_OS_WIN
    QTest::newRow("the installer's file") << QString() << QString() << true << u"installed"_s;
#else
    QTest::newRow("no installer's file on Linux") << QString() << QString() << true << u"perUser"_s;
#endif
    QTest::newRow("no installer's file: the per-user one") << QString() << QString() << false << u"perUser"_s;
}

void TestAppSettingsLookup::lookupOrder()
{
    QFETCH(QString, explicitPath);
    QFETCH(QString, env);
    QFETCH(bool, installedExists);
    QFETCH(QString, expected);

    // An empty column leaves the variable unset, not set to an empty value.
    if (!env.isEmpty())
        qputenv("GUEST_DISPLAY_SETTINGS", env.toLocal8Bit());
    if (installedExists) {
        // QFile creates no missing directories.
        QVERIFY(QDir().mkpath(QFileInfo(m_installed).path()));
        QFile f(m_installed);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("healthListen=\n");
    }

    const QString perUser =
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u"/guest-display.ini"_s;
    const QString want = expected == u"explicit"_s    ? explicitPath
                         : expected == u"env"_s       ? env
                         : expected == u"installed"_s ? m_installed
                                                      : perUser;
    // On Windows ProgramData holds backslashes; cleaning both sides keeps separators from deciding
    // the result.
    QCOMPARE(QDir::cleanPath(AppSettings::resolvePath(explicitPath)), QDir::cleanPath(want));
}

QTEST_GUILESS_MAIN(TestAppSettingsLookup)
#include "test_app_settings_lookup.moc"
