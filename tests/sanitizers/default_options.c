/* The sanitizers' options, compiled into every executable of a sanitizer build
 * (cmake/sanitizers.cmake), so that they hold in every process of a test run: in the test
 * programs, and in the copies of the app that tests start with an environment of their own
 * (`env -i`, an agent's curated environment), where ASAN_OPTIONS and the like never arrive.
 * Every report is fatal and goes to a file below the build folder's sanitizer-reports/
 * (scripts/test_sanitizers.sh counts them), since a test may swallow a child's standard error.
 * An option set in the environment still wins: ASAN_OPTIONS=log_path=stderr prints a report of
 * a program run by hand. */

#define _GNU_SOURCE
#include <dlfcn.h>

#define REPORTS "log_path=" BRINDLEX_SANITIZER_REPORTS ":log_exe_name=1:print_stacktrace=1:halt_on_error=1"

#if defined(__SANITIZE_ADDRESS__)
/* Allocation stacks are unwound the slow way, through the system's libraries that keep no frame
 * pointers, and up to 128 frames (fontconfig builds a value list by recursion, one frame a
 * family of a fallback list), so that a leak suppression finds the frame it names. */
const char* __asan_default_options(void) {
    return REPORTS ":detect_leaks=1:fast_unwind_on_malloc=0:malloc_context_size=128:strict_string_checks=1"
                   ":detect_stack_use_after_return=1";
}
const char* __lsan_default_options(void) {
    return "suppressions=" BRINDLEX_SANITIZER_SUPPRESSIONS "/lsan.supp:print_suppressions=0";
}
const char* __ubsan_default_options(void) { return REPORTS; }

/* GCC links UndefinedBehaviorSanitizer's runtime beside AddressSanitizer's as a library of its
 * own, which takes no log_path from any options: its reports went to standard error. Its own
 * copy of the report path is set here, before main(). */
__attribute__((constructor)) static void undefined_behaviour_reports_to_the_file(void) {
    void* runtime = dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!runtime) return;
    void (*set_report_path)(const char*) = (void (*)(const char*))dlsym(runtime, "__sanitizer_set_report_path");
    if (set_report_path) set_report_path(BRINDLEX_SANITIZER_REPORTS);
    dlclose(runtime);
}
#endif

#if defined(__SANITIZE_THREAD__)
const char* __tsan_default_options(void) {
    return REPORTS ":second_deadlock_stack=1:suppressions=" BRINDLEX_SANITIZER_SUPPRESSIONS
                   "/tsan.supp:print_suppressions=0";
}
#endif
