#pragma once

// std::source_location, also under clang 14 (the fuzzing build): its
// libstdc++ header needs __builtin_source_location, which that clang lacks,
// and then declares nothing. The stand-in below has the same interface, built
// on the older builtins; clang 14 gives the bare function name there ("init"
// rather than the whole signature), which only shortens log tags in that
// build. gcc and newer compilers use the standard type.
#include <source_location>

#if !defined(__cpp_lib_source_location) && defined(__clang__)
#include <cstdint>

namespace std {
struct source_location {
    static constexpr source_location current(const char *file = __builtin_FILE(),
                                             const char *function = __builtin_FUNCTION(),
                                             uint_least32_t line = __builtin_LINE(),
                                             uint_least32_t column = __builtin_COLUMN()) noexcept
    {
        source_location where;
        where.m_file = file;
        where.m_function = function;
        where.m_line = line;
        where.m_column = column;
        return where;
    }
    constexpr source_location() noexcept = default;
    constexpr const char *file_name() const noexcept { return m_file; }
    constexpr const char *function_name() const noexcept { return m_function; }
    constexpr uint_least32_t line() const noexcept { return m_line; }
    constexpr uint_least32_t column() const noexcept { return m_column; }

private:
    const char *m_file = "";
    const char *m_function = "";
    uint_least32_t m_line = 0;
    uint_least32_t m_column = 0;
};
} // namespace std
#endif
