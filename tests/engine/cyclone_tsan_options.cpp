// Cyclone DDS is not built with ThreadSanitizer, so the sanitizer sees none
// of the atomics that order Cyclone's threads; the C library calls Cyclone
// makes itself would show as races.  Only calls from instrumented code are
// checked, while Cyclone's mutexes still order its threads and ours.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif
