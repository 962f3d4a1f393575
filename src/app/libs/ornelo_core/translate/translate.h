#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <optional>

// The run-time translation table, between the build configuration's
// overrides and the built-in texts. Language is fixed: Russian.
class Translate final
{
    Q_DISABLE_COPY_MOVE(Translate)
public:
    Translate() = default;

    // Reads the shipped translation file and takes its "ru" column, so a text
    // can be corrected by shipping a new file without a new build.
    QCoro::Task<void> init();
    std::optional<QString> getTranslate(const QString &key) const;
    QString language() const { return m_language; }
    void setTexts(QHash<QString, QString> texts) { m_texts = std::move(texts); }

private:
    QString m_language = QStringLiteral("ru");
    QHash<QString, QString> m_texts;
};
