#pragma once

/** KQ_TARGET_CLONES marks a function that GCC builds twice, plain and for AVX2 with FMA
    (x86-64-v3), the processor's build being picked when the program is loaded;
    KQ_TARGET_CLONES_WIDER also for AVX-512 (x86-64-v4), for loops that gain from eight values
    at a time. Under ThreadSanitizer only the plain build: the resolver that picks runs during
    loading, before the sanitizer's runtime is set up, and instrumented as it then is, it
    crashes every program that holds it. */
#if defined (__GNUC__) && defined (__x86_64__) && ! defined (__clang__) && ! defined (__SANITIZE_THREAD__)
 #define KQ_TARGET_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
 #define KQ_TARGET_CLONES_WIDER __attribute__ ((target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
 #define KQ_TARGET_CLONES
 #define KQ_TARGET_CLONES_WIDER
#endif
