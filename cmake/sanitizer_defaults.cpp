// Sanitizer settings built into every program and test binary of a sanitizer build (the
// environment's ASAN_OPTIONS still override them).
//
// The PDF library and what it brings (poppler, pixman …) are loaded with dlopen, so their
// thread-local variables live in blocks glibc allocates with malloc, one per thread. The
// sanitizer runtimes here (gcc 12, clang 14) still guess such a block's bounds from a header
// glibc 2.19–2.24 put before it: when the block happens to start 16 bytes into a page, they
// take the allocator's own chunk header for that one and the leak check at exit scans a
// made-up range, crashing in its tracer ("Tracer caught signal 11"). Without the guess the
// blocks are ordinary heap chunks, reachable through the thread's DTV; fewer roots can only
// add leak reports, never hide one.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }

// fontconfig's own leaks are not reported: pango 1.50 under librsvg loses the patterns it makes
// for every new font description, and fontconfig keeps a few blocks of its own after the text
// layer's fallback lookups destroyed their patterns. Matched by the library, since the stacks
// end inside fontconfig (built without frame pointers); our code's own objects are still
// reported at their own allocations.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
