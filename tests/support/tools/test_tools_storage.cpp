/*
 * Checks ToolsStorage from three sides: the values it returns, the lines it logs, and the bytes it
 * leaves in the store file and its ".previous" copy. The usual path is to write through one store,
 * close it, damage or block the files by hand, then open a second store and compare. Each test
 * makes its own TestEnv, whose data dir and log the helpers read, so the order of the tests does
 * not matter. The durability test starts this same program again as a child, which main() sends to
 * childWrite() instead of the test runner.
 */
#include "support/tools/tools_storage.h"

#include "support/app/app_paths.h"
#include "support/fixtures.h"
#include "support/small_disk.h"
#include "support/utils/utils_secret_box.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <QCoro/QCoroTask>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// The first three keys hold credentials: the tests expect their values sealed in the store file
// and left out of the log. The last two stand for ordinary entries, which may be logged and stored
// as plain JSON.
const QString kAuthKey = u"ServiceAuth.keyStorageAuthData"_s;
const QString kTerminalsKey = u"ServiceTerminals.keyStorage"_s;
const QString kDebugSecretKey = u"ServiceOrneloAdapter.keyDebugSecret"_s;
const QString kPayloadKey = u"ServicePayloads.keyPayload"_s;
const QString kDebugEnabledKey = u"ServiceOrneloDebug.keyDebugEnabled"_s;

// Token data as the authentication service stores it; the access token is
// distinctive so that any copy of it in a file or log line is found.
const QString kTokenJson =
    uR"({"access_token":"eyJhbGciOiJSUzI1NiJ9.TOKEN-BODY-7f3c91","refresh_token":"R-9b2e44d0aa","expires_in":300})"_s;
// Searches look for this part of the token and not for the whole JSON text: inside the store file
// the quotes of that text would be escaped, so a copy in the clear would not match it. The marker
// has no character that JSON escapes.
const QByteArray kTokenMarker = "TOKEN-BODY-7f3c91";

// Waits in a local event loop until init() is done, so the caller can read and write at once. The
// caller owns the store; several tests let it go out of scope or reset it before they touch the
// files, because closing it finishes the work on the disk.
std::unique_ptr<ToolsStorage> openStore()
{
    auto store = std::make_unique<ToolsStorage>();
    QCoro::waitFor(store->init());
    return store;
}

QString storeFile()
{
    return AppPaths::storeDir() + u"/store.json"_s;
}

// A file that is missing or cannot be opened gives the same empty bytes as an empty file.
// Comparing with content that is not empty therefore also proves that the file is there.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns from this helper only: when the file cannot be opened the test is marked as
// failed, but its caller goes on. The bytes reach the file at the latest when f is destroyed on
// return, so the caller may open a store right after.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every file under the data dir whose bytes contain `needle`.
QStringList filesContaining(const QString &dir, const QByteArray &needle)
{
    QStringList hits;
    // Hidden files are asked for by name, as the iterator would otherwise pass over them and a
    // copy of a secret in one would go unseen.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (readAll(path).contains(needle))
            hits << path;
    }
    return hits;
}

QStringList linesWith(const QStringList &lines, const QString &part)
{
    QStringList out;
    for (const QString &l : lines)
        if (l.contains(part))
            out << l;
    return out;
}

QStringList errorLines(const QStringList &lines)
{
    return linesWith(lines, u" [E] "_s);
}

QString previousFile()
{
    return storeFile() + u".previous"_s;
}

// Parses the file itself and not an open store, so it shows what is really on the disk. A missing
// file, broken JSON or a "values" that is no object all end as an empty object, since every step
// falls back to an empty value.
QJsonObject storedValues()
{
    return QJsonDocument::fromJson(readAll(storeFile())).object().value(u"values"_s).toObject();
}

// The pattern takes in both generations, whatever stands before ".corrupt-", so a test that
// damages both can count two.
QStringList asideFiles()
{
    return QDir(AppPaths::storeDir()).entryList({u"*.corrupt-*"_s}, QDir::Files);
}

// What a power cut, a full disk or a failing one can leave of a store file.
QByteArray damaged(const QByteArray &good, const QString &how)
{
    // The names here are the row names of damagedStoreFallsBackToThePreviousGeneration; the sizes
    // follow from the good file, so the damage stays in proportion when its content changes.
    if (how == u"cut"_s)
        return good.left(good.size() / 2);
    if (how == u"empty"_s)
        return {};
    if (how == u"binary"_s) {
        QByteArray noise(good.size(), '\0');
        // A fixed pattern rather than random bytes, so that a failure repeats. The bytes begin 7,
        // 138, 18 (2 * 131 + 7 = 269, less 251) and stay between 0 and 250.
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<char>((i * 131 + 7) % 251);
        return noise;
    }
    // This one is valid JSON with the right format number; only its "values", an array where an
    // object belongs, gives it away. A check that stops at parsing would accept it.
    if (how == u"wrong shape"_s)
        return R"({"format":1,"values":["ServicePayloads.keyPayload"]})";
    // With 301 good bytes the first 100 stay and 201 NUL bytes follow, so the length is still 301
    // and a look at the size alone finds nothing wrong.
    if (how == u"NUL-padded"_s) // the length on disk, the data not (yet)
        return good.left(good.size() / 3) + QByteArray(good.size() - good.size() / 3, '\0');
    if (how == u"all NUL"_s)
        return QByteArray(good.size(), '\0');
    // An unknown name gives the bytes back undamaged. A misspelt row then fails, because the store
    // opens without the error line the test counts.
    return good;
}

