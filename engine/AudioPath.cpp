// The channel strip's audio callback: character stage at the host rate, then trim, phase,
// op-amp clip, filters, dynamics, equaliser or band listening and fader at 2x or 4x.
#include "engine/PluginProcessor.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include "dsp/BlockScan.h"
#include "dsp/BulkMath.h"
#include "dsp/GainComputers.h"
#include "dsp/Glide.h"
#include "dsp/NoDenormals.h"
#include "dsp/PairMath.h"

namespace
{
    // max (fallen, 20 log10 (max (peak, 1e-6))), the peak meters' step. Mostly the block's peak
    // lies below the falling reading, which a rough logarithm from the float's bits shows
    // (within 0.6 dB); the exact one is taken only when the peak may reach it.
    float fallingPeakDb (float fallen, float peak) noexcept
    {
        const float p = juce::jmax (peak, 1e-6f);
        std::uint32_t bits;
        std::memcpy (&bits, &p, sizeof (bits));
        const float roughLog2 = (float) bits * (1.0f / 8388608.0f) - 127.0f;   // exponent + mantissa - 1
        if (6.0206f * roughLog2 + 0.6f < fallen)
            return fallen;

        return juce::jmax (fallen, 20.0f * std::log10 (p));
    }

    using trc::pair::V2;

    // The output half of the channels over a block: dynamics gain (gain may be null) and clip,
    // then N sections in series (the listened band, or the equaliser's running bands) and a
    // clip (also when the equaliser runs no band: clipTwice), then the fader. One loop per
    // number of sections, so that the loop tests nothing per sample that the processor cannot
    // foresee and the states stay in registers. Returns the largest |output|.
    template <int N>
    V2 runOutput (const V2* pre, const V2* gain, trc::pair::Biquad* const* sections, bool clipTwice,
                  V2 fader, float* outL, float* outR, int numSamples) noexcept
    {
        trc::pair::Series<N> series (sections);
        V2 outPeak = trc::pair::splat (0.0);

        for (int i = 0; i < numSamples; ++i)
        {
            V2 y = pre[i];

            if (gain != nullptr)
                y = trc::pair::opampClip (y * gain[i]);

            if constexpr (N > 0)
                y = trc::pair::opampClip (series.process (y));
            else if (clipTwice)
                y = trc::pair::opampClip (y);

            y = y * fader;
            outL[i] = (float) y[0];
            if (outR != nullptr)
                outR[i] = (float) y[1];

            outPeak = trc::pair::max (outPeak, trc::pair::abs (y));
        }

        series.store (sections);
        return outPeak;
    }

    V2 runOutput (int numSections, const V2* pre, const V2* gain, trc::pair::Biquad* const* sections,
                  bool clipTwice, V2 fader, float* outL, float* outR, int numSamples) noexcept
    {
        switch (numSections)
        {
            case 1:  return runOutput<1> (pre, gain, sections, clipTwice, fader, outL, outR, numSamples);
            case 2:  return runOutput<2> (pre, gain, sections, clipTwice, fader, outL, outR, numSamples);
            case 3:  return runOutput<3> (pre, gain, sections, clipTwice, fader, outL, outR, numSamples);
            case 4:  return runOutput<4> (pre, gain, sections, clipTwice, fader, outL, outR, numSamples);
            default: return runOutput<0> (pre, gain, sections, clipTwice, fader, outL, outR, numSamples);
        }
    }

}

