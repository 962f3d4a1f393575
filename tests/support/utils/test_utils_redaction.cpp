#include "support/fixtures.h"
#include "support/libs/logger/logger.h"
#include "support/utils/utils_redaction.h"

#include <QJsonDocument>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestUtilsRedaction final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void text_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("mustNotContain");
        QTest::addColumn<QString>("mustContain");
        QTest::newRow("json token") << u"{\"access_token\":\"eyJhbGciOi.abc\",\"expires_in\":300}"_s << u"eyJhbGciOi"_s
                                    << u"\"expires_in\":300"_s;
        QTest::newRow("json password spaced") << u"{ \"password\" : \"Sup3rS3cret!\" }"_s << u"Sup3rS3cret"_s
                                              << u"\"password\""_s;
        QTest::newRow("nested escaped json") << u"{\"body\":\"{\\\"refresh_token\\\":\\\"rt-123456789\\\"}\"}"_s
                                             << u"rt-123456789"_s << u"refresh_token"_s;
        QTest::newRow("settings pin number") << u"{\"settings_pin\": 6152, \"session_timeout_minutes\": 5}"_s
                                             << u"6152"_s << u"session_timeout_minutes"_s;
        QTest::newRow("form body") << u"grant_type=password&username=guest-screen-app&password=p@ss-w0rd-long"_s
                                   << u"p@ss-w0rd-long"_s << u"username=guest-screen-app"_s;
        QTest::newRow("auth header") << u"headers: {Authorization: Bearer abc.def.ghi, Accept: *\x2F*}"_s
                                     << u"abc.def.ghi"_s << u"Accept"_s;
        QTest::newRow("figma header") << u"X-Figma-Token: figd_123456789"_s << u"figd_123456789"_s
                                      << u"X-Figma-Token"_s;
        QTest::newRow("api key header") << u"Authorization=Api-Key abcd1234.0123456789abcdef"_s
                                        << u"abcd1234.0123456789abcdef"_s << u"Authorization"_s;
        QTest::newRow("config keys") << u"{\"click_house_password\":\"ch-pass-1\",\"intercom_ios_api_key\":\"ios_k_1\",\"api_key\":\"k-1\"}"_s
                                     << u"ch-pass-1"_s << u"click_house_password"_s;
        QTest::newRow("intercom key") << u"{\"intercom_android_api_key\":\"android_sdk-xyz\"}"_s
                                      << u"android_sdk-xyz"_s << u"intercom_android_api_key"_s;
        QTest::newRow("phone") << u"{\"phoneNumber\":\"+7 916 123-45-67\"}"_s << u"916"_s << u"4567"_s;
        QTest::newRow("card") << u"{\"cardNumber\":\"1234567890123456\"}"_s << u"12345678"_s << u"3456"_s;
        QTest::newRow("phone as a JSON number") << u"{\"phoneNumber\":79161234567,\"x\":1}"_s << u"916"_s
                                                << u"4567"_s;
        QTest::newRow("card as a JSON number") << u"{\"cardNumber\": 4276380012345678}"_s << u"42763800"_s
                                               << u"5678"_s;
        QTest::newRow("escaped number") << u"{\"body\":\"{\\\"phone\\\":79161234567}\"}"_s << u"916"_s
                                        << u"4567"_s;
        QTest::newRow("printed map") << u"Client{name: Анна, surname: Петрова, phoneNumber: +7 916 123-45-67}"_s
                                     << u"916"_s << u"4567"_s;
        QTest::newRow("printed map name") << u"client: {name: Анна, phoneNumber: 79161234567}"_s << u"Анна"_s
                                          << u"client: {name: ***"_s;
        QTest::newRow("surname anywhere") << u"{\"surname\":\"Петрова\"}"_s << u"Петрова"_s
                                          << u"\"surname\":\"***\""_s;
        QTest::newRow("client name in JSON") << u"{\"client\":{\"name\":\"Анна\",\"imageUrl\":\"\"}}"_s
                                             << u"Анна"_s << u"\"name\":\"***\""_s;
        QTest::newRow("a list of phones") << u"{\"phoneNumber\":[79161234567, \"79031112233\"]}"_s << u"916"_s
                                          << u"2233"_s;
        QTest::newRow("dish name kept") << u"{\"primary\":{\"name\":\"Борщ\"},\"client\":{}}"_s << u"***"_s
                                        << u"Борщ"_s;
        QTest::newRow("unparsable body") << u"oops \u007B\"password\":\"half-open-secret\" and more"_s
                                         << u"half-open-secret"_s << u"oops"_s;
        QTest::newRow("plain text kept") << u"Display size h[1080.0] w[1920.0]"_s << u"***"_s
                                         << u"Display size h[1080.0] w[1920.0]"_s;
    }
    void text()
    {
        QFETCH(QString, input);
        QFETCH(QString, mustNotContain);
        QFETCH(QString, mustContain);
        const QString out = UtilsRedaction::text(input);
        QVERIFY2(!out.contains(mustNotContain), qPrintable(out));
        QVERIFY2(out.contains(mustContain), qPrintable(out));
    }

    void jsonTreeAtAnyDepth()
    {
        const auto doc = QJsonDocument::fromJson(
            "{\"a\":{\"b\":[{\"password\":\"x1\",\"id_token\":\"t\"}]},\"client\":{\"phoneNumber\":\"89161234567\"},\"keep\":1}");
        const QJsonObject out = UtilsRedaction::json(doc.object()).toObject();
        const QJsonObject inner = out[u"a"_s][u"b"_s][0].toObject();
        QCOMPARE(inner[u"password"_s].toString(), u"***"_s);
        QCOMPARE(inner[u"id_token"_s].toString(), u"***"_s);
        QCOMPARE(out[u"client"_s][u"phoneNumber"_s].toString(), u"…4567"_s);
        QCOMPARE(out[u"keep"_s].toInt(), 1);
    }

    // The guest's data in the parsed tree, whatever JSON type it came as; a
    // dish's or a promotion's name is not the guest's.
    void guestDataInTheTree()
    {
        const auto doc = QJsonDocument::fromJson(
            R"({"order":{"client":{"name":"Анна","surname":"Петрова","phoneNumber":79161234567,)"
            R"("cardNumber":["4276380012345678"],"imageUrl":"https://x/y.png"},)"
            R"("orderItems":[{"primary":{"name":"Борщ"}}],"phone":{"mobile":79161234567}}})");
        const QJsonObject out = UtilsRedaction::json(doc.object()).toObject();
        const QJsonObject client = out[u"order"_s][u"client"_s].toObject();
        QCOMPARE(client[u"name"_s].toString(), u"***"_s);
        QCOMPARE(client[u"surname"_s].toString(), u"***"_s);
        QCOMPARE(client[u"phoneNumber"_s].toString(), u"…4567"_s);
        QCOMPARE(client[u"cardNumber"_s].toArray().first().toString(), u"…5678"_s);
        QCOMPARE(client[u"imageUrl"_s].toString(), u"https://x/y.png"_s);
        QCOMPARE(out[u"order"_s][u"orderItems"_s][0][u"primary"_s][u"name"_s].toString(), u"Борщ"_s);
        QCOMPARE(out[u"order"_s][u"phone"_s].toString(), u"***"_s);
    }

    void registeredSecretsAreMaskedInEveryLogLine()
    {
        TestEnv env;
        UtilsRedaction::addSecret(u"broker-pass-9f8e7d"_s);
        UtilsRedaction::addSecret(u"1234"_s); // too short to mask blindly
        logI(u"connecting amqp://user:broker-pass-9f8e7d@host total 1234"_s);
        const QString text = env.logText();
        QVERIFY(!text.contains(u"broker-pass-9f8e7d"_s));
        QVERIFY(text.contains(u"total 1234"_s));
    }
};

QTEST_GUILESS_MAIN(TestUtilsRedaction)
#include "test_utils_redaction.moc"
