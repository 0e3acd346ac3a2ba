// Whether this test code is built with ThreadSanitizer (gcc and clang say so
// in their own ways).
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VC_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VC_TSAN_BUILD 1
#endif
#endif

namespace vctest {
#ifdef VC_TSAN_BUILD
constexpr bool kTsanBuild = true;
#else
constexpr bool kTsanBuild = false;
#endif
}  // namespace vctest
