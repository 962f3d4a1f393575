/*
 * Collects up to 64 frames through glibc's backtrace and renders them as numbered lines, with C++
 * names demangled where possible; without glibc the result is empty.
 */
#include "support/utils/utils_stack_trace.h"

#if defined(__GLIBC__)
#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#endif

QString currentStackTrace(int skipFrames)
{
#if defined(__GLIBC__)
    void *frames[64];
    const int n = backtrace(frames, 64);
    char **symbols = backtrace_symbols(frames, n);
    if (!symbols)
        return {};
    QString out;
    // Frame 0 is this function itself, which a skip of 1 leaves out. Numbering starts at #0 after
    // the skip.
    for (int i = skipFrames; i < n; ++i) {
        QString line = QString::fromLocal8Bit(symbols[i]);
        // "binary(_ZN3Foo3barEv+0x12) [0x...]": demangle the symbol part.
        const qsizetype open = line.indexOf(QLatin1Char('('));
        const qsizetype plus = line.indexOf(QLatin1Char('+'), open);
        // The second test rejects "binary(+0x12)", which has no name to demangle.
        if (open >= 0 && plus > open + 1) {
            const QByteArray mangled = line.mid(open + 1, plus - open - 1).toLatin1();
            int status = 0;
            char *name = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
            if (status == 0 && name)
                line = line.left(open + 1) + QString::fromLatin1(name) + line.mid(plus);
            std::free(name);
        }
        out += QStringLiteral("#%1 ").arg(i - skipFrames) + line + QLatin1Char('\n');
    }
    // One block holds the array and its strings, so a single free releases them all.
    std::free(symbols);
    return out;
#else
    Q_UNUSED(skipFrames);
    return {};
#endif
}
