#pragma once

#include "app/libs/ornelo_core/models/build_config.h"

#include <QByteArray>
#include <QFileInfoList>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// Makes the font families that the branding names available to the text
// engine.
//
// The program ships its own faces (listed in "FontManifest.json") and installs
// them under the names the designs use, once, before the first window:
// installBundledFonts(). After start-up loadFonts() adds the families a build
// configuration names that the program does not carry: from a font shipped
// under "assets/fonts/", or else from a font file the installer put into the
// documents directory. Font data is read from nowhere else, and never more
// than kMaxFontFileBytes of it per file.
//
// "Asset names" are the paths the program's files are known by
// ("assets/fonts/PTSans-Regular.ttf"); they are read below the asset base,
// which is ":" (the compiled-in resources) unless a test points it elsewhere.
class FontsLoader final
{
public:
    static constexpr qint64 kMaxFontFileBytes = qint64{20} * 1024 * 1024;
    static constexpr QLatin1StringView kFontManifestAsset{"assets/FontManifest.json"};
    static constexpr QLatin1StringView kFontsAssetPrefix{"assets/fonts"};

    // Registers the shipped faces and maps every family of the manifest to
    // them ("Pragmatica" -> PT Sans, "Helsa Display" -> PT Serif, ...), then
    // makes "Pragmatica" the application's default family. Needs the
    // QGuiApplication; runs its work once per process.
    static void installBundledFonts();

    FontsLoader() = default;
    // A copy has a life of its own: the registration the original runs
    // does not outlive the original.
    FontsLoader(const FontsLoader &other) : m_assetBase(other.m_assetBase), m_localDir(other.m_localDir) {}
    FontsLoader &operator=(const FontsLoader &other)
    {
        m_assetBase = other.m_assetBase;
        m_localDir = other.m_localDir;
        return *this;
    }
    ~FontsLoader() = default;

    // Registers the families of `config` that are not in the font manifest.
    // Starts at the next turn of the event loop and hands the loop back
    // between families, so that whoever starts it goes on at once; once a
    // family is in, posts EventDesignUpdate for the screens to set their
    // texts again in it. Ends early when the loader goes. Never throws: a
    // family that cannot be loaded is logged (and reported) and the next one
    // is tried.
    QCoro::Task<void> loadFonts(BuildConfig config);

    // The families named in the design configurations of `config`, in the
    // order they first appear, each once.
    static QStringList _extractFontFamilies(const BuildConfig &config);
    // Appends to `found` every "font_family" text of `json` and of the objects
    // nested in it (lists are not entered), skipping names already there.
    static void _findFontFamilies(const QJsonObject &json, QStringList &found);
    // Asset names of the shipped fonts: everything under "assets/fonts".
    QStringList _getFontsAssets() const;
    // The "family" texts of the font manifest. Throws when the manifest
    // cannot be read or is not a JSON list.
    QStringList _getFontManifest() const;
    // The "*.ttf" / "*.otf" files directly inside the documents directory.
    QFileInfoList _getLocalFonts() const;
    // The regular files directly inside `dir`; symbolic links are left out, so
    // nothing outside the directory is ever read through it.
    static QFileInfoList _getAllFilesFromDir(const QString &dir);

    // Seams for tests.
    void setAssetBase(const QString &base) { m_assetBase = base; }
    QString assetBase() const { return m_assetBase; }
    // AppPaths::documentsDir() unless set.
    void setLocalDir(const QString &dir) { m_localDir = dir; }
    QString localDir() const;
    QString assetFilePath(const QString &assetName) const;

    // Reads at most kMaxFontFileBytes of font data; throws with the reason
    // when the file is missing, unreadable, empty or larger.
    static QByteArray readFontFile(const QString &path);

private:
    // Whether the family was registered.
    bool _loadFamily(const QString &family, const QStringList &assets, const QStringList &manifest,
                     const QFileInfoList &local) const;

    struct Life {
    };

    QString m_assetBase = QStringLiteral(":");
    std::optional<QString> m_localDir;
    // Expires with the loader; a registration under way checks it each time
    // it gets the loop back.
    std::shared_ptr<Life> m_life = std::make_shared<Life>();
};