// Root reads whatever the modes say: permissions are tried as nobody.
class AsNobody final
{
public:
    // Windows has no such user, nor modes that keep a file from its owner.
    AsNobody()
    {
#ifdef Q_OS_UNIX
        // The group goes first: once the user is no longer root, the process may not switch to a
        // group it does not belong to. Run as an ordinary user, nothing is changed, since the
        // modes already hold for that user.
        if (::geteuid() == 0)
            m_dropped = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
#endif
    }
    ~AsNobody()
    {
#ifdef Q_OS_UNIX
        if (m_dropped) {
            // Going back works because only the effective ids were changed; the saved user id is
            // still root's. The results are put in variables since the C library may warn when
            // they are ignored.
            [[maybe_unused]] const int uid = ::seteuid(0);
            [[maybe_unused]] const int gid = ::setegid(0);
        }
#endif
    }
    Q_DISABLE_COPY_MOVE(AsNobody)

private:
    // True only once both the group and the user were switched, so the destructor leaves the ids
    // alone in a run that was not root to begin with.
    bool m_dropped = false;
};

// The child side of the durability test: write one value, return to the event
// loop once, then die without any chance to clean up.
int childWrite(const QString &dir, const QString &key, const QString &value)
{
    AppPaths::setDataDir(dir);
    ToolsStorage store;
    QCoro::waitFor(store.init());
    // The marker stands for a stored boolean, here and in the data tables, because the command
    // line and the QString columns can only carry text. Any other value is written as a string.
    if (value == u"<bool:true>"_s)
        store.putBool(key, true);
    else
        store.putString(key, value);
#ifdef Q_OS_WIN
    // The way QProcess::kill() ends a process there, which it reads as a crash.
    QTimer::singleShot(0, [] { ::TerminateProcess(::GetCurrentProcess(), 0xf291); });
#else
    // The timer cannot fire before exec() runs the event loop, so the put has returned by then.
    // SIGKILL cannot be caught: no destructor runs and the store gets no chance to finish in its
    // own way.
    QTimer::singleShot(0, [] { ::raise(SIGKILL); });
#endif
    return QCoreApplication::exec();
}

// The file init() found unreadable, if it did.
QCoro::Task<std::optional<QString>> unreadablePath(QCoro::Task<void> init)
{
    // Turns the exception into a value inside the coroutine, so the test can compare a path
    // instead of catching around QCoro::waitFor. Only StoreUnreadableError is taken; another
    // exception passes on to the waiting test.
    try {
        co_await std::move(init);
    } catch (const StoreUnreadableError &e) {
        co_return e.path();
    }
    co_return std::nullopt;
}

} // namespace

