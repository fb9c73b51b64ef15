#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <array>
#include <limits>
#include <atomic>
#include <memory>
#include "dsp/CharacterStage.h"
#include "dsp/Dynamics.h"
#include "dsp/Filters.h"
#include "engine/LinkedProcessor.h"
#include "dsp/MeterParams.h"
#include "dsp/PairOversampler.h"
#include "dsp/PowerRail.h"
#include "mixbus/BusNoise.h"

/**
    The audio processor of the mix bus, the one the user puts on the host's master bus.

    It owns the bus chain (character stage, summing noise, op-amp clips, DC blocker, bus
    compressor, fader), two oversamplers and the meter values that the editor and the console
    link read; the parameter tree, the console link and the power-rail handle (through which
    it may own the shared rail) come with LinkedProcessor. The audio callback lives in
    MixBusAudio.cpp, the rail owner step in RailOwner.cpp.
*/
class MBProcessor : public LinkedProcessor
{
public:
    /** One snapshot of the parameters that the audio path and the panel read together. */
    struct Settings
    {
        bool noise = true;
        int chans = 0;
        bool c_on = false, c_pull = false, c_fast = false;
        double c_thr = 10.0, c_rat = 3.0, c_rel = 10.0, c_gain = 0.0;
        double fader = 0.0;
        bool cut = false, bypass = false;
    };

    /** Builds the processor on the shared rail. The rail object name exists for tests;
        every product uses the default. */
    explicit MBProcessor (const char* railObjectName = trc::PowerRail::defaultObjectName);
    ~MBProcessor() override;

    /** The mix bus's 19 host parameters, in their fixed order (uses no processor state). */
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** The "chans" AUTO rule: chans when above 0, else the rail's live strips, else the
        console's count, else 24. */
    static int effectiveChannelCount (int chans, int railStrips, int consoleCount) noexcept;

    /** The channel count the summing noise uses now (the AUTO rule on the current values). */
    int effectiveChannelCount() const noexcept;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    const char* linkKind() const override;
    void readLinkMeters (juce::ValueTree& meters) override;
    void linkChannelCount (int n) override;

    //==============================================================================
    /** The parameter snapshot of this moment. */
    Settings readSettings() const;

    /** The compressor settings the bus hands to its trc::Dynamics: the strip's defaults but for
        the bus compressor's switches and knobs (make-up stays 0: the bus applies it itself). */
    static trc::StripSettings dynamicsSettings (const Settings& settings) noexcept;

    //==============================================================================
    /** The sag in dB this instance's character stage used in its last block. */
    std::atomic<float> currentSag { 0.0f };

    /** The strip count last reported by the console ("count"). */
    std::atomic<int> consoleCount { 0 };

    /** The live strip count last read from the rail header (0 while no owner is fresh). */
    std::atomic<int> railStrips { 0 };

    /** VU readings of channels 0 and 1, VU dB (0 VU = +4 dBu). */
    std::array<std::atomic<float>, 2> vuDb { { -60.0f, -60.0f } };

    /** Largest output magnitude per channel since the editor last took it (exchange with 0). */
    std::array<std::atomic<float>, 2> peakHold { { 0.0f, 0.0f } };

    /** Largest bus-compressor gain reduction of the last block, dB, positive. */
    std::atomic<float> grDb { 0.0f };

    /** Largest output magnitude per channel since the console link last took it. */
    std::array<std::atomic<float>, 2> linkPeak { { 0.0f, 0.0f } };

private:
    /** Raw values of every parameter, looked up once. */
    struct ParamRefs
    {
        std::atomic<float> *noise {}, *chans {}, *compOn {}, *compThr {}, *compPull {}, *compRatio {},
                           *compFast {}, *compRelease {}, *compGain {}, *fader {}, *cut {}, *bypass {},
                           *engine {}, *drive {}, *push {}, *bloom {}, *globalDrive {}, *sag {};
    };

    void processChunk (float* const* data, int numChannels, int numSamples) noexcept;
    void useOversampling (int factor) noexcept override;
    void setUpRate() noexcept;
    static double readPlain (const std::atomic<float>* value) noexcept;

    //==============================================================================
    double osRate = 96000.0;
    trc::Dynamics busDynamics;
    std::array<trc::Biquad, 2> dcBlock;
    BusNoise noise;
    std::array<double, 2> vuState { { 0.0, 0.0 } };
    double vuCoeff = 0.0;

    /** A gain worked out from the block's settings, redone only when its inputs a and b changed
        (exact comparison): at small blocks the powers of the fader and the noise floor are a
        good part of what a block costs. */
    struct CachedGain
    {
        double a = std::numeric_limits<double>::quiet_NaN(), b = 0.0, gain = 0.0;
    };
    CachedGain faderGain, noiseGain;

    // The audio runs through busOs2x and busOs4x, which compute the framework's filters
    // (whose latency LinkedProcessor reports) with both channels side by side.
    trc::PairOversampler busOs2x, busOs4x;
    trc::PairOversampler* activeBusOs = nullptr;
    int channels = 0;
    double sampleRate = 48000.0;
    int preparedBlockSize = 0;

    trc::CharacterStage character;

    trc::MeterParams meterParams;
    int meterCompGr = -1, meterOutL = -1, meterOutR = -1;
    std::array<float, 2> outMeterDb { { -100.0f, -100.0f } };

    ParamRefs refs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MBProcessor)
};