//==============================================================================
void TRProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    trc::ScopedFlushDenormals noDenormals;

    const int total = buffer.getNumSamples();
    const int mainChannels = juce::jmin (getMainBusNumInputChannels(), buffer.getNumChannels());
    const int n = juce::jmin (preparedChannels, mainChannels, 2);

    if (n <= 0 || total <= 0 || activeMain == nullptr || preparedBlockSize <= 0)
        return;

    const float* key[2] {};
    int keyChannels = 0;

    if (getBusCount (true) > 1 && keyConnected.load (std::memory_order_relaxed))
    {
        const int first = getChannelIndexInProcessBlockBuffer (true, 1, 0);
        keyChannels = juce::jmin (getChannelCountOfBus (true, 1), buffer.getNumChannels() - first, 2);

        for (int c = 0; c < keyChannels; ++c)
            key[c] = buffer.getReadPointer (first + c);
    }

    float* main[2] {};
    for (int c = 0; c < n; ++c)
        main[c] = buffer.getWritePointer (c);

    // The oversamplers hold at most the prepared block size: longer host blocks go in pieces.
    for (int start = 0; start < total; start += preparedBlockSize)
    {
        const int length = juce::jmin (preparedBlockSize, total - start);
        float* mainPart[2] { main[0] + start, n > 1 ? main[1] + start : nullptr };
        const float* keyPart[2] { key[0] != nullptr ? key[0] + start : nullptr,
                                  key[1] != nullptr ? key[1] + start : nullptr };
        processChunk (mainPart, n, length, keyPart, keyChannels);
    }
}

//==============================================================================
bool TRProcessor::refreshSettings() noexcept
{
    // Everything the record holds comes from the parameters, the glides, the listened band and
    // the console's solo: while none of them moves, the last block's record and gains stand.
    const int band = listenBand.load (std::memory_order_relaxed);
    const bool soloCut = isSoloCut();
    const bool parametersMoved = stripParams.changedSince (parameterSnapshot);

    if (! parametersMoved && smoothingSettled && band == blockListenBand && soloCut == blockSoloCut)
        return false;

    float smoothed[trc::numSmoothedParams];
    bool settled = true;

    for (int k = 0; k < trc::numSmoothedParams; ++k)
    {
        auto& slot = smoothing[(size_t) k];
        const float target = stripParams.smoothedTarget (k);

        if (slot.primed)
        {
            slot.value = trc::glideStep (slot.value, target, smoothingCoeff);
        }
        else
        {
            slot.value = target;
            slot.primed = true;
        }

        settled = settled && slot.value == target;
        smoothed[k] = slot.value;
    }

    smoothingSettled = settled;
    blockListenBand = band;
    blockSoloCut = soloCut;

    auto& s = block.settings;
    stripParams.fill (s, smoothed);

    const auto tolerances = stripParams.tolerances();
    trc::applyTolerances (s, tolerances);
    block.faderTol = tolerances.faderTol;

    s.listenBand = band;

    if (soloCut)
        s.cut = true;

    block.trimGain = std::pow (10.0, s.trim / 20.0) * (s.phase ? -1.0 : 1.0);
    const bool cutNow = s.cut || s.fader <= -90.0;
    block.faderGain = cutNow ? 0.0 : std::pow (10.0, (s.fader + block.faderTol) / 20.0);
    return true;
}

void TRProcessor::fillCharacterSettings (trc::CharacterSettings& cs, std::uint32_t nowMs) const noexcept
{
    cs.engine = (int) refs.engine->load (std::memory_order_relaxed);
    cs.drive = refs.drive->load (std::memory_order_relaxed);
    cs.personality = refs.personality->load (std::memory_order_relaxed);
    cs.hardness = refs.hardness->load (std::memory_order_relaxed);
    cs.push = (double) refs.push->load (std::memory_order_relaxed) + (double) rail.readDrive (nowMs);
    cs.bloom = refs.bloom->load (std::memory_order_relaxed);
    cs.depth = refs.depth->load (std::memory_order_relaxed);
    cs.sag = rail.readSag (nowMs);
    cs.seed = refs.seed->load (std::memory_order_relaxed);
}

void TRProcessor::useOversampling (int factor) noexcept
{
    // prepareToPlay makes the main and the key oversamplers together.
    activeMain = factor == 4 ? &mainOs4 : &mainOs2;
    activeKey = factor == 4 ? &keyOs4 : &keyOs2;
    activeMain->reset();
    activeKey->reset();
    setChannelRates (factor * baseRate);
}

double* TRProcessor::workRow (int row) noexcept
{
    const auto stride = (size_t) (2 * 4 * preparedBlockSize);
    return work.data() + (size_t) row * stride;
}

