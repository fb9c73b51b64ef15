#pragma once

/** Marks a function that GCC builds twice, plain and for AVX2 with FMA (x86-64-v3), the
    processor's build being picked when the program is loaded. Under ThreadSanitizer only the
    plain build: the resolver that picks runs during loading, before the sanitizer's runtime is
    set up, and instrumented as it then is, it crashes every program that holds it. */
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (__clang__) && ! defined (__SANITIZE_THREAD__)
 #define KQ_TARGET_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
 #define KQ_TARGET_CLONES
#endif
