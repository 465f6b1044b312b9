// Functions built for several instruction sets, the best one chosen by the
// loader. ThreadSanitizer instruments the loader's chooser, which runs before
// the sanitizer's runtime exists, so those builds keep the plain version.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define TR_NO_TARGET_CLONES 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TR_NO_TARGET_CLONES 1
#endif
#endif

#ifdef TR_NO_TARGET_CLONES
#define TR_TARGET_CLONES(...)
#else
#define TR_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif

// Whether the processor runs AVX2 code (asked once; safe before static
// constructors have run).
inline bool CpuHasAvx2() {
#if defined(__x86_64__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}
