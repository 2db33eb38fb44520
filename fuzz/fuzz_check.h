/*
 * Reports a false condition on stderr with its file, line, reason and source text, then aborts the
 * process.
 */
#pragma once
// A broken invariant ends the run like a crash, so libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

// The do/while makes this one statement, so it can stand unbraced after an if; the condition runs
// once, even with side effects.
#define FUZZ_CHECK(condition, what)                                                              \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: invariant broken: %s (%s)\n", __FILE__, __LINE__, what, \
                         #condition);                                                            \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)
