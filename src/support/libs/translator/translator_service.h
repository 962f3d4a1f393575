#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

struct TranslateRow {
    QString key;
    QMap<QString, QString> values; // language code -> text
};

struct ReadTranslateFileResult {
    QList<TranslateRow> rows;
    QString errors;
};

// Reads the tab-separated translation file: a header line starting with
// "Ключ" names the language columns; every other line is a key and its texts.
class TranslatorService final
{
public:
    static constexpr QLatin1StringView kAssetPath{":/assets/translate.txt"};

    QCoro::Task<ReadTranslateFileResult> readTranslate(const QString &path = QString(kAssetPath));
    // The parsing step on its own, for text already in memory.
    static ReadTranslateFileResult parse(const QString &text);
};
