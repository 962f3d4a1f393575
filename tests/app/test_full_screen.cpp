// Full screen on a bare X server, as many kiosks run it: no window manager
// honours a full-screen request there, so the window has to cover the screen
// by itself.

#include "support/fixtures.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestFullScreen final : public QObject
{
    Q_OBJECT
private:
    QProcess m_xvfb;
    QString m_display;

private Q_SLOTS:
    void initTestCase()
    {
        const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
        if (xvfb.isEmpty())
            QSKIP("Xvfb is not installed");
        // Xvfb picks a free display number itself and writes it to the given
        // descriptor once it accepts clients.
        m_xvfb.start(xvfb, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x720x24"_s, u"-nolisten"_s, u"tcp"_s,
                            u"-noreset"_s});
        QVERIFY(m_xvfb.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine() || m_xvfb.state() != QProcess::Running, 20000);
        m_display = u":"_s + QString::fromLatin1(m_xvfb.readLine()).trimmed();
        QVERIFY2(m_display.size() > 1, qPrintable(QString::fromUtf8(m_xvfb.readAllStandardError())));
    }

    void cleanupTestCase()
    {
        if (m_xvfb.state() == QProcess::Running) {
            m_xvfb.terminate();
            m_xvfb.waitForFinished(10000);
        }
    }

    void coversTheScreenWithoutWindowManager()
    {
        QTemporaryDir dir;
        const QString shot = dir.path() + u"/shot.png"_s;
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DISPLAY"_s, m_display);
        env.remove(u"WAYLAND_DISPLAY"_s);
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        env.insert(u"GUEST_DISPLAY_SETTINGS"_s, dir.path() + u"/none.ini"_s);
        p.setProcessEnvironment(env);
        p.start(binaryDir() + u"/src/guest-display"_s, {u"--data-dir"_s, dir.path(), u"--log-stderr"_s,
                                                        u"--quit-after"_s, u"1500"_s, u"--screenshot"_s, shot});
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, qPrintable(err));

        static const QRegularExpression at(uR"(window at (-?\d+),(-?\d+) size (\d+)x(\d+))"_s);
        const QRegularExpressionMatch m = at.match(err);
        QVERIFY2(m.hasMatch(), qPrintable(err));
        QCOMPARE(QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()),
                 QRect(0, 0, 1280, 720));
        // What the window drew is the size of the screen.
        QCOMPARE(QImage(shot).size(), QSize(1280, 720));
    }
};

QTEST_GUILESS_MAIN(TestFullScreen)
#include "test_full_screen.moc"
