#pragma once
// The hard failure of a fuzz property: prints what broke and aborts, so libFuzzer keeps the
// input as a crash and a run with that input alone shows the same message.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                         \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, what); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (false)