//==============================================================================
void TRProcessor::processChunk (float* const* main, int n, int numSamples,
                                const float* const* key, int keyChannels) noexcept
{
    const bool settingsMoved = refreshSettings();
    const auto& s = block.settings;
    const auto nowMs = trc::PowerRail::now();

    trc::CharacterSettings cs;
    if (! s.bypass)
        fillCharacterSettings (cs, nowMs);

    // The strip's load on the shared supply is taken after its character stage: when that
    // leaves the block as it is, in the same pass as the input peak.
    const bool characterRuns = ! s.bypass && trc::CharacterStage::changesBlock (cs);
    float inPeakBlock = 0.0f;
    double load = 0.0;

    if (characterRuns || s.cut)
        inPeakBlock = trc::largestMagnitude (main, n, numSamples);
    else
        trc::scanBlock<true, true> (main, n, numSamples, inPeakBlock, load);

    const bool tapsOn = openEditors.load (std::memory_order_relaxed) > 0;
    if (tapsOn)
        inputTap.push (main[0], n > 1 ? main[1] : nullptr, numSamples);

    followQuality();
    const int factor = getOversamplingFactor();

    if (! s.bypass)
        character.process (main, n, numSamples, cs);   // also when idle: it follows engine changes

    if (characterRuns && ! s.cut)
        load = trc::meanSquare (main, n, numSamples);

    rail.publishLoad ((float) load, nowMs);

    const float* keyUp = nullptr;
    if (s.gateOn && s.gateKey && keyChannels > 0)
    {
        float* k = keyBuffer.getWritePointer (0);
        juce::FloatVectorOperations::copy (k, key[0], numSamples);

        if (keyChannels > 1)
            juce::FloatVectorOperations::add (k, key[1], numSamples);

        const float* keyIn[1] { k };
        keyUp = activeKey->processSamplesUp (keyIn, 1, numSamples).getChannelPointer (0);
    }

    auto upBlock = activeMain->processSamplesUp (main, n, numSamples);
    float* up[2] { upBlock.getChannelPointer (0), n > 1 ? upBlock.getChannelPointer (1) : nullptr };
    const int osSamples = numSamples * factor;

    // Both prepared channels, whatever this block carries, so that none misses a change.
    if (settingsMoved || sectionsStale)
    {
        for (int c = 0; c < juce::jmin (preparedChannels, 2); ++c)
        {
            channels[(size_t) c].channel.updateFilters (s);
            channels[(size_t) c].dynamics.setup (s);
        }

        sectionsStale = false;
    }

    if (s.bypass)
    {
        for (int c = 0; c < n; ++c)
        {
            channels[(size_t) c].meters.compGr.store (0.0f);
            channels[(size_t) c].meters.gateGain.store (0.0f);
        }
    }
    else
    {
        float inPeak[2] {}, outPeak[2] {}, reduction[2] {}, gateGain[2] {};
        runChannels (block, up, n, osSamples, keyUp, inPeak, outPeak, reduction, gateGain);

        for (int c = 0; c < n; ++c)
        {
            auto& m = channels[(size_t) c].meters;
            trc::raisePeak (m.inPeak, inPeak[c]);
            trc::raisePeak (m.linkInPeak, inPeak[c]);
            trc::raisePeak (m.outPeak, outPeak[c]);
            trc::raisePeak (m.linkOutPeak, outPeak[c]);
            m.compGr.store (reduction[c], std::memory_order_release);
            m.gateGain.store (gateGain[c], std::memory_order_release);

            // A sample that is not finite (a plug-in before this one may send one) would stay
            // in a recursion for good: what it reached starts again from rest.
            channels[(size_t) c].channel.recover (s);
            if (s.compOn || s.gateOn)
                channels[(size_t) c].dynamics.recover();
        }
    }

    activeMain->processSamplesDown (main, n, numSamples);

    if (tapsOn)
        outputTap.push (main[0], n > 1 ? main[1] : nullptr, numSamples);

    const float outPeakBlock = trc::largestMagnitude (main, n, numSamples);
    updateMeterParameters (s, inPeakBlock, outPeakBlock, numSamples);
}

