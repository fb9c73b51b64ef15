#pragma once
#include <juce_dsp/juce_dsp.h>
#include <vector>
#include "dsp/SpectrumTap.h"

namespace trc
{

/** The editor's reader of the strip's two spectrum taps. It keeps the last 4096 samples of
    each tap in a ring and turns a ring into a power spectrum of 2049 bins (Hann window,
    4096 points) when new samples arrived. Every buffer is allocated at construction, so
    draining and transforming never allocate. Message thread only. */
class SpectrumAnalyzer
{
public:
    static constexpr int fftOrder = 12;
    static constexpr int ringSize = 1 << fftOrder;    /**< 4096 samples per ring and transform */
    static constexpr int numBins = ringSize / 2 + 1;  /**< bins 0 ... 2048 */
    static constexpr int scratchSize = 32768;         /**< largest piece taken from a tap at once */

    SpectrumAnalyzer();

    /** Moves every sample waiting in the tap into the ring, advancing the ring's write
        position and its fill count (which saturates at 4096). Returns the number moved.
        The tap's read index is published only after the copy, so the audio thread reuses
        that space only once the samples are out. */
    int drain (SpectrumTap& tap, std::vector<float>& ring, int& write, int& fill) noexcept;

    /** Windowed power spectrum of a ring, oldest sample first, into spectrum (2049 bins). */
    void transform (const std::vector<float>& ring, int write, std::vector<float>& spectrum) noexcept;

    /** One refresh: drains both taps and transforms each side that is fresh, that is which
        received samples now and has received at least 4096 samples in all. */
    void update (SpectrumTap& input, SpectrumTap& output) noexcept;

    std::vector<float> inSpectrum, outSpectrum;  /**< power of bins 0 ... 2048 */
    bool inFresh = false, outFresh = false;      /**< the side was transformed by the last update */
    std::vector<float> inRing, outRing;          /**< the last 4096 samples of each tap, circular */
    std::vector<float> scratch;                  /**< one read from a tap */
    std::vector<float> work;                     /**< transform buffer, twice the transform size */
    int inWrite = 0, outWrite = 0;               /**< next write position in each ring */
    int inFill = 0, outFill = 0;                 /**< samples ever written, at most 4096 */
    /** The 4096-point real transform runs as a 2048-point complex one on the even and odd
        samples, untangled after: the framework's own real transform on this platform is a
        4096-point complex one and takes twice as long (on macOS it is Accelerate's). */
    juce::dsp::FFT fft;
    juce::Array<float> window;                   /**< symmetric Hann window, both ends 0 */
    double windowPower = 0.0;                    /**< sum of the squared window */
    std::vector<juce::dsp::Complex<float>> packed;   /**< the half-size transform's output */
    std::vector<juce::dsp::Complex<float>> twiddle;  /**< e^(-2 pi i k / 4096), k = 0 ... 2048 */

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyzer)
};

} // namespace trc
