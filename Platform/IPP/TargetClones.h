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
