/*
 * Checks that FontsLoader finds a font file for the families a build configuration names and makes
 * those names usable in Qt. A loading test builds a FontDirs, drops real or broken files into its
 * asset tree or documents directory, runs loadFonts to its end with QCoro::waitFor, then judges
 * the result from the captured log, from QFont::substitutes and from the face Qt resolves. The
 * payload is PT Sans or PT Serif under a made-up file name, so the resolved face tells which file
 * was used. Substitutes are process-wide state, so tests use family names of their own.
 */
#include "app/libs/ornelo_core/tools/fonts_loader.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRawFont>
#include <QResource>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// The shipped faces, straight from the source tree.
QByteArray shippedFont(const QString &fileName)
{
    QFile f(sourceDir() + u"/assets/fonts/"_s + fileName);
    // A missing face aborts the whole run: QVERIFY returns without a value and so cannot be used
    // in a helper that has to return bytes.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing shipped font %s", qPrintable(f.fileName()));
    return f.readAll();
}

// How many of the pages under [data, data + size) this process has mapped
// (/proc/self/pagemap); -1 where the system does not tell.
int presentPages(const uchar *data, qint64 size)
{
#ifdef Q_OS_LINUX
    QFile pagemap(u"/proc/self/pagemap"_s);
    // The kernel accepts pagemap reads only in whole 8-byte entries at offsets that are multiples
    // of 8, so the file is read unbuffered, with exactly the offset and length worked out below.
    if (!pagemap.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return -1;
    const quint64 page = 4096;
    const quint64 first = quint64(quintptr(data)) / page;
    // The last page is inclusive, hence the minus 1: 4096 bytes at address 4096 give first 1 and
    // last 8191 / 4096 = 1, one page and not two. The size must be above zero.
    const quint64 last = (quint64(quintptr(data)) + quint64(size) - 1) / page;
    // The pagemap has one 64-bit entry per virtual page, ordered by page number, so the entry of
    // page n starts at byte n * 8.
    if (!pagemap.seek(qint64(first * 8)))
        return -1;
    const QByteArray entries = pagemap.read(qint64((last - first + 1) * 8));
    int present = 0;
    // The bound drops an incomplete entry at the end, so a short read counts only the pages it
    // really covered.
    for (qsizetype i = 0; i + 8 <= entries.size(); i += 8) {
        quint64 entry = 0;
        // Copied rather than cast, because the byte array gives no promise that its data is
        // aligned for a 64-bit read.
        std::memcpy(&entry, entries.constData() + i, 8);
        // Bit 63 says that the page is present in memory; the shift leaves just that bit, 0 or 1.
        present += int(entry >> 63);
    }
    return present;
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
    return -1;
#endif
}

const QString kSans = u"PTSans-Regular.ttf"_s;   // family "PT Sans"
const QString kSerif = u"PTSerif-Regular.ttf"_s; // family "PT Serif"

// Creates missing parent directories and replaces an existing file, which is how a test swaps the
// empty manifest of FontDirs for its own. A file that cannot be opened aborts the run.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// The smallest text style that names a font. The size is the same for all callers, as the tests
// here look only at the family.
QJsonObject style(const QString &family)
{
    return QJsonObject{{u"size"_s, 20}, {u"font_family"_s, family}};
}

// A build configuration naming `families` in the basic preset, one style each.
BuildConfig configNaming(const QStringList &families)
{
    // One role per family, so at most six families fit: roles.at() asserts on a seventh.
    // QJsonObject keeps its keys sorted, so the order of insertion below does not reach the
    // configuration.
    const QStringList roles = {u"small"_s, u"small_2"_s, u"medium"_s, u"name"_s, u"basic"_s, u"big"_s};
    QJsonObject basic;
    for (int i = 0; i < families.size(); ++i)
        basic.insert(roles.at(i), style(families.at(i)));
    return BuildConfig::fromJson(
        QJsonObject{{u"general_config"_s, QJsonObject{{u"config"_s, QJsonObject{{u"design_config_basic"_s, basic}}}}}});
}

// The family a font request really ends up with.
QString resolvedFamily(const QString &family)
{
    // QFont::family() would only repeat the request, while QFontInfo names the face that was
    // matched. An unknown family does not fail here but falls back to another face, and the
    // default font already resolves to PT Sans, so PT Serif is the more telling answer.
    QFont font(family);
    font.setPixelSize(20);
    return QFontInfo(font).family();
}

// Counts lines, not occurrences, by a case-sensitive substring match. Callers can therefore quote
// just the part of a log line that matters, and a result of 0 shows that a branch was not taken.
int countLines(const QStringList &lines, const QString &text)
{
    int n = 0;
    for (const QString &l : lines)
        n += l.contains(text) ? 1 : 0;
    return n;
}

// An asset tree and a documents dir of a test's own.
struct FontDirs {
    // The directory is deleted together with this object, so a FontDirs has to outlive the load
    // that reads from it.
    QTemporaryDir root;
    QString assets() const { return root.filePath(u"base"_s); }
    QString local() const { return root.filePath(u"documents"_s); }

    // Starts with a valid, empty manifest, so that a test which does not care about manifests
    // neither skips a family nor logs a manifest error.
    FontDirs()
    {
        QDir().mkpath(assets() + u"/assets/fonts"_s);
        QDir().mkpath(local());
        manifest(QJsonArray{});
    }
    void manifest(const QJsonArray &entries) const
    {
        writeFile(assets() + u"/assets/FontManifest.json"_s, QJsonDocument(entries).toJson());
    }
    void asset(const QString &name, const QByteArray &bytes) const
    {
        writeFile(assets() + u"/assets/fonts/"_s + name, bytes);
    }
    void localFile(const QString &name, const QByteArray &bytes) const { writeFile(local() + u'/' + name, bytes); }
    // Gives a new loader on every call, with both directories already redirected. Used as a
    // temporary inside QCoro::waitFor it lives until the end of that full expression, and waitFor
    // returns only when the load is done, so the coroutine does not outlive its loader.
    FontsLoader loader() const
    {
        FontsLoader l;
        l.setAssetBase(assets());
        l.setLocalDir(local());
        return l;
    }
};

} // namespace

