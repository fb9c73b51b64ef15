#pragma once

// Whole-block versions of the two transcendental steps of the strip's audio path. The
// detectors' levels do not depend on the gain computers' state, and the gains do not feed
// back, so both are taken for a block at once, as wide as the processor allows (a second,
// AVX2 build of each loop, and an AVX-512 one of the quick forms, is chosen at load time
// where the processor has it). The exact forms agree with the library functions to a few
// units in the last place.
namespace trc::bulk
{
    /** data[i] = 20 log10 (max (1e-12, |data[i]|)) for count values (infinities stay finite). */
    void levelDb (double* data, int count) noexcept;

    /** data[i] = 10^(data[i] / 20) for count values, arguments held within +-6000 dB. */
    void dbToGain (double* data, int count) noexcept;

    /** levelDb with fewer terms: within 3e-7 dB of 20 log10 (max (1e-12, |x|)). For levels
        whose use is continuous (no threshold decides on them), where that error stays as it is. */
    void quickLevelDb (double* data, int count) noexcept;

    /** dbToGain with fewer terms: within 1e-7 dB (1.2e-8 of the gain) of 10^(x / 20). */
    void quickDbToGain (double* data, int count) noexcept;
}