//==============================================================================
void TRProcessor::runChannels (const BlockSettings& b, float* const* up, int n,
                               int numSamples, const float* keyUp, float* blockInPeak, float* blockOutPeak,
                               float* blockReduction, float* blockGateGain) noexcept
{
    using trc::pair::V2;
    using trc::pair::splat;

    const auto& s = b.settings;
    const double makeup = s.compOn ? s.compMakeup : 0.0;
    const bool dynamicsOn = s.compOn || s.gateOn;
    const bool eqInPath = s.eq.on && ! s.eq.toSideChain;
    const bool eqInDetector = s.eq.on && s.eq.toSideChain;
    const bool listening = s.listenBand >= 0 && s.listenBand <= 3;
    const bool linked = s.link && n > 1;
    const bool gateOnKey = s.gateKey && keyUp != nullptr;
    const bool stereo = n > 1;

    // Left and right share the lanes of one pair; a mono strip runs silence in lane 1.
    auto& left = channels[0];
    auto* right = stereo ? &channels[1] : nullptr;
    const float* inL = up[0];
    const float* inR = stereo ? up[1] : nullptr;
    float* outL = up[0];
    float* outR = stereo ? up[1] : nullptr;

    V2* pre = reinterpret_cast<V2*> (workRow (rowPre));
    V2* compLevel = reinterpret_cast<V2*> (workRow (rowCompLevel));
    V2* gateLevel = reinterpret_cast<V2*> (workRow (rowGateLevel));
    V2* gain = reinterpret_cast<V2*> (workRow (rowGain));

    // Input half: trim, phase, clip, filters and the detectors' inputs.
    trc::pair::Biquad hpf, lpf;
    trc::pair::Equaliser side;
    if (s.hpfOn)
        hpf.load (left.channel.hpf, right != nullptr ? &right->channel.hpf : nullptr);
    if (s.lpfOn)
        lpf.load (left.channel.lpf, right != nullptr ? &right->channel.lpf : nullptr);

    const bool runSide = dynamicsOn && eqInDetector;
    if (runSide)
        side.load (left.channel.sideEq, right != nullptr ? &right->channel.sideEq : nullptr);

    const V2 gateKeep = V2 { 1.0 - left.dynamics.gateDecay,
                             1.0 - (right != nullptr ? right->dynamics.gateDecay : left.dynamics.gateDecay) };
    V2 gatePeak = V2 { left.dynamics.peak, right != nullptr ? right->dynamics.peak : 0.0 };
    V2 inPeak = splat (0.0);
    const V2 trim = splat (b.trimGain);

    auto inputStep = [&] (int i)
    {
        V2 v = V2 { (double) inL[i], inR != nullptr ? (double) inR[i] : 0.0 };
        inPeak = trc::pair::max (inPeak, trc::pair::abs (v));

        // trim then phase: the sign folds into the gain exactly
        v = trc::pair::opampClip (trim * v);

        if (s.hpfOn) v = hpf.process (v);
        if (s.lpfOn) v = lpf.process (v);

        pre[i] = v;

        if (dynamicsOn)
        {
            const V2 d = runSide ? side.process (v) : v;

            if (s.compOn)
                compLevel[i] = d;

            if (s.gateOn)
            {
                const V2 g = trc::pair::abs (gateOnKey ? splat ((double) keyUp[i]) : v);
                gatePeak = g > gatePeak ? g : gatePeak * gateKeep;
                gateLevel[i] = gatePeak;
            }
        }
    };

    // Gain computers from the detectors' levels, then the stereo link and the gains in dB.
    V2 maxReduction = splat (0.0), minGate = splat (0.0);
    const bool gateLevelsInDb = s.gateOn && s.gateExpand;

    // Output half: dynamics gain, clip, listen filter or equaliser, clip, fader.
    trc::pair::Biquad listen;
    trc::pair::Equaliser eq;

    if (listening)
        listen.load (left.channel.listenFilter, right != nullptr ? &right->channel.listenFilter : nullptr);
    else if (eqInPath)
        eq.load (left.channel.mainEq, right != nullptr ? &right->channel.mainEq : nullptr);

    trc::pair::Biquad* sections[4] {};
    int numSections = 0;

    if (listening)
        sections[numSections++] = &listen;
    else if (eqInPath)
        numSections = eq.running (sections);
    // The halves run one after the other over the block: everything up to the detectors
    // depends on the input only, and the gains do not feed back, so the logarithms and the
    // powers of ten between them are taken in bulk.
    for (int i = 0; i < numSamples; ++i)
        inputStep (i);

    // The quick forms: the compressor's and the expander's gains follow their levels
    // continuously, so each stays within the forms' error of the exact one (2.6e-7 dB for the
    // level, 1e-7 dB for the gain). The gate with hysteresis compares its peaks with its
    // thresholds directly, and takes the exact level near them.
    if (dynamicsOn && s.compOn)
        trc::bulk::quickLevelDb (reinterpret_cast<double*> (compLevel), 2 * numSamples);

    if (gateLevelsInDb)
        trc::bulk::quickLevelDb (reinterpret_cast<double*> (gateLevel), 2 * numSamples);

    if (dynamicsOn)
    {
        trc::runGainComputers (s.compOn, s.gateOn, gateLevelsInDb, left.dynamics,
                               right != nullptr ? &right->dynamics : nullptr, compLevel, gateLevel,
                               linked, makeup, gain, maxReduction, minGate, numSamples);

        trc::bulk::quickDbToGain (reinterpret_cast<double*> (gain), 2 * numSamples);
    }

    const V2 outPeak = runOutput (numSections, pre, dynamicsOn ? gain : nullptr, sections,
                                  listening || eqInPath, splat (b.faderGain), outL, outR, numSamples);

    if (s.hpfOn)
        hpf.store (left.channel.hpf, right != nullptr ? &right->channel.hpf : nullptr);
    if (s.lpfOn)
        lpf.store (left.channel.lpf, right != nullptr ? &right->channel.lpf : nullptr);

    if (runSide)
        side.store (left.channel.sideEq, right != nullptr ? &right->channel.sideEq : nullptr);

    if (dynamicsOn && s.gateOn)
    {
        left.dynamics.peak = gatePeak[0];
        if (right != nullptr)
            right->dynamics.peak = gatePeak[1];
    }

    if (listening)
        listen.store (left.channel.listenFilter, right != nullptr ? &right->channel.listenFilter : nullptr);
    else if (eqInPath)
        eq.store (left.channel.mainEq, right != nullptr ? &right->channel.mainEq : nullptr);

    blockInPeak[0] = (float) inPeak[0];
    blockInPeak[1] = (float) inPeak[1];

    for (int c = 0; c < n; ++c)
    {
        blockOutPeak[c] = (float) outPeak[c];
        blockReduction[c] = (float) maxReduction[c];
        blockGateGain[c] = (float) minGate[c];
    }
}

