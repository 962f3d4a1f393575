/*
 * Turns tab-separated text into rows of translations, with the language columns taken from the
 * latest header line.
 */
#include "support/libs/translator/translator_service.h"

#include <QFile>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
// Runs after the text was split into lines, so a written "\n" can put a break inside a value
// without ending its row.
QString unescapeLineBreaks(QString text)
{
    return text.replace(u"\\n"_s, u"\n"_s);
}
} // namespace

ReadTranslateFileResult TranslatorService::parse(const QString &text)
{
    ReadTranslateFileResult result;
    QStringList languages;
    const QStringList lines = text.split(u'\n');
    for (const QString &line : lines) {
        // A header may recur and then replaces the columns for the lines below it. No key may
        // begin with this word.
        if (line.startsWith(u"Ключ"_s)) {
            languages.clear();
            const QStringList cells = line.split(u'\t');
            for (qsizetype i = 1; i < cells.size(); ++i)
                languages << unescapeLineBreaks(cells[i].toLower().trimmed());
            continue;
        }
        {
            const QStringList cells = line.split(u'\t');
            // "my key" becomes "mykey". A blank line, even one holding only a carriage return,
            // leaves an empty key and is skipped.
            QString key = cells.value(0);
            key.remove(u' ');
            key.remove(u'\t');
            key = key.trimmed();
            if (key.isEmpty())
                continue;
            TranslateRow row;
            row.key = key;
            for (qsizetype n = 0; n < languages.size(); ++n) {
                // Cell 0 is the key, so language n sits in cell n + 1; a missing cell gives an
                // empty text.
                QString value = unescapeLineBreaks(cells.value(n + 1));
                // With CRLF line ends the last cell keeps the carriage return. Only that is cut,
                // so other outer spaces stay in the text.
                if (value.endsWith(u'\r'))
                    value.chop(1);
                row.values.insert(languages[n], value);
            }
            result.rows.append(row);
        }
    }
    return result;
}

QCoro::Task<ReadTranslateFileResult> TranslatorService::readTranslate(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString() + ": " + f.errorString().toStdString());
    co_return parse(QString::fromUtf8(f.readAll()));
}
