#include <gtest/gtest.h>
#include "dsp/NoDenormals.h"

#include <cfloat>

#if defined (__SSE2__)
TEST (ScopedFlushDenormals, FlushesInsideAndLeavesTheModeAsItFoundIt)
{
    // A host that set the mode itself and one that did not.
    const unsigned int saved = _mm_getcsr();

    for (unsigned int before : { saved & ~0x8040u, saved | 0x8040u })
    {
        _mm_setcsr (before);
        volatile float tiny = FLT_MIN;

        {
            trc::ScopedFlushDenormals scope;
            EXPECT_EQ (_mm_getcsr() & 0x8040u, 0x8040u);
            volatile float product = tiny * 0.25f;   // a denormal, flushed
            EXPECT_EQ (product, 0.0f);
        }

        EXPECT_EQ (_mm_getcsr() & ~0x3fu, before & ~0x3fu) << std::hex << before;   // exception flags aside
        volatile float product = tiny * 0.25f;
        EXPECT_EQ (product != 0.0f, (before & 0x8040u) == 0u);
    }

    _mm_setcsr (saved);
}
#endif