// Qt Test runs the slots in the order of declaration, and a slot ending in _data supplies the rows
// for its namesake. They share one process, so fonts registered by an earlier slot are still there
// for the later ones.
class TestFontsLoader final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bundledFacesCoverRoubleAndCyrillic_data();
    void bundledFacesCoverRoubleAndCyrillic();
    void bundledFontsAreTheDefault();
    void registeringLeavesBuiltInFontsUnmapped_data();
    void registeringLeavesBuiltInFontsUnmapped();
    void shippedAssetsListFonts();
    void familiesAreCollectedOnceInOrder();
    void familiesOfLocalizationsAndBrandsCount();
    void assetWinsOverLocalFile();
    void manifestFamiliesAreSkipped();
    void localFileIsRegistered();
    void fontBufferHoldsTheFileOnly();
    void onlyFirstDotPartCountsAsFontFile();
    void familyWithoutSourceIsSkipped();
    void badFontDoesNotStopTheNext_data();
    void badFontDoesNotStopTheNext();
    void unreadableManifestIsReportedAndLoadingGoesOn();
    void linksOutOfTheDocumentsDirAreNotFollowed();
    void familyNamedTwiceIsRegisteredOnce();
};

// Pairs a family the designs ask for with the shipped face that has to stand in for it; two of the
// three names share PT Sans.
void TestFontsLoader::bundledFacesCoverRoubleAndCyrillic_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("face");
    QTest::newRow("Pragmatica") << u"Pragmatica"_s << u"PT Sans"_s;
    QTest::newRow("Helsa Display") << u"Helsa Display"_s << u"PT Serif"_s;
    QTest::newRow("Roboto") << u"Roboto"_s << u"PT Sans"_s;
}

void TestFontsLoader::bundledFacesCoverRoubleAndCyrillic()
{
    QFETCH(QString, family);
    QFETCH(QString, face);
    TestEnv env;
    FontsLoader::installBundledFonts();

    for (const QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
        QFont font(family);
        font.setPixelSize(40);
        font.setWeight(weight);
        QCOMPARE(QFontInfo(font).family(), face);
        QCOMPARE(QFontInfo(font).bold(), weight == QFont::Bold);
        // QRawFont is one physical face, without the fallback to other fonts that QFont applies to
        // missing glyphs. A glyph the shipped face lacks therefore shows up here instead of being
        // borrowed from a system font.
        const QRawFont raw = QRawFont::fromFont(font);
        QVERIFY(raw.isValid());
        for (const QChar c : u"₽ЖЩЁжщё"_s)
            QVERIFY2(raw.supportsCharacter(c), qPrintable(QString(c)));
        const QFontMetrics metrics(font);
        QVERIFY(metrics.inFont(QChar(0x20BD)));
        QVERIFY(metrics.horizontalAdvance(u"1 250 ₽"_s) > 0);
    }
}

