/*
 * Checks that errors nobody catches reach the application log as "Unhandled error" lines, both
 * Qt's critical messages and exceptions that leave a detached coroutine.
 */
#include "support/app/error_hooks.h"
#include "support/fixtures.h"
#include "support/utils/utils_async.h"

#include <QProcess>
#include <QtTest>

#include <QCoro/QCoroTimer>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
QCoro::Task<void> failsLater()
{
    QTimer t;
    t.setSingleShot(true);
    t.start(1);
    co_await t;
    throw std::runtime_error("the renewal failed");
}

QCoro::Task<void> failsAtOnce()
{
    throw std::runtime_error("failed before suspending");
    // Never reached, but it makes the function a coroutine. Without it the exception would be
    // thrown at the caller, before runDetached is entered.
    co_return;
}
} // namespace

class TestErrorHooks final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void qtCriticalIsLoggedAsUnhandled()
    {
        TestEnv env;
        ErrorHooks::install();
        qCritical("QFont: broken state");
        qWarning("just a warning");
        const QString text = env.logText();
        QVERIFY(text.contains(u" [E] Unhandled error: QFont: broken state\n"_s));
        QVERIFY(text.contains(u" [W] just a warning"_s));
        QVERIFY(!text.contains(u"Unhandled error: just a warning"_s));
    }

    void escapingCoroutineExceptionsAreLogged()
    {
        TestEnv env;
        runDetached(failsLater());
        runDetached(failsAtOnce());
        // Only the later failure needs waiting for; the other one must be in the log by then.
        QTRY_VERIFY(env.logText().contains(u"Unhandled error: the renewal failed"_s));
        QVERIFY(env.logText().contains(u"Unhandled error: failed before suspending"_s));
    }
};

QTEST_GUILESS_MAIN(TestErrorHooks)
#include "test_error_hooks.moc"
