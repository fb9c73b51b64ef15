#include "mixbus/MixBusProcessor.h"
#include "mixbus/RailOwner.h"
#include "dsp/BlockScan.h"
#include "dsp/BulkMath.h"
#include "dsp/Finite.h"
#include "dsp/NoDenormals.h"
#include "dsp/PairMath.h"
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
    // per-sample work carries no branches on settings. A stereo bus runs left and right as the
    // two lanes of one register (trc::pair, lane for lane the scalar arithmetic); a mono bus
    // runs lane 0 alone.
    template <int numChannels, bool comp, bool withNoise>
    void runBus (float* const* data, int numSamples, LoopState& st) noexcept
    {
        using trc::pair::V2;
        constexpr bool stereo = numChannels > 1;

        float* const left = data[0];
        float* const right = stereo ? data[1] : nullptr;
        trc::pair::Biquad dc;
        dc.load (st.dc[0], stereo ? &st.dc[1] : nullptr);
        V2 vu { st.vu[0], stereo ? st.vu[1] : 0.0 };
        V2 peak { 0.0, 0.0 };
        double gr = st.gr;
        // A copy of the compressor, so that its paths stay in registers through the loop
        // instead of going through memory that the output stores might alias.
        trc::Dynamics dyn = *st.dynamics;
        const V2 vuCoeff = trc::pair::splat (st.vuCoeff), noiseAmp = trc::pair::splat (st.noiseAmp),
                 fader = trc::pair::splat (st.fader);
        const double makeup = st.makeup;

        // The block goes through in runs of 64 samples. With the compressor on, the logarithms
        // and exponentials of a run (which do not depend on one another) are taken together
        // between passes, and the passes overlap: while the input half takes run r, the
        // compressor takes run r - 1 and the output half run r - 2, so that the three
        // recursions (DC blocker, compressor paths, VU) run side by side. Per channel and per
        // stage, the samples go in the order of one sample at a time.
        constexpr int run = 64;
        alignas (16) double z[run * 2];
        alignas (16) double level[2][run], gain[2][run];
        V2 y[3][run];

        const int runs = (numSamples + run - 1) / run;
        const auto lengthOf = [numSamples] (int r) { return numSamples - r * run < run ? numSamples - r * run : run; };
        constexpr int lag = comp ? 2 : 0;

        for (int r = 0; r < runs + lag; ++r)
        {
            const int lengthIn = r < runs ? lengthOf (r) : 0;
            const int lengthComp = comp && r >= 1 && r <= runs ? lengthOf (r - 1) : 0;
            const int lengthOut = r >= lag ? lengthOf (r - lag) : 0;
            const int length = std::max (lengthIn, std::max (lengthComp, lengthOut));

            const int inStart = lengthIn > 0 ? r * run : 0, outStart = lengthOut > 0 ? (r - lag) * run : 0;
            float* const inL = left + inStart;
            float* const inR = stereo ? right + inStart : nullptr;
            float* const outL = left + outStart;
            float* const outR = stereo ? right + outStart : nullptr;
            V2* const yIn = y[r % 3];
            V2* const yOut = y[(r + 1) % 3];          // run r - 2
            double* const levelIn = level[r % 2];
            double* const levelComp = level[(r + 1) % 2]; // run r - 1
            double* const gainComp = gain[(r + 1) % 2];   // run r - 1
            double* const gainOut = gain[r % 2];          // run r - 2

            // Noise for the input half (channel 0 takes a value, then channel 1).
            if constexpr (withNoise)
                if (lengthIn > 0)
                    st.noise->fill (z, lengthIn * numChannels);

            for (int k = 0; k < length; ++k)
            {
                // Input half: noise, clip, DC blocker; the stereo-linked detector.
                V2 v {};
                if (k < lengthIn)
                {
                    V2 x { (double) inL[k], stereo ? (double) inR[k] : 0.0 };
                    if constexpr (withNoise)
                    {
                        const V2 n = stereo ? V2 { z[2 * k], z[2 * k + 1] } : V2 { z[k], 0.0 };
                        x += noiseAmp * n;
                    }
                    v = dc.process (trc::pair::opampClip (x));

                    if constexpr (comp)
                    {
                        yIn[k] = v;
                        const V2 a = trc::pair::abs (v);
                        levelIn[k] = stereo ? std::max (a[0], a[1]) : a[0];
                    }
                }

                // Compressor: the reduction paths from the detector level in dB.
                if constexpr (comp)
                {
                    if (k < lengthComp)
                    {
                        const double reduction = dyn.compressDb (levelComp[k]);
                        gr = std::max (gr, reduction);
                        gainComp[k] = makeup - reduction;
                    }
                }

                // Output half: compressor gain and clip, fader and clip, meters.
                if (k < lengthOut)
                {
                    if constexpr (comp)
                        v = trc::pair::opampClip (yOut[k] * trc::pair::splat (gainOut[k]));
                    v = trc::pair::opampClip (v * fader);

                    outL[k] = (float) v[0];
                    if constexpr (stereo)
                        outR[k] = (float) v[1];

                    const V2 mag = trc::pair::abs (v);
                    vu += (mag - vu) * vuCoeff;
                    peak = trc::pair::max (peak, mag);
                }
            }

            if constexpr (comp)
            {
                if (lengthIn > 0)
                    trc::bulk::levelDb (levelIn, lengthIn);
                if (lengthComp > 0)
                    trc::bulk::dbToGain (gainComp, lengthComp);
            }
        }

        dc.store (st.dc[0], stereo ? &st.dc[1] : nullptr);
        if constexpr (comp)
            *st.dynamics = dyn;
        st.vu[0] = vu[0];
        if (stereo)
            st.vu[1] = vu[1];
        // Rounding to float keeps the order, so the float of the largest is the largest float.
        st.peak[0] = std::max (st.peak[0], (float) peak[0]);
        st.peak[1] = std::max (st.peak[1], stereo ? (float) peak[1] : 0.0f);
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
    trc::ScopedFlushDenormals noDenormals;

    // Layouts are mono or stereo, so at most two channels are prepared.
    const int n = juce::jmin (channels, buffer.getNumChannels(), 2);
    const int total = buffer.getNumSamples();

    if (n <= 0 || total <= 0 || activeBusOs == nullptr)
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
    followQuality();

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

    auto up = activeBusOs->processSamplesUp (data, n, numSamples);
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
        if (! (s.fader == faderGain.a))
            faderGain = { s.fader, 0.0, std::pow (10.0, s.fader / 20.0) };
        st.fader = (s.cut || s.fader <= -90.0) ? 0.0 : faderGain.gain;
        st.peak[0] = st.peak[1] = 0.0f;
        st.gr = 0.0;

        if (s.noise)
        {
            // The floor rises with the number of summed channels; the square root keeps its power
            // within 20 kHz the same at every oversampled rate.
            const auto c = effectiveChannelCount (s.chans, railStep.strips, consoleCount.load());

            if (! ((double) c == noiseGain.a && osRate == noiseGain.b))
            {
                const auto floorDb = 20.0 * std::log10 (juce::jmax (c, 1) + 1.0) + noiseFloorDb;
                noiseGain = { (double) c, osRate, std::pow (10.0, floorDb / 20.0) * std::sqrt (osRate * 0.5 / 20000.0) };
            }

            st.noiseAmp = noiseGain.gain;
        }

        if (n > 1)
            runBus<2> (upData, upSamples, s.c_on, s.noise, st);
        else
            runBus<1> (upData, upSamples, s.c_on, s.noise, st);

        // A sample that is not finite (a plug-in before this one may send one) would stay in
        // a recursion for good: what it reached starts again from rest.
        for (auto& section : dcBlock)
            section.recover();
        busDynamics.recover();
        if (! trc::allFinite (vuState[0], vuState[1]))
            vuState = { { 0.0, 0.0 } };

        // Meters; a mono bus shows channel 0 on both sides.
        for (int j = 0; j < 2; ++j)
        {
            const int src = j < n ? j : 0;
            const auto vu = 20.0 * std::log10 (juce::jmax (1e-12, vuState[(size_t) src] * vuSineRms))
                            + dbuPerDbfs - vuReference;
            vuDb[(size_t) j].exchange ((float) vu);
            trc::raisePeak (peakHold[(size_t) j], st.peak[src]);
            trc::raisePeak (linkPeak[(size_t) j], st.peak[src]);
        }

        grDb.exchange ((float) st.gr);
    }

    activeBusOs->processSamplesDown (data, n, numSamples);

    // Meter parameters for the host.
    meterParams.update (meterCompGr, s.c_on && ! bypassed ? grDb.load() : 0.0f);

    const auto fall = (float) (20.0 * numSamples / sampleRate);
    for (int j = 0; j < 2; ++j)
    {
        const float* channel[1] { data[j < n ? j : 0] };
        const auto p = trc::largestMagnitude (channel, 1, numSamples);
        auto& level = outMeterDb[(size_t) j];
        level = juce::jmax (level - fall, 20.0f * std::log10 (juce::jmax (p, 1e-6f)));
        meterParams.update (j == 0 ? meterOutL : meterOutR, level);
    }
}