void TestFontsLoader::bundledFontsAreTheDefault()
{
    TestEnv env;
    FontsLoader::installBundledFonts();
    QCOMPARE(QGuiApplication::font().family(), u"Pragmatica"_s);
    QCOMPARE(QFontInfo(QGuiApplication::font()).family(), u"PT Sans"_s);
    // A brand family the display does not have falls back to the same face.
    QFont font;
    font.setFamilies({u"Brand Missing Everywhere"_s, u"Pragmatica"_s});
    QCOMPARE(QFontInfo(font).family(), u"PT Sans"_s);
}

void TestFontsLoader::registeringLeavesBuiltInFontsUnmapped_data()
{
    QTest::addColumn<QString>("resource");
    for (const char *face : {"PTSans-Regular", "PTSans-Bold", "PTSerif-Regular", "PTSerif-Bold"})
        QTest::newRow(face) << u":/assets/fonts/%1.ttf"_s.arg(QLatin1StringView(face));
}

// The font database reads every glyph of a face it is given; a built-in face
// must not stay in the program's memory for that read alone, yet must still
// draw (its pages come back from the program file when read).
void TestFontsLoader::registeringLeavesBuiltInFontsUnmapped()
{
    QFETCH(QString, resource);
    TestEnv env;
    FontsLoader::installBundledFonts();
    // Text drawn so far (earlier cases) reads the built-in faces; adding a
    // font has the database read them all once more.
    QCOMPARE(resolvedFamily(u"Pragmatica"_s), u"PT Sans"_s);
    FontDirs dirs;
    // Registering one more font is what makes the database go through the built-in faces again,
    // the moment after which their pages must be gone.
    dirs.localFile(u"AnotherBrand.ttf"_s, shippedFont(kSerif));
    QCoro::waitFor(dirs.loader().loadFonts(configNaming({u"AnotherBrand"_s})));
    const QResource font(resource);
    QVERIFY(font.isValid() && font.data());
    // Allows for a few pages that stay mapped, such as those shared with neighbouring data: a face
    // of 409600 bytes has 100 pages and passes with up to 24 present.
    const int pages = int(font.size() / 4096);
    const int present = presentPages(font.data(), font.size());
    if (present < 0)
        QSKIP("this system does not tell which pages are mapped");
    QVERIFY2(present < pages / 4, qPrintable(u"%1 of %2 pages mapped"_s.arg(present).arg(pages)));

    // Wraps the resource without copying it, so the checks below read the built-in bytes
    // themselves. Reading maps the pages again, which is why this has to come after the count.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(font.data()), font.size());
    // The length is passed because the literal contains zero bytes; without it the expected array
    // would end at the first one and be empty.
    QCOMPARE(bytes.left(4), QByteArray("\x00\x01\x00\x00", 4));
    QVERIFY(QRawFont(bytes, 40).isValid());
    QVERIFY(QRawFont(bytes, 40).supportsCharacter(QChar(0x20BD)));
}

void TestFontsLoader::shippedAssetsListFonts()
{
    TestEnv env;
    // Neither directory is set, so this loader works on its default asset base, unlike the loaders
    // made by FontDirs.
    const FontsLoader loader;
    const QStringList assets = loader._getFontsAssets();
    QVERIFY2(assets.contains(u"assets/fonts/PTSans-Regular.ttf"_s), qPrintable(assets.join(u", "_s)));
    QVERIFY(assets.contains(u"assets/fonts/PTSerif-Regular.ttf"_s));
    const QStringList manifest = loader._getFontManifest();
    QVERIFY(manifest.contains(u"Pragmatica"_s));
    QVERIFY(manifest.contains(u"Helsa Display"_s));
    QVERIFY(manifest.contains(u"Roboto"_s));
}

