#pragma once

// The shipped assets are compiled into the core library, which nothing else
// references by symbol, so the linker would drop them: every entry point
// (the program, tests, benchmarks) calls this first. Safe to call repeatedly.
void initAppResources();
