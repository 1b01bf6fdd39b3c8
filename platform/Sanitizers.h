#pragma once

// Which sanitizer this code is built for (GCC and Clang say so in their own ways), and the two
// marks of a hand-off between threads that ThreadSanitizer cannot see for itself: Qt is not built
// for it, so its queues, thread pool and (futex-based) locks order nothing in its eyes.
// `handOffMade(token)` after the last write of what is handed over, `handOffTaken(token)` before
// the first read on the receiving thread; elsewhere they are nothing.

#if defined(__SANITIZE_THREAD__)
#define OXT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OXT_THREAD_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)
#define OXT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OXT_ADDRESS_SANITIZER 1
#endif
#endif

#include "OXTNamespace.h"

#ifdef OXT_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace OXT_NS {

#ifdef OXT_THREAD_SANITIZER
inline void handOffMade(const void* token) {
    __tsan_release(const_cast<void*>(token));
}
inline void handOffTaken(const void* token) {
    __tsan_acquire(const_cast<void*>(token));
}
#else
inline void handOffMade(const void*) {}
inline void handOffTaken(const void*) {}
#endif

} // namespace OXT_NS