void TestFontsLoader::familiesAreCollectedOnceInOrder()
{
    TestEnv env;
    // Alpha is named three times, twice in basic and once in a language of classic, and must come
    // out once. Beta is given as a path, of which the directory and the extension are dropped:
    // fonts/Beta-Bold.ttf becomes Beta-Bold.
    const BuildConfig config = BuildConfig::fromJson(QJsonObject{
        {u"general_config"_s,
         QJsonObject{
             {u"config"_s,
              QJsonObject{
                  {u"design_config_modern"_s, QJsonObject{{u"big"_s, style(u"Gamma"_s)}}},
                  {u"design_config_basic"_s,
                   QJsonObject{{u"medium"_s, style(u"Alpha"_s)}, {u"name"_s, style(u"Alpha"_s)}}},
                  {u"design_config_classic"_s,
                   QJsonObject{{u"title"_s, style(u"fonts/Beta-Bold.ttf"_s)},
                               {u"languages"_s, QJsonObject{{u"ru"_s, QJsonObject{{u"title"_s, style(u"Alpha"_s)}}}}}}},
              }}}}});

    QCOMPARE(FontsLoader::_extractFontFamilies(config), (QStringList{u"Alpha"_s, u"Beta-Bold"_s, u"Gamma"_s}));
    // The log text is compared letter by letter, so its wording has to stay in step with the
    // loader.
    QVERIFY2(env.logText().contains(u"Founded fonts {Alpha, Beta-Bold, Gamma}"_s), qPrintable(env.logText()));

    env.clearLog();
    QCOMPARE(FontsLoader::_extractFontFamilies(BuildConfig()), QStringList());
    QVERIFY(env.logText().contains(u"Founded fonts {}"_s));
}

void TestFontsLoader::familiesOfLocalizationsAndBrandsCount()
{
    TestEnv env;
    const auto design = [](const QString &family) {
        return QJsonObject{{u"design_config_basic"_s, QJsonObject{{u"medium"_s, style(family)}}}};
    };
    // One family at each of three levels: the general configuration, a localization and a brand
    // inside that localization. The expected order follows this nesting and is not alphabetical.
    const BuildConfig config = BuildConfig::fromJson(QJsonObject{
        {u"general_config"_s, QJsonObject{{u"config"_s, design(u"General"_s)}}},
        {u"localizations"_s,
         QJsonArray{QJsonObject{
             {u"name"_s, u"ru"_s},
             {u"config"_s, design(u"Local"_s)},
             {u"brands"_s, QJsonArray{QJsonObject{{u"name"_s, u"b"_s}, {u"config"_s, design(u"BrandFace"_s)}}}}}}}});
    QCOMPARE(FontsLoader::_extractFontFamilies(config), (QStringList{u"General"_s, u"Local"_s, u"BrandFace"_s}));
}

void TestFontsLoader::assetWinsOverLocalFile()
{
    TestEnv env;
    FontDirs dirs;
    // The same file name exists in both places with different faces, so PT Serif can only come
    // from the asset.
    dirs.asset(u"AssetBrand.ttf"_s, shippedFont(kSerif));
    dirs.localFile(u"AssetBrand.ttf"_s, shippedFont(kSans));

    QCoro::waitFor(dirs.loader().loadFonts(configNaming({u"AssetBrand"_s})));

    QCOMPARE(resolvedFamily(u"AssetBrand"_s), u"PT Serif"_s);
    QCOMPARE(countLines(env.logLines(), u"Found local file"_s), 0);
    QCOMPARE(countLines(env.logLines(), u"Not found asset"_s), 0);
}

void TestFontsLoader::manifestFamiliesAreSkipped()
{
    TestEnv env;
    FontDirs dirs;
    // The second entry has no family and must simply be passed over. Vendor Display is skipped
    // although the manifest lists only Vendor Display Pro, so a name contained in a manifest entry
    // is enough.
    dirs.manifest(QJsonArray{QJsonObject{{u"family"_s, u"Vendor Display Pro"_s}}, QJsonObject{{u"fonts"_s, 1}}});
    // The file exists, so a missing substitute proves that the family was skipped and not that no
    // source was found.
    dirs.asset(u"Vendor Display.ttf"_s, shippedFont(kSerif));

    QCoro::waitFor(dirs.loader().loadFonts(configNaming({u"Vendor Display"_s, u"Vendor Display Pro"_s})));

    const QStringList lines = env.logLines();
    QCOMPARE(countLines(lines, u"[T] [FontsLoader._loadFamily] Skip font family Vendor Display from FontManifest"_s),
             1);
    QCOMPARE(countLines(lines, u"Skip font family Vendor Display Pro from FontManifest"_s), 1);
    QVERIFY(QFont::substitutes(u"Vendor Display"_s).isEmpty());
}