// QtTest runs the private slots as tests and feeds each one the rows of the slot with the same
// name and "_data". A row is a separate run of the test body, with a fresh TestEnv.
class TestToolsStorage final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void logsEveryAccess_data()
    {
        // An empty expectedLine means that nothing may be logged. The expectedResult is what a get
        // returned, but for a put or a remove it is what a read afterwards gives, with "<absent>"
        // for no value.
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored"); // value present before the call; "<absent>" for none
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("expectedLine");
        QTest::addColumn<QString>("expectedResult");

        const QString absent = u"<absent>"_s;
        const QString url = u"ServiceDebug.keySlowRequestsUrl"_s;
        // The result is an empty string here and for a stored empty text two rows below; only the
        // log line tells them apart, with [null] against [].
        QTest::newRow("getString absent") << u"getString"_s << url << absent << QString()
                                          << u"getString[ServiceDebug.keySlowRequestsUrl][null]"_s << QString();
        QTest::newRow("getString present") << u"getString"_s << url << u"/api/v1"_s << QString()
                                           << u"getString[ServiceDebug.keySlowRequestsUrl][/api/v1]"_s << u"/api/v1"_s;
        QTest::newRow("getString empty text") << u"getString"_s << url << QString() << QString()
                                              << u"getString[ServiceDebug.keySlowRequestsUrl][]"_s << QString();
        // A boolean read is logged under the name getString and a boolean write under putString:
        // the line does not show which type was asked for.
        QTest::newRow("getBool absent") << u"getBool"_s << kDebugEnabledKey << absent << QString()
                                        << u"getString[ServiceOrneloDebug.keyDebugEnabled][false]"_s << u"false"_s;
        QTest::newRow("getBool true") << u"getBool"_s << kDebugEnabledKey << u"<bool:true>"_s << QString()
                                      << u"getString[ServiceOrneloDebug.keyDebugEnabled][true]"_s << u"true"_s;
        // The store has no method of this name: the test body turns it into getBool(key, false),
        // whose second argument switches the log line off.
        QTest::newRow("getBool quiet") << u"getBoolQuiet"_s << kDebugEnabledKey << u"<bool:true>"_s << QString()
                                       << QString() << u"true"_s;
        QTest::newRow("putString") << u"putString"_s << url << absent << u"/slow"_s
                                   << u"putString[ServiceDebug.keySlowRequestsUrl][/slow]"_s << u"/slow"_s;
        QTest::newRow("putBool true") << u"putBool"_s << kDebugEnabledKey << absent << u"true"_s
                                      << u"putString[ServiceOrneloDebug.keyDebugEnabled][true]"_s << u"true"_s;
        QTest::newRow("putBool false") << u"putBool"_s << kDebugEnabledKey << u"<bool:true>"_s << u"false"_s
                                       << u"putString[ServiceOrneloDebug.keyDebugEnabled][false]"_s << u"false"_s;
        QTest::newRow("remove") << u"remove"_s << url << u"/x"_s << QString()
                                << u"remove[ServiceDebug.keySlowRequestsUrl]"_s << u"<absent>"_s;
        QTest::newRow("remove absent") << u"remove"_s << url << absent << QString()
                                       << u"remove[ServiceDebug.keySlowRequestsUrl]"_s << u"<absent>"_s;
        // For a credential the line ends after the key. The value is left out whether it is
        // written or read.
        QTest::newRow("put token data") << u"putString"_s << kAuthKey << absent << kTokenJson
                                        << u"putString[ServiceAuth.keyStorageAuthData]"_s << kTokenJson;
        QTest::newRow("get connection data")
            << u"getString"_s << kTerminalsKey << u"{\"password\":\"p\"}"_s << QString()
            << u"getString[ServiceTerminals.keyStorage]"_s << u"{\"password\":\"p\"}"_s;
        // Not even [null] is logged, so the line does not give away whether a secret is stored.
        QTest::newRow("get absent debug secret") << u"getString"_s << kDebugSecretKey << absent << QString()
                                                 << u"getString[ServiceOrneloAdapter.keyDebugSecret]"_s << QString();
        // The key decides, not the type: a harmless boolean under a credential key is left out of
        // the log as well.
        QTest::newRow("putBool credential") << u"putBool"_s << kDebugSecretKey << absent << u"true"_s
                                            << u"putString[ServiceOrneloAdapter.keyDebugSecret]"_s << u"true"_s;
    }

    void logsEveryAccess()
    {
        QFETCH(QString, op);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, argument);
        QFETCH(QString, expectedLine);
        QFETCH(QString, expectedResult);

        TestEnv env;
        auto store = openStore();
        if (stored == u"<bool:true>"_s)
            store->putBool(key, true);
        else if (stored != u"<absent>"_s)
            store->putString(key, stored);
        // Preparing the stored value logs lines of its own, as does opening the store. They are
        // dropped here so that the single line counted below belongs to the operation under test.
        env.clearLog();

        QString result;
        if (op == u"getString"_s)
            result = store->getString(key);
        else if (op == u"getBool"_s)
            result = store->getBool(key) ? u"true"_s : u"false"_s;
        else if (op == u"getBoolQuiet"_s)
            result = store->getBool(key, false) ? u"true"_s : u"false"_s;
        else if (op == u"putString"_s)
            store->putString(key, argument);
        else if (op == u"putBool"_s)
            store->putBool(key, argument == u"true"_s);
        else if (op == u"remove"_s)
            store->remove(key);

        // Taken before the check of the written value further down, because that check reads
        // through the store and so logs a line too.
        const QStringList lines = env.logLines();
        if (expectedLine.isEmpty()) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join(u'\n')));
        } else {
            QCOMPARE(lines.size(), 1);
            // The comparison runs to the end of the line, so a value added after the key of a
            // credential would fail it. The time stamp in front is not compared.
            QVERIFY2(lines.first().endsWith(u" [I] ToolsStorage "_s + expectedLine), qPrintable(lines.first()));
        }
        if (op.startsWith(u"get"_s)) {
            QCOMPARE(result, expectedResult);
        } else {
            // What was written is what a fresh read gives back.
            const auto now = store->getStringNullable(key);
            // A boolean reads as "true" or "false" through the string getter, so one comparison
            // serves both kinds of put. A removed key gives no value and becomes "<absent>", the
            // text the remove rows expect.
            QCOMPARE(now.value_or(u"<absent>"_s), expectedResult);
        }
    }

    void getStringNullableTellsAbsentFromEmpty()
    {
        TestEnv env;
        auto store = openStore();
        // QString() is a null string, yet storing it must count as a value that is there. Qt holds
        // null and empty strings to be equal, so the next check passes for either form, but not
        // for an absent value.
        store->putString(kPayloadKey, QString());
        QCOMPARE(store->getStringNullable(kPayloadKey), std::optional<QString>(QString()));
        QCOMPARE(store->getStringNullable(u"ToolsFigma.figmaUrlKey"_s), std::nullopt);
    }

    void valuesSurviveReopening()
    {
        TestEnv env;
        // Cyrillic letters, guillemets and nested quotes: the text comes back equal only if both
        // the encoding and the JSON escaping are undone correctly.
        const QString payload = uR"({"restaurant":"Кафе «Ёлка»","id":42})"_s;
        {
            auto store = openStore();
            store->putString(kPayloadKey, payload);
            store->putString(u"ServiceDebug.keySlowRequestsMs"_s, u"1500"_s);
            store->putString(u"ServiceDevice.keyDeviceName"_s, QString());
            store->putBool(kDebugEnabledKey, true);
            store->putBool(u"ToolsFigma.figmaEnabledKey"_s, false);
            store->putString(kAuthKey, kTokenJson);
            // Put and then removed, so the file has to lose the entry again; if removing changed
            // only the memory, "gone" would be back after reopening.
            store->putString(u"ToolsFigma.figmaUrlKey"_s, u"gone"_s);
            store->remove(u"ToolsFigma.figmaUrlKey"_s);
        }
        // The first store was destroyed at the end of the block, so what this one returns must
        // come from the files.
        auto store = openStore();
        QCOMPARE(store->getString(kPayloadKey), payload);
        QCOMPARE(store->getString(u"ServiceDebug.keySlowRequestsMs"_s), u"1500"_s);
        QCOMPARE(store->getStringNullable(u"ServiceDevice.keyDeviceName"_s), std::optional<QString>(QString()));
        QCOMPARE(store->getBool(kDebugEnabledKey), true);
        QCOMPARE(store->getBool(u"ToolsFigma.figmaEnabledKey"_s), false);
        QCOMPARE(store->getString(kAuthKey), kTokenJson);
        QCOMPARE(store->getStringNullable(u"ToolsFigma.figmaUrlKey"_s), std::nullopt);
        // Mixed reads: a boolean read as text and a text read as a boolean.
        QCOMPARE(store->getString(kDebugEnabledKey), u"true"_s);
        store->putString(u"ServiceDebug.keySlowRequests"_s, u"true"_s);
        QCOMPARE(store->getBool(u"ServiceDebug.keySlowRequests"_s), true);
        // A text counts as true when it reads "true", but "yes" gives false: the text is not
        // interpreted more freely than that.
        store->putString(u"ServiceDebug.keySlowRequests"_s, u"yes"_s);
        QCOMPARE(store->getBool(u"ServiceDebug.keySlowRequests"_s), false);
    }

    void credentialsNeverInTheClear_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("token data") << kAuthKey;
        QTest::newRow("connection data") << kTerminalsKey;
        QTest::newRow("debug secret") << kDebugSecretKey;
    }

    void credentialsNeverInTheClear()
    {
        QFETCH(QString, key);
        TestEnv env;
        {
            auto store = openStore();
            store->putString(key, kTokenJson);
            QCOMPARE(store->getString(key), kTokenJson);
        }
        // This comes before the search because an empty result would prove nothing if the value
        // had not been stored at all. A sealed value is an object with a "sealed" member in place
        // of the plain string.
        QVERIFY(storedValues().value(key).toObject().contains(u"sealed"_s));
        // The whole data dir is searched and not just the store file, so the previous generation
        // and any file left over from writing are covered too.
        QCOMPARE(filesContaining(env.dataDir(), kTokenMarker), QStringList());
        QVERIFY(!env.logText().contains(QString::fromLatin1(kTokenMarker)));

        // The key that seals it is private to the user and not kept in the
        // store directory.
        const QString keyFile = UtilsSecretBox::keyFilePath();
#ifdef Q_OS_WIN
        // DPAPI keeps it in the user's profile: no file of ours holds it.
        QCOMPARE(keyFile, QString());
#else
        QVERIFY(QFile::exists(keyFile));
        QVERIFY(!keyFile.startsWith(AppPaths::storeDir()));
        struct stat st {
        };
        QCOMPARE(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
        // The mask drops the file type bits and keeps the nine permission bits. 0600 means that
        // the owner may read and write and nobody else may do anything.
        QCOMPARE(st.st_mode & 0777, 0600u);
#endif

        // Reopened, the value reads back.
        UtilsSecretBox::forgetKey();
        QCOMPARE(openStore()->getString(key), kTokenJson);
    }

    void credentialWrittenInTheClearIsSealedOnOpen()
    {
        TestEnv env;
        // writeAll() creates no folders, and no store has been opened yet that could have made
        // this one.
        QDir().mkpath(AppPaths::storeDir());
        writeAll(
            storeFile(),
            QJsonDocument(QJsonObject{{u"format"_s, 1}, {u"values"_s, QJsonObject{{kAuthKey, kTokenJson}}}}).toJson());
        // Between opening and the search of the file there is only a read, no put. The token can
        // be gone from the file only because init() itself sealed the value and wrote the file
        // again.
        auto store = openStore();
        QCOMPARE(store->getString(kAuthKey), kTokenJson);
        QVERIFY(!readAll(storeFile()).contains(kTokenMarker));
    }

    void unreadableCredentialCountsAsAbsent_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("flipped byte") << u"flip"_s;
        QTest::newRow("truncated") << u"truncate"_s;
        // The sealed bytes are intact in this row but stand under another credential's key. They
        // must be refused all the same: a sealed value is bound to the key it was stored under.
        QTest::newRow("moved to another key") << u"swap"_s;
#ifndef Q_OS_WIN
        // DPAPI keeps the key in the user's profile: there is no file to lose.
        QTest::newRow("key file lost") << u"lose-key"_s;
#endif
        QTest::newRow("not base64 of a blob") << u"garbage"_s;
        QTest::newRow("sealed on the other system") << u"other-system"_s;
    }

    void unreadableCredentialCountsAsAbsent()
    {
        QFETCH(QString, damage);
        TestEnv env;
        {
            auto store = openStore();
            store->putString(kAuthKey, kTokenJson);
            store->putString(kPayloadKey, u"{}"_s);
        }
        // Read after the block has closed the store, so the file holds both entries. The ordinary
        // payload entry is there to show that one bad credential does not cost the others.
        QJsonObject values = storedValues();
        const QString sealedText = values.value(kAuthKey).toObject().value(u"sealed"_s).toString();
        QByteArray blob = QByteArray::fromBase64(sealedText.toLatin1());
        QString damagedKey = kAuthKey;
        if (damage == u"flip"_s) {
            // One bit changes in the middle of the blob and the length stays the same, so only a
            // check of the content can notice it.
            blob[blob.size() / 2] = static_cast<char>(blob[blob.size() / 2] ^ 0x01);
        } else if (damage == u"truncate"_s) {
            blob.chop(5);
        } else if (damage == u"swap"_s) {
            values.remove(kAuthKey);
            // From here on the test follows the key under which the damaged value now stands, as
            // the log line and the reads must name that one.
            damagedKey = kTerminalsKey;
        } else if (damage == u"lose-key"_s) {
            // The sealed value itself stays whole in this case; what is missing is the key to open
            // it.
            QVERIFY(QFile::remove(UtilsSecretBox::keyFilePath()));
        } else if (damage == u"garbage"_s) {
            blob = "not a sealed value at all";
        } else if (damage == u"other-system"_s) {
            // A store copied between a Windows PC and a Linux one.
            blob.replace(0, 6, blob.startsWith("GDSB1W") ? "GDSB1G" : "GDSB1W");
        }
        // Encoded again in each case, so the "garbage" text is valid base64 too and fails only on
        // what it decodes to. The text is kept for comparing with the file later.
        const QString damagedText = QString::fromLatin1(blob.toBase64());
        values.insert(damagedKey, QJsonObject{{u"sealed"_s, damagedText}});
        writeAll(storeFile(), QJsonDocument(QJsonObject{{u"format"_s, 1}, {u"values"_s, values}}).toJson());
        UtilsSecretBox::forgetKey();
        env.clearLog();

        auto store = openStore();
        const QStringList errors = errorLines(env.logLines());
        // One error for the one bad value, logged while the store opens. The same count is taken
        // again after the reads, so asking for the value must not log a second error.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(u"ToolsStorage cannot decrypt the stored value of "_s + damagedKey),
                 qPrintable(errors.first()));
        QCOMPARE(store->getStringNullable(damagedKey), std::nullopt);
        QCOMPARE(store->getString(kPayloadKey), u"{}"_s);
        QVERIFY(!env.logText().contains(QString::fromLatin1(kTokenMarker)));
        QCOMPARE(errorLines(env.logLines()).size(), 1);

        // Opening loses nothing: the sealed bytes stay until replaced.
        store->putString(kPayloadKey, u"{\"a\":1}"_s);
        // Writing another key puts out the whole file anew, and the value that could not be
        // decrypted has to be carried over unchanged. Only the put to its own key below replaces
        // it.
        QCOMPARE(storedValues().value(damagedKey).toObject().value(u"sealed"_s).toString(), damagedText);
        store->putString(damagedKey, u"fresh"_s);
        QCOMPARE(store->getString(damagedKey), u"fresh"_s);
    }

    void damagedStoreFileIsMovedAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The length is given because the text starts with a NUL byte, at which a plain C string
        // would end: 2 control bytes, 7 letters and 2 braces make 11.
        QTest::newRow("not JSON") << QByteArray("\x00\x13garbage{{", 11);
        QTest::newRow("truncated JSON") << QByteArray("{\"format\":1,\"values\":{\"ServicePayloads.keyPayload\":\"{");
        QTest::newRow("empty file") << QByteArray();
        // This row and the next are valid JSON of the wrong shape, which must be treated like a
        // file that does not parse.
        QTest::newRow("array") << QByteArray("[1,2,3]");
        QTest::newRow("no values object") << QByteArray(R"({"format":1,"values":"x"})");
    }

    void damagedStoreFileIsMovedAside()
    {
        QFETCH(QByteArray, content);
        TestEnv env;
        QDir().mkpath(AppPaths::storeDir());
        writeAll(storeFile(), content);

        auto store = openStore();
        const QStringList errors = errorLines(env.logLines());
        // The file was put into a new folder, so there is no previous generation to fall back on.
        // The store then starts empty, and the missing copy adds no second error.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(u"ToolsStorage the store file "_s)
                     && errors.first().contains(u"starting with an empty store"_s),
                 qPrintable(errors.first()));
        QCOMPARE(store->getStringNullable(kPayloadKey), std::nullopt);

        const QStringList aside = QDir(AppPaths::storeDir()).entryList({u"store.json.corrupt-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        // The file set aside must hold the very bytes that were found, so that nothing is lost for
        // someone who wants to look into it.
        QCOMPARE(readAll(AppPaths::storeDir() + u'/' + aside.first()), content);

        store->putString(kPayloadKey, u"{}"_s);
        // The first store is still open here, so the second one finds the value only if
        // putString() had it in the file when it returned.
        QCOMPARE(openStore()->getString(kPayloadKey), u"{}"_s);
    }

    // A damaged store file costs nothing that its previous generation holds:
    // the pairing, the terminal id and the sealed credentials come back, the
    // damaged bytes are kept aside, and the store file is whole again, as an
    // older program reads it.
    void damagedStoreFallsBackToThePreviousGeneration_data()
    {
        QTest::addColumn<QString>("how");
        for (const char *how : {"cut", "empty", "binary", "wrong shape", "NUL-padded", "all NUL"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }

    void damagedStoreFallsBackToThePreviousGeneration()
    {
        QFETCH(QString, how);
        TestEnv env;
        const QString payload = uR"({"restaurant":"Кафе «Ёлка»"})"_s;
        {
            auto store = openStore();
            store->putString(kPayloadKey, payload);
            store->putString(u"ServiceTerminals.keyTerminalId"_s, u"0b7c8a4e-9f1d-4c8e-8a55-3d2b1f0e9c77"_s);
            store->putString(kAuthKey, kTokenJson);
        }
        const QByteArray good = readAll(storeFile());
        // Once the store is closed both generations hold the last write. That is why the fallback
        // below can return every value, not just older ones.
        QCOMPARE(readAll(previousFile()), good);
        const QByteArray bad = damaged(good, how);
        // Only the store file is damaged; the copy beside it stays good. A failure of both is the
        // next test's case.
        writeAll(storeFile(), bad);
        UtilsSecretBox::forgetKey();
        env.clearLog();

        auto store = openStore();
        QCOMPARE(store->getString(kPayloadKey), payload);
        QCOMPARE(store->getString(u"ServiceTerminals.keyTerminalId"_s), u"0b7c8a4e-9f1d-4c8e-8a55-3d2b1f0e9c77"_s);
        QCOMPARE(store->getString(kAuthKey), kTokenJson);
        const QStringList errors = errorLines(env.logLines());
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(u"reading its previous generation "_s + previousFile()),
                 qPrintable(errors.first()));
        const QStringList aside = asideFiles();
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(AppPaths::storeDir() + u'/' + aside.first()), bad);
        // No put was made since opening, so init() itself must have written the recovered values
        // back to the store file.
        QCOMPARE(storedValues().value(kPayloadKey).toString(), payload);
        QCOMPARE(filesContaining(env.dataDir(), kTokenMarker), QStringList());
    }

    // Only when neither generation reads does the store start empty; both
    // are kept aside.
    void neitherGenerationReadsStartsEmpty()
    {
        TestEnv env;
        {
            auto store = openStore();
            store->putString(kPayloadKey, u"{}"_s);
        }
        const QByteArray good = readAll(storeFile());
        // The two files are damaged in different ways, which shows that each generation is judged
        // on its own content.
        writeAll(storeFile(), damaged(good, u"cut"_s));
        writeAll(previousFile(), damaged(good, u"NUL-padded"_s));
        env.clearLog();

        auto store = openStore();
        QCOMPARE(store->getStringNullable(kPayloadKey), std::nullopt);
        const QStringList errors = errorLines(env.logLines());
        // The order matters to the checks below: the store file's error comes first, then the one
        // for the previous generation.
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors.at(0).contains(u"starting with an empty store"_s), qPrintable(errors.at(0)));
        QVERIFY2(errors.at(1).contains(u"the previous generation "_s), qPrintable(errors.at(1)));
        QCOMPARE(asideFiles().size(), 2);
        store->putString(kPayloadKey, u"{\"a\":1}"_s);
        // Closes the store before the next one opens, so the value is read from finished files.
        store.reset();
        QCOMPARE(openStore()->getString(kPayloadKey), u"{\"a\":1}"_s);
    }

    // A store file from before there were generations is read as it is; its
    // previous generation is made at once, before anything replaces it.
    void storeOfAnEarlierVersionGetsItsPreviousGeneration()
    {
        TestEnv env;
        QDir().mkpath(AppPaths::storeDir());
        // As the earlier version wrote it, indented.
        const QByteArray earlier = "{\n    \"format\": 1,\n    \"values\": {\n"
                                   "        \"ServicePayloads.keyPayload\": \"{\\\"id\\\":42}\",\n"
                                   "        \"ServiceTerminals.keyTerminalId\": \"0b7c8a4e-9f1d-4c8e-8a55-3d2b1f0e9c77\"\n"
                                   "    }\n}\n";
        writeAll(storeFile(), earlier);
        auto store = openStore();
        QCOMPARE(store->getString(kPayloadKey), u"{\"id\":42}"_s);
        // Equal to the byte, indentation included: the copy is made from the file as found and not
        // written out again from parsed values. The store is still open, so this does not wait for
        // closing. That there was no copy before is not an error.
        QCOMPARE(readAll(previousFile()), earlier);
        QCOMPARE(readAll(storeFile()), earlier);
        QCOMPARE(errorLines(env.logLines()), QStringList());
    }

    // Writes in a burst, as pairing makes them: each one is in the store
    // file when the call returns, while the store's thread is putting the one
    // before on the disk (on Windows a file open elsewhere cannot be replaced);
    // the store file and its previous generation end as the last one, never
    // as an older one.
    void lastWriteWins()
    {
        TestEnv env;
        {
            auto store = openStore();
            // Far more writes than the disk work can keep pace with are meant to overlap here. If
            // a late piece of that work could overwrite a newer one, the files would end at some
            // number below 300.
            for (int i = 1; i <= 300; ++i)
                store->putString(u"ServiceDebug.keySlowRequestsMs"_s, QString::number(i));
        }
        QCOMPARE(errorLines(env.logLines()), QStringList());
        QCOMPARE(storedValues().value(u"ServiceDebug.keySlowRequestsMs"_s).toString(), u"300"_s);
        // Compared only after the block has closed the store, since the previous generation may
        // lag behind while it is open.
        QCOMPARE(readAll(previousFile()), readAll(storeFile()));
        QCOMPARE(openStore()->getString(u"ServiceDebug.keySlowRequestsMs"_s), u"300"_s);
    }

    // A store whose path cannot be gone through (no permission on a folder on
    // the way, a loop of links) may hold the pairing as much as one whose
    // file cannot be read.
    void unreadablePathStopsAndIsKept_data()
    {
#ifdef Q_OS_WIN
        // A folder's mode does not keep its owner out there, and a link made
        // there is a shortcut file, not a step of the path. What Windows has,
        // a store file another program holds, is a row of
        // unreadableStoreFileStopsAndIsKept.
        QSKIP("folder modes and links on the way are POSIX");
#endif
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("blocked"); // "store" or "data"
        QTest::newRow("store folder without access") << u"mode 000"_s << u"store"_s;
        // Mode 644 on a folder lets others read the names in it but, without the execute bit, not
        // reach the files. The store file is then visible in a listing and still cannot be opened.
        QTest::newRow("store folder listed but not entered") << u"mode 644"_s << u"store"_s;
        QTest::newRow("data dir without access") << u"mode 000"_s << u"data"_s;
        QTest::newRow("a loop of links on the way") << u"loop"_s << u"store"_s;
    }

    void unreadablePathStopsAndIsKept()
    {
        QFETCH(QString, kind);
        QFETCH(QString, blocked);
        TestEnv env;
        {
            auto store = openStore();
            store->putString(kPayloadKey, u"{}"_s);
        }
        const QByteArray content = readAll(storeFile());
        const QString dir = blocked == u"store"_s ? AppPaths::storeDir() : env.dataDir();
        QString moved;
        // Others get the right to list and enter the data dir, so that "nobody" is stopped by the
        // folder under test and not already above it. It has to come before the block below, which
        // for the "data" row sets the mode of this same folder.
        QVERIFY(QFile::setPermissions(env.dataDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                         QFileDevice::ExeOther));
        if (kind == u"loop"_s) {
            moved = dir + u".real"_s;
            QVERIFY(QFile::rename(dir, moved));
            // The link points at its own path, so following it never ends and the system gives up
            // with an error. That stops root too, unlike the modes.
            QVERIFY(QFile::link(dir, dir));
        } else {
            QVERIFY(::chmod(QFile::encodeName(dir).constData(), kind == u"mode 000"_s ? 0 : 0644) == 0);
        }
        env.clearLog();

        // Built here and not with openStore(), because init() is expected to throw and the store
        // must still be at hand for isOpen().
        ToolsStorage store;
        std::optional<QString> unreadable;
        {
            // The rights are dropped for the opening only. The inner block ends before the log is
            // read and the folder restored, which need the test's own rights.
            AsNobody nobody;
            unreadable = QCoro::waitFor(unreadablePath(store.init()));
        }
        // The error names the store file even when it is a folder further up that blocks the way.
        QCOMPARE(unreadable, std::optional(storeFile()));
        QVERIFY(!store.isOpen());
        const QStringList errors = errorLines(env.logLines());
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(u"cannot be read ("_s) && errors.first().contains(u"left as it is"_s),
                 qPrintable(errors.first()));

        // Nothing moved, nothing replaced.
        if (kind == u"loop"_s) {
            // QFile::remove() takes away the link and not what it stands for, which frees the name
            // for the real folder. Until the way is open again the content cannot be compared.
            QVERIFY(QFile::remove(dir));
            QVERIFY(QFile::rename(moved, dir));
        } else {
            QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0700) == 0);
        }
        QCOMPARE(readAll(storeFile()), content);
        QCOMPARE(asideFiles(), QStringList());
    }

    // A disk that is full or read-only refuses the write: the value is kept
    // in memory, the files on the disk stay as they were, and the write goes
    // through once the disk takes it again.
    void refusedWriteIsKeptAndRetried_data()
    {
        QTest::addColumn<QString>("disk");
        QTest::newRow("full") << u"full"_s;
        QTest::newRow("read-only") << u"read-only"_s;
    }

    void refusedWriteIsKeptAndRetried()
    {
        QFETCH(QString, disk);
        // Declared before the TestEnv and the store, so it is destroyed after them and the disk is
        // unmounted last.
        SmallDisk small;
        if (!small.isMounted())
            QSKIP(qPrintable(u"cannot mount a small disk: "_s + small.error()));
        TestEnv env;
        // Moves the data dir from the TestEnv's folder to the small disk, while the log stays with
        // the TestEnv. The last line of the test points it back.
        AppPaths::setDataDir(small.path() + u"/data"_s);
        auto store = openStore();
        store->putString(kPayloadKey, u"{\"paired\":true}"_s);
        store->putString(kAuthKey, u"{}"_s); // the sealing key is made with the first credential
        store.reset();
        store = openStore(); // the previous generation is on the disk once the store closed
        // The state both generations must keep through the refused writes.
        const QByteArray before = readAll(storeFile());
        QVERIFY(disk == u"full"_s ? small.fill() : small.setReadOnly(true));
        env.clearLog();

        store->putString(kAuthKey, kTokenJson);
        store->putString(u"ServiceTerminals.keyTerminalId"_s, u"0b7c8a4e-9f1d-4c8e-8a55-3d2b1f0e9c77"_s);
        QCOMPARE(store->getString(kAuthKey), kTokenJson);
        const QStringList refused = linesWith(errorLines(env.logLines()), u"was not saved to disk: "_s);
        // One line for each of the two puts: the second is tried and reported as well, although
        // the first has just failed.
        QCOMPARE(refused.size(), 2);
        QVERIFY2(refused.first().contains(u"kept in memory, written again once the disk takes it"_s),
                 qPrintable(refused.first()));
        QVERIFY(!env.logText().contains(QString::fromLatin1(kTokenMarker)));
        // Both files are unchanged to the byte, so a refused write neither cuts the store file
        // short nor replaces the previous generation.
        QCOMPARE(readAll(storeFile()), before);
        QCOMPARE(readAll(previousFile()), before);
        // No half-written file may stay behind; on a full disk it would also take up space that
        // the next attempt needs.
        QCOMPARE(QDir(AppPaths::storeDir()).entryList(QDir::Files),
                 (QStringList{u"store.json"_s, u"store.json.previous"_s}));

        if (disk == u"full"_s)
            small.makeRoom();
        else
            QVERIFY(small.setReadOnly(false));
        // Nothing is put after the disk has recovered, so the store has to try again by itself.
        // The macro keeps the event loop running while it waits, for up to 10 seconds, and goes on
        // as soon as the line appears.
        QTRY_VERIFY_WITH_TIMEOUT(env.logText().contains(u"is written again after "_s), 10000);
        QCOMPARE(storedValues().value(u"ServiceTerminals.keyTerminalId"_s).toString(),
                 u"0b7c8a4e-9f1d-4c8e-8a55-3d2b1f0e9c77"_s);
        store.reset();
        auto reopened = openStore();
        // The credential was the first write refused and the terminal id the second; both are on
        // the disk now, next to the value saved before the trouble.
        QCOMPARE(reopened->getString(kAuthKey), kTokenJson);
        QCOMPARE(reopened->getString(kPayloadKey), u"{\"paired\":true}"_s);
        reopened.reset();
        AppPaths::setDataDir(env.dataDir());
    }

    // Not being able to read the file is not a reason to think it damaged: it
    // may hold the pairing. Start-up stops instead, and the file stays put.
    void unreadableStoreFileStopsAndIsKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a directory in its place") << u"directory"_s;
