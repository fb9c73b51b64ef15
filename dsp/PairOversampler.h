#pragma once
#include <juce_dsp/juce_dsp.h>
#include <vector>

namespace trc
{

/**
    The 2x or 4x up- and down-sampler of both processors (the strip's main path and its key, the
    mix bus): the half-band polyphase IIR stages of juce::dsp::Oversampling
    (filterHalfBandPolyphaseIIR, maximum quality, no integer latency), computed with the same
    coefficients and the same float arithmetic in the same order, so its output equals that
    class's to the last bit; only a delayed sample that is not finite, which the framework keeps
    into the next block, is dropped at the end of one. The framework's object still tells the
    host the latency.

    Left and right, and the direct and delayed all-pass paths of each stage, run side by side in
    the four lanes of one register, with the filter states held in registers through a block.
    Mono and stereo; a stereo one given a single channel treats the second as the framework
    does. At most the prepared number of base-rate samples per call.
*/
class PairOversampler
{
public:
    /** Designs the stages (order 1: 2x, 2: 4x) and sizes the buffers; allocates. */
    void prepare (int numChannels, int order, int maxBaseSamples);

    /** Clears every filter state. */
    void reset() noexcept;

    /** Up-samples numSamples base-rate samples of numChannels channels (at most the prepared
        ones); the oversampled channels (factor times as many samples) stay valid until the
        next call. */
    juce::dsp::AudioBlock<float> processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept;

    /** Down-samples what processSamplesUp returned (after it was processed in place) into
        numSamples base-rate samples of the channels. */
    void processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept;

    /** 2 or 4 once prepared. */
    int getFactor() const noexcept { return factor; }

    /** The most sections one path of a stage may have. */
    static constexpr int maxSections = 16;

    typedef float F4 __attribute__ ((vector_size (16)));

    /** The all-pass sections of one direction of one stage: lanes 0 and 1 are the direct path of
        left and right, lanes 2 and 3 the delayed path; when the direct path has one section
        more, it runs last on lanes 0 and 1. */
    struct Path
    {
        int paired = 0;        // sections run on all four lanes
        bool extra = false;    // one more direct section
        F4 alpha[maxSections + 1] {};
        F4 state[maxSections + 1] {};
    };

private:
    struct Stage
    {
        Path up, down;
        float delay[2] {};                 // the delayed path's last output, per channel
        std::vector<float> buffer[2];      // this stage's up-sampled output, per channel
    };

    Stage stages[2];
    int numStages = 0, channels = 0, factor = 1, maxSamples = 0, upChannels = 0;
    float* upPointers[2] {};
};

} // namespace trc
