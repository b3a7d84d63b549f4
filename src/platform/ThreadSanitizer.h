#pragma once

// Defines QUILLEX_THREAD_SANITIZER in a ThreadSanitizer build (GCC says so with a macro,
// Clang with a feature test), so code and tests can annotate or skip what it cannot see.
#if defined(__SANITIZE_THREAD__)
#define QUILLEX_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUILLEX_THREAD_SANITIZER 1
#endif
#endif
