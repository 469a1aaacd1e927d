// Full stacks for this suite under AddressSanitizer. It unloads the media
// libraries again, and only a full unwind (those libraries keep no frame
// pointers) ties what their dependencies allocated at load time to dlopen,
// the frame scripts/sanitizers/lsan.supp names.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif
