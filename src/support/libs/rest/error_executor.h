#pragma once

#include <QString>

#include <functional>
#include <optional>

// One error handler of a request. Only forCode is used as a matcher here; the
// other matchers stay empty.
template <typename E>
struct ErrorExecutor {
    std::optional<int> forCode;
    // Empty text means "not set" for these (they stay empty in this program).
    QString forKey;
    QString forKeyPart;
    QString forApiData;
    QString forApiDataPart;
    QString displayText;
    std::function<QString()> displayTextProvider;
    bool isDefault = false;
    std::function<void(const E &)> handler;

    QString toString(const QString &typeName) const
    {
        const auto opt = [](const QString &v) { return v.isEmpty() ? QStringLiteral("null") : v; };
        return QStringLiteral("ErrorExecutor<") + typeName + QStringLiteral(">") + QStringLiteral("forCode[")
            + (forCode ? QString::number(*forCode) : QStringLiteral("null")) + QStringLiteral("] forKey[")
            + opt(forKey) + QStringLiteral("] forKeyPart[") + opt(forKeyPart) + QStringLiteral("] forApiData[")
            + opt(forApiData) + QStringLiteral("] forApiDataPart[") + opt(forApiDataPart)
            + QStringLiteral("] displayText[") + opt(displayText) + QStringLiteral("] displayTextProvider[")
            + (displayTextProvider ? QStringLiteral("set") : QStringLiteral("null")) + QStringLiteral("] isDefault[")
            + (isDefault ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral("] handler[")
            + (handler ? QStringLiteral("set") : QStringLiteral("null")) + QStringLiteral("]");
    }
};
