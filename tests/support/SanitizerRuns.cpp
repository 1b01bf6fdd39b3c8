// The test programs' settings of the sanitizer they are built for (tests/sanitized-tests.txt):
// the first report ends the program with a failure, and its frames name file and line.

#include "Sanitizers.h"
#include "TestEnvironment.h"

#include <cstdlib>

#ifdef OXT_THREAD_SANITIZER
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>
#endif

namespace {

#ifdef OXT_SYMBOLIZER
#define OXT_SYMBOLIZER_OPTION ":external_symbolizer_path=" OXT_SYMBOLIZER
#else
#define OXT_SYMBOLIZER_OPTION ""
#endif

#if defined(OXT_THREAD_SANITIZER)
// What the libraries not built for the sanitizer (Qt, libdbus) do inside themselves is theirs:
// only the accesses of our own code are checked. (Not even those where such a library has a C
// library function call back into our code, as QThread::create's once-call does: our threads
// start through platform/Queues.h or std::thread.)
constexpr const char* kSanitizerOptions =
    "halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"
    ":suppressions=" OXT_TSAN_SUPPRESSIONS OXT_SYMBOLIZER_OPTION;
#elif defined(OXT_ADDRESS_SANITIZER)
// Qt and fontconfig keep what they allocate until the process ends: leaks are not looked for.
constexpr const char* kSanitizerOptions =
    "halt_on_error=1:detect_leaks=0:detect_stack_use_after_return=1" OXT_SYMBOLIZER_OPTION;
constexpr const char* kUndefinedOptions = "halt_on_error=1:print_stacktrace=1" OXT_SYMBOLIZER_OPTION;
#endif

} // namespace

#if defined(OXT_THREAD_SANITIZER)
extern "C" const char* __tsan_default_options() {
    return kSanitizerOptions;
}
#elif defined(OXT_ADDRESS_SANITIZER)
extern "C" const char* __asan_default_options() {
    return kSanitizerOptions;
}
extern "C" const char* __ubsan_default_options() {
    return kUndefinedOptions;
}
#endif

#ifdef OXT_THREAD_SANITIZER
// Qt starts a child process with a clone that shares this process's memory and holds this thread
// until the child runs its program (vfork's way). ThreadSanitizer takes every clone for a fork
// and sets its state up for the child in that shared memory, so this process then seems to be a
// child of a fork made while threads ran, and stops at its next thread. Such a clone goes to the
// C library's own, past the sanitizer; the child runs only Qt's code, which is not checked, up to
// its program.
extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) {
    va_list rest;
    va_start(rest, argument);
    pid_t* parentThread = va_arg(rest, pid_t*);
    void* threadStorage = va_arg(rest, void*);
    pid_t* childThread = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    static const Clone sanitizers = [] {
        void* found = dlsym(RTLD_DEFAULT, "__interceptor_clone");
        return reinterpret_cast<Clone>(found ? found : dlsym(RTLD_NEXT, "clone"));
    }();
    static const Clone library = [] {
        void* handle = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        return handle ? reinterpret_cast<Clone>(dlsym(handle, "clone")) : nullptr;
    }();
    const bool vforkLike = (flags & CLONE_VM) && (flags & CLONE_VFORK);
    const Clone target = vforkLike && library ? library : sanitizers;
    return target(function, stack, flags, argument, parentThread, threadStorage, childThread);
}
#endif

namespace oxt::test {

void passSanitizerOptions() {
#if defined(OXT_THREAD_SANITIZER)
    setenv("TSAN_OPTIONS", kSanitizerOptions, 0);
#elif defined(OXT_ADDRESS_SANITIZER)
    setenv("ASAN_OPTIONS", kSanitizerOptions, 0);
    setenv("UBSAN_OPTIONS", kUndefinedOptions, 0);
#endif
}

} // namespace oxt::test