void TestFontsLoader::localFileIsRegistered()
{
    TestEnv env;
    FontDirs dirs;
    dirs.localFile(u"LocalBrand.ttf"_s, shippedFont(kSerif));
    // Counted among the two files of the directory but not reported as a font.
    dirs.localFile(u"notes.txt"_s, "not a font");

    QCoro::waitFor(dirs.loader().loadFonts(configNaming({u"LocalBrand"_s})));

    const QStringList lines = env.logLines();
    QCOMPARE(countLines(lines, u"Found 2 files in local dir"_s), 1);
    QCOMPARE(countLines(lines, u"Found font LocalBrand.ttf files in local dir"_s), 1);
    QCOMPARE(countLines(lines, u"Not found asset for font family LocalBrand trying load in local"_s), 1);
    QCOMPARE(countLines(lines, u"Found local file for font family LocalBrand.ttf"_s), 1);
    QCOMPARE(resolvedFamily(u"LocalBrand"_s), u"PT Serif"_s);
}

void TestFontsLoader::fontBufferHoldsTheFileOnly()
{
    TestEnv env;
    FontDirs dirs;
    const QByteArray font = shippedFont(kSerif);
    dirs.localFile(u"Sized.ttf"_s, font);
    // The font database keeps the buffer for the whole run: no room reserved
    // up to the size cap.
    const QByteArray read = FontsLoader::readFontFile(dirs.local() + u"/Sized.ttf"_s);
    QCOMPARE(read, font);
    // Twice the size leaves room for a buffer that grew by doubling, but not for one reserved at
    // kMaxFontFileBytes.
    QVERIFY2(read.capacity() <= 2 * font.size(), qPrintable(QString::number(read.capacity())));

    // A font built into the program is handed over where it lies, not copied.
    const QString builtIn = u":/assets/fonts/PTSans-Regular.ttf"_s;
    const QResource resource(builtIn);
    QVERIFY(resource.isValid());
    const QByteArray shipped = FontsLoader::readFontFile(builtIn);
    QCOMPARE(shipped.size(), resource.size());
    // Equal addresses, not just equal bytes, prove that nothing was copied. Built-in data stays in
    // place while the program runs, so the font database may keep pointing at it.
    QCOMPARE(static_cast<const void *>(shipped.constData()), static_cast<const void *>(resource.data()));
    QVERIFY(QFontDatabase::addApplicationFontFromData(shipped) >= 0);
}

void TestFontsLoader::onlyFirstDotPartCountsAsFontFile()
{
    TestEnv env;
    FontDirs dirs;
    // After the first dot comes bold here and TTF in the last file, and neither is accepted, as
    // the match is case-sensitive. OtfBrand.otf holds TrueType data and still passes: the name
    // decides, not the content.
    dirs.localFile(u"DottedBrand.bold.ttf"_s, shippedFont(kSerif));
    dirs.localFile(u"OtfBrand.otf"_s, shippedFont(kSerif));
    dirs.localFile(u"Upper.TTF"_s, shippedFont(kSerif));

    const FontsLoader loader = dirs.loader();
    QStringList names;
    for (const QFileInfo &f : loader._getLocalFonts())
        names << f.fileName();
    QCOMPARE(names, QStringList{u"OtfBrand.otf"_s});

    QCoro::waitFor(dirs.loader().loadFonts(configNaming({u"DottedBrand"_s})));
    QVERIFY(QFont::substitutes(u"DottedBrand"_s).isEmpty());
    QCOMPARE(countLines(env.logLines(), u"Found local file"_s), 0);
}

void TestFontsLoader::familyWithoutSourceIsSkipped()
{
    TestEnv env;
    FontDirs dirs;
    // The directory is not empty, so the family fails on its name. That is a warning and not an
    // error, and no substitute is left behind.
    dirs.localFile(u"SomethingElse.ttf"_s, shippedFont(kSans));

    QCoro::waitFor(dirs.loader().loadFonts(configNaming({u"NowhereBrand"_s})));

    const QStringList lines = env.logLines();
    QCOMPARE(countLines(lines, u"[W] [FontsLoader._loadFamily] Not found asset for font family NowhereBrand trying "
                               u"load in local"_s),
             1);
    QCOMPARE(countLines(lines, u"[E]"_s), 0);
    QVERIFY(QFont::substitutes(u"NowhereBrand"_s).isEmpty());
}

void TestFontsLoader::badFontDoesNotStopTheNext_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("not a font") << u"garbage"_s;
    QTest::newRow("empty file") << u"empty"_s;
    QTest::newRow("over the size cap") << u"huge"_s;
    QTest::newRow("shipped asset not a font") << u"asset"_s;
}

