#pragma once
#if defined (__SSE2__)
 #include <xmmintrin.h>
#else
 #include <juce_audio_basics/juce_audio_basics.h>
#endif

namespace trc
{

/** Flushes denormals to zero (and reads them as zero) for the scope of an audio callback, and
    puts the previous mode back at its end; on the audio thread. Unlike the framework's scope it
    writes the control register only when the mode is not already set, as many hosts set it
    for their whole audio thread, and the write costs about as much as the rest of a small
    block's bookkeeping. */
class ScopedFlushDenormals
{
public:
   #if defined (__SSE2__)
    ScopedFlushDenormals() noexcept : previous (_mm_getcsr())
    {
        if ((previous & flushBits) != flushBits)
            _mm_setcsr (previous | flushBits);
    }

    ~ScopedFlushDenormals()
    {
        if ((previous & flushBits) != flushBits)
            _mm_setcsr (previous);
    }

private:
    static constexpr unsigned int flushBits = 0x8040;   // flush to zero, denormals are zero
    unsigned int previous;
   #else
    ScopedFlushDenormals() noexcept = default;

private:
    juce::ScopedNoDenormals scope;
   #endif

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;
};

} // namespace trc
