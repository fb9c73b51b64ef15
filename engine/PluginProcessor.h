#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <array>
#include <atomic>
#include <memory>
#include <vector>
#include "dsp/CharacterStage.h"
#include "dsp/Dynamics.h"
#include "dsp/Filters.h"
#include "engine/LinkedProcessor.h"
#include "dsp/MeterParams.h"
#include "dsp/PairOversampler.h"
#include "engine/Presets.h"
#include "dsp/PowerRail.h"
#include "dsp/SpectrumTap.h"
#include "dsp/StripSettings.h"
#include "link/ConsoleLink.h"

/**
    The audio processor of one channel strip.

    It owns the DSP state of up to two channels, the oversamplers, the meter record that
    the editor and the console link read and two spectrum taps; the parameter tree, the
    power-rail handle and the console link come with LinkedProcessor. The audio callback
    lives in AudioPath.cpp.
*/
class TRProcessor : public LinkedProcessor
{
public:
    /** Levels of one channel, written by the audio thread at the end of each block.
        Peaks are raised (max) and taken by their reader with exchange (0); compGr and
        gateGain are replaced every block and read without resetting. */
    struct ChannelMeters
    {
        std::atomic<float> inPeak { 0.0f };      /**< linear, taken by the editor */
        std::atomic<float> outPeak { 0.0f };     /**< linear, taken by the editor */
        std::atomic<float> compGr { 0.0f };      /**< compressor reduction in dB, >= 0 */
        std::atomic<float> gateGain { 0.0f };    /**< gate gain in dB, <= 0 */
        std::atomic<float> linkInPeak { 0.0f };  /**< linear, taken by readLinkMeters */
        std::atomic<float> linkOutPeak { 0.0f }; /**< linear, taken by readLinkMeters */
    };

    /** The DSP state and meters of one channel (0 = left or mono, 1 = right). */
    struct ChannelBlock
    {
        trc::Channel channel;
        trc::Dynamics dynamics;
        ChannelMeters meters;
    };

    /** A strip on the machine's shared power rail. Tests may name a rail of their own, so that
        a mix bus running elsewhere on the machine cannot sag their signal. */
    explicit TRProcessor (const char* railObjectName = trc::PowerRail::defaultObjectName);
    ~TRProcessor() override;

    /** The strip's 53 host parameters (uses no processor state). */
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    /** Makes the strip's editor for a processor; the host owns what it returns. */
    using EditorFactory = juce::AudioProcessorEditor* (*) (TRProcessor&);

    /** Installs the function createEditor() calls, for every strip of this program; the
        plug-in entry sets it before it creates its processor. Without one (the desk, the
        tests) a strip has no editor: hasEditor() is false and createEditor() gives nullptr.
        The editor depends on the processor, never the reverse. */
    static void setEditorFactory (EditorFactory factory) noexcept;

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

    /** Takes the index of the current program without applying its values: a local strip
        that mirrors a remote one shows the remote's program, while its values come one by
        one from the remote. Message thread. */
    void adoptProgramIndex (int index);
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    const char* linkKind() const override;
    void readLinkMeters (juce::ValueTree& meters) override;
    void linkGlobal (float drive, float sag) override;
    void linkRegenSeed() override;

    //==============================================================================
    /** True while the console's solo mutes this strip; false without a console link. */
    bool isSoloCut() const noexcept;

    //==============================================================================
    /** Channel 0 (left or mono) and channel 1 (right). */
    std::array<ChannelBlock, 2> channels;

    /** Mono samples for the editor's analyser, before and after processing. */
    trc::SpectrumTap inputTap, outputTap;

    /** Number of open editors; the taps are fed only while it is above 0. */
    std::atomic<int> openEditors { 0 };

    /** EQ band (0 LF ... 3 HF) heard alone through the listen filter, or -1 for none. */
    std::atomic<int> listenBand { -1 };

    /** Whether the host feeds the key bus. An LV2 host may leave the side-chain port
        unconnected; the strip then plays as if it had no key bus. */
    std::atomic<bool> keyConnected { true };

private:
    //==============================================================================
    struct SmoothingSlot
    {
        float value = 0.0f;
        bool primed = false;
    };

    /** Raw values of the parameters the audio path reads besides the strip settings. */
    struct ParamRefs
    {
        std::atomic<float> *engine {}, *drive {}, *personality {}, *hardness {}, *push {},
                           *bloom {}, *depth {}, *seed {};
    };

    /** The settings of the running block and the gains derived from them. */
    struct BlockSettings
    {
        trc::StripSettings settings;
        double faderTol = 0.0;
        double trimGain = 1.0;    // trim and phase
        double faderGain = 1.0;   // fader, its tolerance and every cut
    };

    void processChunk (float* const* main, int numChannels, int numSamples,
                       const float* const* key, int keyChannels) noexcept;
    bool refreshSettings() noexcept;
    void fillCharacterSettings (trc::CharacterSettings& settings, std::uint32_t nowMs) const noexcept;
    void useOversampling (int factor) noexcept override;
    void setChannelRates (double oversampledRate) noexcept;
    void updateMeterParameters (const trc::StripSettings& settings, float inPeakBlock,
                                float outPeakBlock, int numSamples) noexcept;
    static float nextSeedValue();

    //==============================================================================
    // The audio runs through the paired oversamplers, which compute the framework's filters
    // (whose latency LinkedProcessor reports) with both channels side by side.
    trc::PairOversampler mainOs2, mainOs4, keyOs2, keyOs4;
    trc::PairOversampler* activeMain = nullptr;
    trc::PairOversampler* activeKey = nullptr;
    juce::AudioBuffer<float> keyBuffer;

    double baseRate = 0.0;
    int preparedChannels = 0;
    int preparedBlockSize = 0;

    trc::CharacterStage character;

    std::array<SmoothingSlot, trc::numSmoothedParams> smoothing;
    float smoothingCoeff = 0.1f;

    // Refilled only when a parameter, a glide, the listened band or the console's solo moved;
    // the filters and dynamics are brought up to date then, or after a change of rate.
    BlockSettings block;
    trc::StripParameters::Snapshot parameterSnapshot;
    int blockListenBand = -1;
    bool blockSoloCut = false;
    bool smoothingSettled = false;
    bool sectionsStale = true;

    int currentProgram = 0;
    trc::ProgramLoader programLoader { *this, parameters };

    trc::MeterParams meterParams;
    int meterCompGr = -1, meterGateGr = -1, meterIn = -1, meterOut = -1;
    float inMeterDb = -100.0f, outMeterDb = -100.0f;

    trc::StripParameters stripParams;
    ParamRefs refs;

    // Per-sample working memory of the audio path, sized in prepareToPlay: numWorkRows rows
    // of left/right pairs for up to 4 x the prepared block size.
    enum WorkRow { rowPre, rowCompLevel, rowGateLevel, rowGain, numWorkRows };
    std::vector<double> work;
    double* workRow (int row) noexcept;
    void runChannels (const BlockSettings& block, float* const* up, int numChannels,
                      int numSamples, const float* key, float* blockInPeak, float* blockOutPeak,
                      float* blockReduction, float* blockGateGain) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TRProcessor)
};