//==============================================================================
void TRProcessor::updateMeterParameters (const trc::StripSettings& s, float inPeakBlock,
                                         float outPeakBlock, int numSamples) noexcept
{
    const int prepared = juce::jmin (preparedChannels, 2);
    float gr = 0.0f, gate = 0.0f;

    for (int c = 0; c < prepared; ++c)
    {
        gr = juce::jmax (gr, juce::jmax (0.0f, channels[(size_t) c].meters.compGr.load()));
        gate = juce::jmin (gate, juce::jmin (0.0f, channels[(size_t) c].meters.gateGain.load()));
    }

    meterParams.update (meterCompGr, s.compOn && ! s.bypass ? gr : 0.0f);
    meterParams.update (meterGateGr, s.gateOn && ! s.bypass ? juce::jmin (50.0f, -gate) : 0.0f);

    // An infinite peak shows the top of the meter for its block; the reading then starts
    // again from the bottom instead of staying there for good.
    const auto fall = (float) (20.0 * numSamples / baseRate);
    inMeterDb = fallingPeakDb (std::isfinite (inMeterDb) ? inMeterDb - fall : -100.0f, inPeakBlock);
    outMeterDb = fallingPeakDb (std::isfinite (outMeterDb) ? outMeterDb - fall : -100.0f, outPeakBlock);
    meterParams.update (meterIn, inMeterDb);
    meterParams.update (meterOut, outMeterDb);
}
