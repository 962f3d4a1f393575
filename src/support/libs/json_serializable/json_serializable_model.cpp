/*
 * Gives a record a readable text made of its type name and its compact JSON.
 */
#include "support/libs/json_serializable/json_serializable_model.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include <cstdlib>
#include <memory>

QString JsonSerializableModel::toString() const
{
    // Through the reference typeid yields the derived record's type, not this base.
    const char *mangled = typeid(*this).name();
#if defined(__GNUG__)
    int status = 0;
    // With no buffer passed in, the demangler allocates the result with malloc, hence std::free as
    // the deleter.
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                      std::free);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
#else
    QString name = QString::fromLatin1(mangled);
    name.remove(QStringLiteral("class "));
#endif
    return name + QStringLiteral(": ") + toJsonString();
}