void TestFontsLoader::badFontDoesNotStopTheNext()
{
    QFETCH(QString, kind);
    TestEnv env;
    FontDirs dirs;
    // The row's kind goes into both family names, because a substitute registered in one row would
    // still be there in the next.
    const QString bad = u"Bad"_s + kind;
    const QString good = u"GoodAfter"_s + kind;
    if (kind == u"garbage"_s) {
        dirs.localFile(bad + u".ttf"_s, QByteArray(4096, 'x'));
    } else if (kind == u"empty"_s) {
        dirs.localFile(bad + u".ttf"_s, QByteArray());
    } else if (kind == u"huge"_s) {
        // A real font in front, so only the size gives it away.
        QFile f(dirs.local() + u'/' + bad + u".ttf"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(shippedFont(kSans));
        // Grows the file to one byte over the cap, the smallest size that has to be refused.
        QVERIFY(f.resize(FontsLoader::kMaxFontFileBytes + 1));
    } else {
        dirs.asset(bad + u".ttf"_s, "<html>oops</html>");
    }
    dirs.localFile(good + u".ttf"_s, shippedFont(kSerif));

    QCoro::waitFor(dirs.loader().loadFonts(configNaming({bad, good})));

    const QStringList lines = env.logLines();
    // The failure is reported once, for the bad family, and the load carries on to the good one in
    // the same call.
    QCOMPARE(countLines(lines, u"[E] [FontsLoader.loadFonts] font family "_s + bad + u" not registered"_s), 1);
    QVERIFY(QFont::substitutes(bad).isEmpty());
    QCOMPARE(resolvedFamily(good), u"PT Serif"_s);
}

void TestFontsLoader::unreadableManifestIsReportedAndLoadingGoesOn()
{
    TestEnv env;
    FontDirs dirs;
    writeFile(dirs.assets() + u"/assets/FontManifest.json"_s, "{ not json");
    dirs.localFile(u"AfterBadManifest.ttf"_s, shippedFont(kSerif));

    const FontsLoader loader = dirs.loader();
    // Called directly, the manifest reader throws; loadFonts below has to catch that, log it and
    // still register the local font.
    QVERIFY_THROWS_EXCEPTION(std::exception, loader._getFontManifest());
    QCoro::waitFor(dirs.loader().loadFonts(configNaming({u"AfterBadManifest"_s})));

    QCOMPARE(countLines(env.logLines(), u"[E] [FontsLoader.loadFonts] the font manifest was not read"_s), 1);
    QCOMPARE(resolvedFamily(u"AfterBadManifest"_s), u"PT Serif"_s);
}

void TestFontsLoader::linksOutOfTheDocumentsDirAreNotFollowed()
{
#ifdef Q_OS_WIN
    QSKIP("symbolic links need privileges on Windows");
#else
    TestEnv env;
    FontDirs dirs;
    QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath(u"outside.ttf"_s), shippedFont(kSerif));
    QVERIFY(QFile::link(elsewhere.filePath(u"outside.ttf"_s), dirs.local() + u"/LinkedBrand.ttf"_s));

    // The target is a valid font with an accepted extension, so only its place outside the
    // directory keeps it off the list.
    QCOMPARE(dirs.loader()._getLocalFonts().size(), 0);
    QCoro::waitFor(dirs.loader().loadFonts(configNaming({u"LinkedBrand"_s})));
    QVERIFY(QFont::substitutes(u"LinkedBrand"_s).isEmpty());
#endif
}

void TestFontsLoader::familyNamedTwiceIsRegisteredOnce()
{
    TestEnv env;
    FontDirs dirs;
    // The file name carries a style suffix, so an asset is matched to its family without the names
    // being equal.
    dirs.asset(u"TwiceBrand-Regular.ttf"_s, shippedFont(kSerif));
    const BuildConfig config = BuildConfig::fromJson(QJsonObject{
        {u"general_config"_s,
         QJsonObject{{u"config"_s,
                      QJsonObject{{u"design_config_basic"_s, QJsonObject{{u"medium"_s, style(u"TwiceBrand"_s)}}},
                                  {u"design_config_modern"_s, QJsonObject{{u"big"_s, style(u"TwiceBrand"_s)}}}}}}}});

    QCoro::waitFor(dirs.loader().loadFonts(config));

    QCOMPARE(
        countLines(env.logLines(), u"font family TwiceBrand registered from [assets/fonts/TwiceBrand-Regular.ttf]"_s),
        1);
    // The font database keeps substitutes in lower case.
    QCOMPARE(QFont::substitutes(u"TwiceBrand"_s), QStringList{u"pt serif"_s});
}

// Fonts need a running GUI application, which this macro creates before the tests. The include
// after it is required because a class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(TestFontsLoader)
#include "test_fonts_loader.moc"
