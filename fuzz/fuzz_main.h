/*
 * Generates the C-linkage functions that libFuzzer looks up by name, so a fuzz program needs just
 * one line naming its entry. Setup runs once before the first input, and each input then goes
 * straight to the entry. Both hooks return 0; a fault shows by the process ending, through an
 * abort or an escaping exception.
 */
#pragma once

// The two libFuzzer hooks around one entry of fuzz_targets.h.

#include "fuzz_targets.h"

#include <cstddef>
#include <cstdint>

// Use it once per program, as a second use would define the same functions again. The entry must
// not keep the array, whose bytes are valid only during the call.
#define GD_FUZZ_TARGET(entry)                                                                                          \
    extern "C" int LLVMFuzzerInitialize(int *, char ***)                                                               \
    {                                                                                                                  \
        FuzzTargets::init();                                                                                           \
        return 0;                                                                                                      \
    }                                                                                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)                                  \
    {                                                                                                                  \
        /* No copy: the sanitizer then sees a read past the fuzzer's own buffer. */                                    \
        FuzzTargets::entry(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));            \
        return 0;                                                                                                      \
    }