#ifdef Q_OS_LINUX
        // The row depends on this file being there, since a link to it is what makes reading fail
        // after the file was found.
        if (QFile::exists(u"/proc/self/mem"_s))
            QTest::newRow("an I/O error while reading") << u"io-error"_s;
#endif
#ifdef Q_OS_WIN
        // A backup or a virus scanner opened it without sharing.
        QTest::newRow("held by another program") << u"held"_s;
#endif
        // Root reads any file whatever its mode; on Windows a file's mode
        // does not keep its owner from reading it.
#ifdef Q_OS_UNIX
        if (::geteuid() != 0)
            QTest::newRow("no read permission") << u"no-permission"_s;
#endif
    }

    void unreadableStoreFileStopsAndIsKept()
    {
        QFETCH(QString, kind);
        TestEnv env;
        QDir().mkpath(AppPaths::storeDir());
        const QByteArray content = R"({"format":1,"values":{"ServicePayloads.keyPayload":"{}"}})";
        if (kind == u"directory"_s) {
            // Creates a folder with the name of the store file. The file put inside shows
            // afterwards that the folder was neither emptied nor replaced.
            QVERIFY(QDir().mkpath(storeFile()));
            writeAll(storeFile() + u"/inside"_s, content);
        } else if (kind == u"io-error"_s) {
            // Reading a process's memory from offset 0 fails with EIO.
            QVERIFY(QFile::link(u"/proc/self/mem"_s, storeFile()));
        } else if (kind == u"held"_s) {
            writeAll(storeFile(), content);
        } else {
            writeAll(storeFile(), content);
            // Takes away every permission, the owner's too. The row exists only when the tests do
            // not run as root, who could read the file anyway.
            QVERIFY(QFile::setPermissions(storeFile(), QFileDevice::Permissions()));
        }

#ifdef Q_OS_WIN
        HANDLE held = INVALID_HANDLE_VALUE;
        if (kind == u"held"_s) {
            // The share mode 0 makes Windows refuse every other opening of the file for as long as
            // this handle is open.
            held = ::CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(storeFile()).utf16()),
                                 GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            QVERIFY(held != INVALID_HANDLE_VALUE);
        }
