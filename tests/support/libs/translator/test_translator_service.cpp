/*
 * Checks how tab-separated translation text becomes rows of a key and values by language, and how
 * reading a file succeeds or fails. The parsing tests call the static parse() on literals; the
 * others run the coroutine readTranslate() to its end with QCoro::waitFor.
 */
#include "app/app_resources.h"
#include "app/app_translates.h"
#include "support/libs/translator/translator_service.h"

#include <QFile>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace Qt::StringLiterals;

namespace {
// QCoro::waitFor does not hand a task's exception back; catch it in a task.
QCoro::Task<QString> readError(QString path)
{
    // The path is taken by value so that it lives in the coroutine frame across the suspension. An
    // empty result means that nothing was thrown.
    try {
        TranslatorService service;
        co_await service.readTranslate(path);
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}
} // namespace

class TestTranslatorService final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void headerAndDataLines()
    {
        // Header names are trimmed and lowercased, and the space inside the key is dropped. The
        // missing third cell still gives an "en" entry, with an empty value.
        const auto r = TranslatorService::parse(u"Ключ\t RU \t en \norder Title\tЗаказ\n"_s);
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.rows[0].key, u"orderTitle"_s);
        QCOMPARE(r.rows[0].values.value(u"ru"_s), u"Заказ"_s);
        QVERIFY(r.rows[0].values.contains(u"en"_s));
        QCOMPARE(r.rows[0].values.value(u"en"_s), QString());
        QVERIFY(r.errors.isEmpty());
    }

    void crlfBlankLinesAndEscapes()
    {
        // The doubled backslash puts two characters, a backslash and an n, into the input; parsing
        // turns them into a line break.
        const auto r = TranslatorService::parse(
            u"Ключ\tru\ten\r\n\r\n\nrecommendationsTitle\tРекомендуем\\nпопробовать\tTry\r\n   \t\t\n"_s);
        QCOMPARE(r.rows.size(), 1);
        QCOMPARE(r.rows[0].values.value(u"ru"_s), u"Рекомендуем\nпопробовать"_s);
        QCOMPARE(r.rows[0].values.value(u"en"_s), u"Try"_s);
        QVERIFY(r.errors.isEmpty());
    }

    void laterHeaderReplacesEarlierAndNoHeaderMeansNoLanguages()
    {
        // The second header swaps the columns, so the last row's first value is "en". The row
        // before any header keeps its place but has no values.
        const auto r = TranslatorService::parse(u"before\tx\nКлюч\tru\na\tА\nКлюч\ten\tru\nb\tB\tБ\n"_s);
        QCOMPARE(r.rows.size(), 3);
        QVERIFY(r.rows[0].values.isEmpty());
        QCOMPARE(r.rows[1].values.value(u"ru"_s), u"А"_s);
        QCOMPARE(r.rows[2].values.value(u"en"_s), u"B"_s);
        QCOMPARE(r.rows[2].values.value(u"ru"_s), u"Б"_s);
    }

    void shippedFileCoversEveryKey()
    {
        initAppResources();
        TranslatorService service;
        const auto r = QCoro::waitFor(service.readTranslate());
        QVERIFY(r.errors.isEmpty());
        // The table and the program's keys grow together.
        QCOMPARE(r.rows.size(), AppTranslatesText::kCount);
        for (const TranslateRow &row : r.rows)
            QVERIFY2(!row.values.value(u"ru"_s).isEmpty(), qPrintable(row.key));
    }

    void missingFileFails()
    {
        // The message must name the path that could not be read.
        QVERIFY(QCoro::waitFor(readError(u"/no/such/file"_s)).contains(u"/no/such/file"_s));
    }
};

QTEST_GUILESS_MAIN(TestTranslatorService)
#include "test_translator_service.moc"
