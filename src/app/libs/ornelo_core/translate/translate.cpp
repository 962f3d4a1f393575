/*
 * Fills a key-to-text table for one language and answers lookups from it; a key with no usable
 * text gives nullopt.
 */
#include "app/libs/ornelo_core/translate/translate.h"

#include "support/libs/logger/logger.h"
#include "support/libs/translator/translator_service.h"

using namespace Qt::StringLiterals;

QCoro::Task<void> Translate::init()
{
    TranslatorService reader;
    const ReadTranslateFileResult result = co_await reader.readTranslate();
    if (!result.errors.isEmpty())
        logE(u"translation file has unreadable lines: "_s + result.errors);
    QHash<QString, QString> texts;
    for (const TranslateRow &row : result.rows) {
        const QString text = row.values.value(m_language);
        if (!text.isEmpty())
            texts.insert(row.key, text);
    }
    // Swapped in whole after the read, so lookups during the wait still see the old table; texts
    // given to setTexts() before are replaced.
    m_texts = std::move(texts);
    logI(u"texts read: %1"_s.arg(m_texts.size()));
}

std::optional<QString> Translate::getTranslate(const QString &key) const
{
    auto it = m_texts.constFind(key);
    if (it == m_texts.constEnd())
        return std::nullopt;
    return *it;
}