#endif
        ToolsStorage store;
        const std::optional<QString> unreadable = QCoro::waitFor(unreadablePath(store.init()));
#ifdef Q_OS_WIN
        // Released before the checks, which read the file themselves and would be refused as well.
        if (held != INVALID_HANDLE_VALUE)
            ::CloseHandle(held);
#endif
        QCOMPARE(unreadable, std::optional(storeFile()));
        QVERIFY(!store.isOpen());
        const QStringList errors = errorLines(env.logLines());
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(u"cannot be read ("_s) && errors.first().contains(u"left as it is"_s),
                 qPrintable(errors.first()));

        // Nothing moved, nothing replaced.
        QCOMPARE(QDir(AppPaths::storeDir()).entryList({u"store.json.corrupt-*"_s}, QDir::AllEntries | QDir::System),
                 QStringList());
        if (kind == u"directory"_s) {
            QVERIFY(QFileInfo(storeFile()).isDir());
            QCOMPARE(readAll(storeFile() + u"/inside"_s), content);
        } else if (kind == u"io-error"_s) {
            // The link is compared and not what is behind it, as reading that is just what fails.
            QCOMPARE(QFileInfo(storeFile()).symLinkTarget(), u"/proc/self/mem"_s);
        } else {
            // Gives the owner the right to read back for the "no permission" row; for the "held"
            // row it changes nothing that matters.
            QVERIFY(QFile::setPermissions(storeFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            QCOMPARE(readAll(storeFile()), content);
        }
    }

    void entryOfUnknownTypeIsKept()
    {
        TestEnv env;
        QDir().mkpath(AppPaths::storeDir());
        // The 1500 is a JSON number, while the store writes strings, booleans and sealed objects.
        // The second entry is ordinary and must still be read.
        writeAll(storeFile(),
                 R"({"format":1,"values":{"ServiceDebug.keySlowRequestsMs":1500,"ToolsFigma.figmaUrlKey":"u"}})");
        auto store = openStore();
        const QStringList errors = errorLines(env.logLines());
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().contains(u"ServiceDebug.keySlowRequestsMs"_s));
        // To a reader the entry counts as absent; it is not turned into the text "1500".
        QCOMPARE(store->getStringNullable(u"ServiceDebug.keySlowRequestsMs"_s), std::nullopt);
        QCOMPARE(store->getString(u"ToolsFigma.figmaUrlKey"_s), u"u"_s);
        store->putBool(kDebugEnabledKey, true);
        // The put above rewrote the file, and the number is still there as a number: what the
        // store does not understand it passes on unchanged.
        QCOMPARE(storedValues().value(u"ServiceDebug.keySlowRequestsMs"_s).toInt(), 1500);
    }

    void useBeforeInitIsLoggedAndHarmless()
    {
        TestEnv env;
        ToolsStorage store;
        QCOMPARE(store.getStringNullable(kPayloadKey), std::nullopt);
        QCOMPARE(store.getString(kPayloadKey), QString());
        QCOMPARE(store.getBool(kDebugEnabledKey), false);
        store.putString(kAuthKey, kTokenJson);
        store.putBool(kDebugEnabledKey, true);
        store.remove(kPayloadKey);
        const QStringList lines = env.logLines();
        // Three reads, two puts and a remove make six calls, each logged as one error. The reads
        // answer as if nothing were stored.
        QCOMPARE(errorLines(lines).size(), 6);
        QCOMPARE(linesWith(lines, u"called before init()"_s).size(), 6);
        // The refused put was given the token, so its error line must name the problem without the
        // value.
        QVERIFY(!env.logText().contains(QString::fromLatin1(kTokenMarker)));
        QVERIFY(!QFile::exists(storeFile()));

        QCoro::waitFor(store.init());
        QVERIFY(store.isOpen());
        // A value put before init() is dropped and not kept for later: after opening it is absent.
        QCOMPARE(store.getStringNullable(kAuthKey), std::nullopt);
        QCoro::waitFor(store.init()); // a second init keeps what is open
        store.putBool(kDebugEnabledKey, true);
        // This time there is a value to lose: if a further init() started over with an empty
        // store, the boolean would read as false.
        QCoro::waitFor(store.init());
        QCOMPARE(store.getBool(kDebugEnabledKey), true);
    }

    void writeSurvivesSigkill_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("text") << kPayloadKey << uR"({"code":"123-456"})"_s;
        QTest::newRow("boolean") << kDebugEnabledKey << u"<bool:true>"_s;
        QTest::newRow("credential") << kAuthKey << kTokenJson;
    }

    void writeSurvivesSigkill()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        TestEnv env;
        QProcess child;
        // Starts this same test program with the flag that main() looks for. The child gets the
        // data dir of this TestEnv, so the store opened below reads the files the child left.
        child.start(QCoreApplication::applicationFilePath(), {u"--child-write"_s, env.dataDir(), key, value});
        QVERIFY(child.waitForFinished(30000));
        // A kill is reported as a crash. An ordinary exit would mean that the child had time to
        // clean up, and the test would then prove nothing about a sudden end.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        auto store = openStore();
        if (value == u"<bool:true>"_s)
            QCOMPARE(store->getBool(key), true);
        else
            QCOMPARE(store->getString(key), value);
        // The credential must not lie in the clear in any file left by the sudden end, not even in
        // an unfinished one.
        QCOMPARE(filesContaining(env.dataDir(), kTokenMarker), QStringList());
    }
};

// The application object comes first, as the arguments and the event loop both need it. The child
// mode is chosen before QTest::qExec() sees the arguments, because that would take the flag for an
// unknown option.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Five arguments with the program's own name: the flag, the data dir, the key and the value
    // follow it. With another count the tests run as usual.
    if (args.size() == 5 && args.at(1) == u"--child-write"_s)
        return childWrite(args.at(2), args.at(3), args.at(4));
    TestToolsStorage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_tools_storage.moc"
