// Every C++ throw of the program first records the thrower's stack, so the error report can show
// where an exception came from. The sanitizers hook the same function: their builds go without.
// No C++ library header here: some declare the hooked function with their own parameter types.
#include <dlfcn.h>

namespace shell {
void RecordThrowStack(); // ErrorReport.h
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CV_NO_THROW_HOOK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CV_NO_THROW_HOOK 1
#endif

#ifndef CV_NO_THROW_HOOK
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destroy)(void*))
{
    shell::RecordThrowStack();
    using Throw = void (*)(void*, void*, void (*)(void*));
    static const Throw real = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    real(object, type, destroy);
    __builtin_unreachable();
}
#endif

namespace shell::ui {

bool ThrowHookLinked()
{
    return true;
}

} // namespace shell::ui
