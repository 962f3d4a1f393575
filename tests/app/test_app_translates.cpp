#include "app/app_translates.h"

#include <QJsonDocument>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestAppTranslates final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void plural_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("form");
        const QStringList expected = {
            u"zero"_s, u"one"_s,  u"two"_s,  u"few"_s,  u"few"_s,  u"many"_s, u"many"_s, u"many"_s, u"many"_s,
            u"many"_s, u"many"_s, u"many"_s, u"many"_s, u"many"_s, u"many"_s, u"many"_s, u"many"_s, u"many"_s,
            u"many"_s, u"many"_s, u"many"_s, u"one"_s,  u"few"_s,  u"few"_s,  u"few"_s,  u"many"_s};
        for (int n = 0; n <= 25; ++n)
            QTest::addRow("%d", n) << n << expected[n];
        QTest::newRow("101") << 101 << u"one"_s;
        QTest::newRow("111") << 111 << u"many"_s;
        QTest::newRow("112") << 112 << u"many"_s;
        QTest::newRow("1002") << 1002 << u"few"_s;
    }
    void plural()
    {
        QFETCH(int, count);
        QFETCH(QString, form);
        QCOMPARE(AppTranslatesText::plural(count, u"zero"_s, u"one"_s, u"two"_s, u"few"_s, u"many"_s, u"other"_s), form);
    }

    void defaultsCarryTheirSpecialCharacters()
    {
        QCOMPARE(AppTranslatesText::defaultText(AppTranslates::connectSuccessMessage),
                 u"Терминал №%s\u2028в ресторане %s"_s);
        QCOMPARE(AppTranslatesText::defaultText(AppTranslates::connectSuccessTitle),
                 u"Вы подключены\nк\u00a0терминалу"_s);
        QCOMPARE(AppTranslatesText::name(AppTranslates::settingsPinTitle), u"settingsPinTitle"_s);
        QVERIFY(AppTranslatesText::isUpperForm(AppTranslates::orderTitle));
        QVERIFY(!AppTranslatesText::isUpperForm(AppTranslates::alertAccept));
    }

    void overrides_data()
    {
        QTest::addColumn<QByteArray>("textsModel");
        QTest::addColumn<QString>("expected"); // "" = nothing
        QTest::newRow("text") << QByteArray(R"({"orderTitle":"Ваш заказ"})") << u"Ваш заказ"_s;
        QTest::newRow("empty text") << QByteArray(R"({"orderTitle":""})") << QString();
        QTest::newRow("map ru") << QByteArray(R"({"orderTitle":{"ru":"Чек","en":"Bill"}})") << u"Чек"_s;
        QTest::newRow("map en only") << QByteArray(R"({"orderTitle":{"en":"Bill"}})") << QString();
        QTest::newRow("map ru number") << QByteArray(R"({"orderTitle":{"ru":5}})") << QString();
        QTest::newRow("number") << QByteArray(R"({"orderTitle":5})") << QString();
        QTest::newRow("absent") << QByteArray(R"({})") << QString();
    }
    void overrides()
    {
        QFETCH(QByteArray, textsModel);
        QFETCH(QString, expected);
        const auto got = AppTranslatesText::overrideFrom(QJsonDocument::fromJson(textsModel).object(), u"orderTitle"_s);
        QCOMPARE(got.value_or(QString()), expected);
    }

    void caps_data()
    {
        QTest::addColumn<QJsonValue>("caps");
        QTest::addColumn<bool>("upper");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("true") << QJsonValue(true) << true;
        QTest::newRow("false") << QJsonValue(false) << false;
        QTest::newRow("NO") << QJsonValue(u"NO"_s) << false;
        QTest::newRow("Off") << QJsonValue(u"Off"_s) << false;
        QTest::newRow("0 text") << QJsonValue(u"0"_s) << false;
        QTest::newRow("0") << QJsonValue(0) << false;
        QTest::newRow("1") << QJsonValue(1) << true;
        QTest::newRow("maybe") << QJsonValue(u"maybe"_s) << true;
        QTest::newRow("yes") << QJsonValue(u"yes"_s) << true;
    }
    void caps()
    {
        QFETCH(QJsonValue, caps);
        QFETCH(bool, upper);
        QCOMPARE(AppTranslatesText::isDefaultUpperCase(caps), upper);
    }

    void fillPlaceholdersInOrder()
    {
        QCOMPARE(AppTranslatesText::fill(u"Терминал №%s\u2028в ресторане %s"_s, {u"42"_s, u"Ромашка"_s}),
                 u"Терминал №42\u2028в ресторане Ромашка"_s);
        QCOMPARE(AppTranslatesText::fill(u"%s и %s"_s, {u"%s"_s}), u"%s и "_s);
    }
};

QTEST_GUILESS_MAIN(TestAppTranslates)
#include "test_app_translates.moc"
