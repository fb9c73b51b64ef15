#include "mixbus/MixBusProcessor.h"
#include "mixbus/RailOwner.h"
#include "engine/BulkMath.h"
#include <cmath>

namespace
{
    // 0 dBFS is +18 dBu; 0 VU sits at +4 dBu. 1.1107 (about pi / (2 sqrt 2)) turns the mean of
    // the rectified signal into the RMS of a sine.
    constexpr double vuSineRms = 1.1107;
    constexpr double dbuPerDbfs = 18.0, vuReference = 4.0;

    // Noise floor of one summing input, dBFS at 0 dB gain, before the channel-count rise.
    constexpr double noiseFloorDb = -120.8 - 18.0;

    struct LoopState
    {
        trc::Biquad* dc;
        double* vu;
        double vuCoeff;
        trc::Dynamics* dynamics;
        BusNoise* noise;
        double noiseAmp, makeup, fader;
        float peak[2];
        double gr;
    };

    // The oversampled bus loop, specialised on channel count, compressor and noise so that the
    // per-sample work carries no branches on settings.
    template <int numChannels, bool comp, bool withNoise>
    void runBus (float* const* data, int numSamples, LoopState& st) noexcept
    {
        float* ch[2] = { data[0], numChannels > 1 ? data[1] : nullptr };
        trc::Biquad dc[2] = { st.dc[0], st.dc[numChannels > 1 ? 1 : 0] };
        double vu[2] = { st.vu[0], st.vu[1] };
        float peak[2] = { st.peak[0], st.peak[1] };
        double gr = st.gr;
        auto& dyn = *st.dynamics;
        const double vuCoeff = st.vuCoeff, noiseAmp = st.noiseAmp, makeup = st.makeup, fader = st.fader;

        // The block goes through in runs of 64 samples, each stage over the whole run, so that the
        // logarithms and exponentials of neighbouring samples (which do not depend on one
        // another) are taken together. Per channel the order of the stages is that of one
        // sample at a time.
        constexpr int run = 64;
        double z[run * 2], y[2][run], level[run], gain[run];

        for (int start = 0; start < numSamples; start += run)
        {
            const int length = std::min (run, numSamples - start);

            // Input half: noise (channel 0 takes a value, then channel 1), clip, DC blocker.
            if constexpr (withNoise)
                st.noise->fill (z, length * numChannels);

            for (int k = 0; k < length; ++k)
            {
                for (int j = 0; j < numChannels; ++j)
                {
                    double x = (double) ch[j][start + k];
                    if constexpr (withNoise)
                        x += noiseAmp * z[k * numChannels + j];
                    y[j][k] = dc[j].process (trc::opampClip (x));
                }
            }

            // Compressor: the stereo-linked detector, the reduction paths, the gain. The levels
            // and gains of a run do not depend on one another and are taken as a whole.
            if constexpr (comp)
            {
                for (int k = 0; k < length; ++k)
                    level[k] = numChannels > 1 ? std::max (std::abs (y[0][k]), std::abs (y[1][k])) : std::abs (y[0][k]);

                trc::bulk::levelDb (level, length);

                for (int k = 0; k < length; ++k)
                {
                    const double r = dyn.compressDb (level[k]);
                    gr = std::max (gr, r);
                    gain[k] = makeup - r;
                }

                trc::bulk::dbToGain (gain, length);
            }

            // Output half: compressor gain and clip, fader and clip, meters. The channels go
            // side by side so that their VU recursions overlap.
            for (int k = 0; k < length; ++k)
            {
                for (int j = 0; j < numChannels; ++j)
                {
                    double v = y[j][k];
                    if constexpr (comp)
                        v = trc::opampClip (v * gain[k]);
                    v = trc::opampClip (v * fader);

                    ch[j][start + k] = (float) v;
                    const double mag = std::abs (v);
                    vu[j] += (mag - vu[j]) * vuCoeff;
                    peak[j] = std::max (peak[j], (float) mag);
                }
            }
        }

        st.dc[0] = dc[0];
        if (numChannels > 1)
            st.dc[1] = dc[1];
        st.vu[0] = vu[0];
        st.vu[1] = vu[1];
        st.peak[0] = peak[0];
        st.peak[1] = peak[1];
        st.gr = gr;
    }

    template <int numChannels>
    void runBus (float* const* data, int numSamples, bool comp, bool withNoise, LoopState& st) noexcept
    {
        if (comp)
        {
            if (withNoise) runBus<numChannels, true, true> (data, numSamples, st);
            else           runBus<numChannels, true, false> (data, numSamples, st);
        }
        else
        {
            if (withNoise) runBus<numChannels, false, true> (data, numSamples, st);
            else           runBus<numChannels, false, false> (data, numSamples, st);
        }
    }

    float largestMagnitude (const float* samples, int numSamples) noexcept
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, numSamples);
        return juce::jmax (-range.getStart(), range.getEnd());
    }

    // Raises a peak that its reader takes with exchange (0): load, take the maximum, store.
    void raise (std::atomic<float>& peak, float value) noexcept
    {
        peak.exchange (juce::jmax (peak.load(), value));
    }
}

trc::StripSettings MBProcessor::dynamicsSettings (const Settings& s) noexcept
{
    trc::StripSettings settings;
    settings.compOn = s.c_on;
    settings.compThreshold = s.c_thr;
    settings.compPull = s.c_pull;
    settings.compRatio = s.c_rat;
    settings.compFast = s.c_fast;
    settings.compRelease = s.c_rel;
    return settings;
}

void MBProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Layouts are mono or stereo, so at most two channels are prepared.
    const int n = juce::jmin (channels, buffer.getNumChannels(), 2);
    const int total = buffer.getNumSamples();

    if (n <= 0 || total <= 0 || activeOversampler == nullptr)
        return;

    // A block longer than the prepared size would overrun the oversamplers: take it in pieces.
    auto* const* data = buffer.getArrayOfWritePointers();
    float* piece[2] = { nullptr, nullptr };

    for (int start = 0; start < total; start += preparedBlockSize)
    {
        const int length = juce::jmin (preparedBlockSize, total - start);
        for (int j = 0; j < n; ++j)
            piece[j] = data[j] + start;

        processChunk (piece, n, length);
    }
}

void MBProcessor::processChunk (float* const* data, int n, int numSamples) noexcept
{
    // Oversampling switch: adopted here, the latency follows on the message thread.
    const bool fourTimes = refs.quality->load (std::memory_order_relaxed) > 0.5f;
    const int want = fourTimes ? 4 : 2;

    if (want != oversamplingFactor && os2x != nullptr)
    {
        oversamplingFactor = want;
        activeOversampler = fourTimes ? os4x.get() : os2x.get();
        activeOversampler->reset();
        setUpRate();
        triggerAsyncUpdate();
    }

    // The power rail: election, and the sag this instance's character stage uses.
    const auto globalDrive = refs.globalDrive->load (std::memory_order_relaxed);
    const auto railStep = RailOwner::step (rail, readPlain (refs.sag), globalDrive, numSamples, sampleRate);
    currentSag.store (railStep.sag);
    railStrips.store (railStep.strips);

    const bool bypassed = refs.bypass->load (std::memory_order_relaxed) >= 0.5f;

    if (! bypassed)
    {
        trc::CharacterSettings cs;
        cs.engine = (int) refs.engine->load (std::memory_order_relaxed);
        cs.drive = readPlain (refs.drive);
        cs.personality = 0.3333;
        cs.hardness = 0.74;
        cs.push = (double) (refs.push->load (std::memory_order_relaxed) + globalDrive);
        cs.bloom = readPlain (refs.bloom);
        cs.depth = 0.0;
        cs.sag = (double) railStep.sag;
        cs.seed = 0.5;
        character.process (data, n, numSamples, cs);
    }

    juce::dsp::AudioBlock<float> block (data, (size_t) n, (size_t) numSamples);
    auto up = activeOversampler->processSamplesUp (block);
    const int upSamples = (int) up.getNumSamples();
    float* upData[2] = { up.getChannelPointer (0), n > 1 ? up.getChannelPointer (1) : nullptr };

    const auto s = readSettings();

    if (s.bypass)
    {
        grDb.store (0.0f);
    }
    else
    {
        busDynamics.setup (dynamicsSettings (s));

        LoopState st;
        st.dc = dcBlock.data();
        st.vu = vuState.data();
        st.vuCoeff = vuCoeff;
        st.dynamics = &busDynamics;
        st.noise = &noise;
        st.noiseAmp = 0.0;
        st.makeup = s.c_on ? s.c_gain : 0.0;
        st.fader = (s.cut || s.fader <= -90.0) ? 0.0 : std::pow (10.0, s.fader / 20.0);
        st.peak[0] = st.peak[1] = 0.0f;
        st.gr = 0.0;

        if (s.noise)
        {
            // The floor rises with the number of summed channels; the square root keeps its power
            // within 20 kHz the same at every oversampled rate.
            const auto c = effectiveChannelCount (s.chans, railStep.strips, consoleCount.load());
            const auto floorDb = 20.0 * std::log10 (juce::jmax (c, 1) + 1.0) + noiseFloorDb;
            st.noiseAmp = std::pow (10.0, floorDb / 20.0) * std::sqrt (osRate * 0.5 / 20000.0);
        }

        if (n > 1)
            runBus<2> (upData, upSamples, s.c_on, s.noise, st);
        else
            runBus<1> (upData, upSamples, s.c_on, s.noise, st);

        // Meters; a mono bus shows channel 0 on both sides.
        for (int j = 0; j < 2; ++j)
        {
            const int src = j < n ? j : 0;
            const auto vu = 20.0 * std::log10 (juce::jmax (1e-12, vuState[(size_t) src] * vuSineRms))
                            + dbuPerDbfs - vuReference;
            vuDb[(size_t) j].exchange ((float) vu);
            raise (peakHold[(size_t) j], st.peak[src]);
            raise (linkPeak[(size_t) j], st.peak[src]);
        }

        grDb.exchange ((float) st.gr);
    }

    activeOversampler->processSamplesDown (block);

    // Meter parameters for the host.
    meterParams.update (meterCompGr, s.c_on && ! bypassed ? grDb.load() : 0.0f);

    const auto fall = (float) (20.0 * numSamples / sampleRate);
    for (int j = 0; j < 2; ++j)
    {
        const auto p = largestMagnitude (data[j < n ? j : 0], numSamples);
        auto& level = outMeterDb[(size_t) j];
        level = juce::jmax (level - fall, 20.0f * std::log10 (juce::jmax (p, 1e-6f)));
        meterParams.update (j == 0 ? meterOutL : meterOutR, level);
    }
}
