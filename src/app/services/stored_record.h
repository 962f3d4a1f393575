#pragma once

#include "app/models/json_read.h"
#include "support/app/service_locator.h"
#include "support/libs/crash/crash_reporter.h"
#include "support/libs/logger/logger.h"
#include "support/tools/tools_storage.h"
#include "support/utils/source_location_compat.h"

#include <optional>

// Reads a record its owner saved as JSON text under `key`. Nothing stored
// gives none. Stored text that does not read as a T also gives none: start-up
// must go on whatever an older build or a damaged disk left behind. That case
// is logged once at error level under the caller's name and reported, both
// naming the key and the reason but never the value (it may hold tokens or the
// broker password), and the key is removed so that the next start is clean.
template <typename T>
std::optional<T> restoreStoredRecord(const QString &key,
                                     const std::source_location where = std::source_location::current())
{
    ToolsStorage &storage = di<ToolsStorage>();
    const std::optional<QString> text = storage.getStringNullable(key);
    if (!text)
        return std::nullopt;
    try {
        return T::fromJson(JsonRead::rootObject(JsonRead::decode(text->toUtf8())));
    } catch (const JsonParseError &e) {
        const QString reason = e.message();
        LogDetail::logCaller(LogLevel::Error, where,
                             QStringLiteral("Stored data [%1] is not readable, removed; starting without it").arg(key),
                             reason);
        CrashReporter::captureException(QStringLiteral("Unreadable stored data [%1]: %2").arg(key, reason),
                                        QString::fromLatin1(where.function_name()));
        storage.remove(key);
        return std::nullopt;
    }
}
