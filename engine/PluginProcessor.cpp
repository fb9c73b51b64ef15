/*
 * Sets up the channel strip and answers the host and the console link; the per-sample work lies
 * elsewhere. The constructor registers the meters, keeps pointers to the character parameters,
 * draws a seed and only then opens the link. prepareToPlay sizes everything the audio thread will
 * need, so that a later change of oversampling finds its parts ready. The program number is no
 * parameter, so the saving, restoring and link code each carry it as an extra property.
 */
#include "engine/PluginProcessor.h"
#include "engine/Parameters.h"
#include "engine/Presets.h"
#include "engine/StateRules.h"
#include <cmath>

namespace
{
    // The highest seed a strip draws: the single-precision value just below 1, so that the
    // seed text never reaches #9999 by rounding up.
    constexpr float maxSeed = 0.9999999f;
}

//==============================================================================
TRProcessor::TRProcessor (const char* railObjectName)
    : LinkedProcessor (BusesProperties()
                           .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                           .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                           .withInput ("Key", juce::AudioChannelSet::mono(), false),
                       railObjectName, createLayout()),
      stripParams (parameters)
{
    // The meters join the processor after the base class has built the parameter tree, so they
    // come behind the strip's own parameters and are not part of the tree or its saved state. The
    // returned indices are what meterParams.update takes.
    meterCompGr = meterParams.add (*this, "m_comp_gr", "METER Comp GR",
                                   juce::AudioProcessorParameter::compressorLimiterGainReductionMeter, 0.0f, 30.0f, "dB");
    meterGateGr = meterParams.add (*this, "m_gate_gr", "METER Gate GR",
                                   juce::AudioProcessorParameter::expanderGateGainReductionMeter, 0.0f, 50.0f, "dB");
    meterIn = meterParams.add (*this, "m_in", "METER Input",
                               juce::AudioProcessorParameter::inputMeter, -60.0f, 6.0f, "dBFS");
    meterOut = meterParams.add (*this, "m_out", "METER Output",
                                juce::AudioProcessorParameter::outputMeter, -60.0f, 6.0f, "dBFS");

    // These point at atomics that the parameter tree owns. They stay valid as long as parameters
    // does and spare the reader a lookup by name.
    refs.engine = parameters.getRawParameterValue ("ch_engine");
    refs.drive = parameters.getRawParameterValue ("ch_drive");
    refs.personality = parameters.getRawParameterValue ("ch_pers");
    refs.hardness = parameters.getRawParameterValue ("ch_hard");
    refs.push = parameters.getRawParameterValue ("ch_push");
    refs.bloom = parameters.getRawParameterValue ("ch_bloom");
    refs.depth = parameters.getRawParameterValue ("ch_depth");
    refs.seed = parameters.getRawParameterValue ("ch_seed");

    // Every new strip gets its own component tolerances.
    if (auto* seedParam = parameters.getParameter ("ch_seed"))
    {
        // The parameter's range is 0 ... 1, so the drawn value is already the normalised one that
        // setValue expects.
        const auto value = nextSeedValue();
        seedParam->setValue (value);
        seedParam->sendValueChangedMessageToListeners (value);
    }

    // Last: only inside a real wrapper; the desk's own processors do not connect.
    openLink();
}

TRProcessor::~TRProcessor()
{
    // This has to happen in this destructor and not in the base's: the link calls overrides of
    // this class, such as readLinkMeters, which reads channels, and both are gone once the base
    // destructor runs.
    beginTeardown();
}

juce::AudioProcessorValueTreeState::ParameterLayout TRProcessor::createLayout()
{
    return trc::createStripLayout();
}

float TRProcessor::nextSeedValue()
{
    return std::min (juce::Random::getSystemRandom().nextFloat(), maxSeed);
}

//==============================================================================
const juce::String TRProcessor::getName() const { return "KQ-Console 52 Channel"; }

//==============================================================================
namespace
{
    // Null until a factory is set; until then the processor reports that it has no editor.
    std::atomic<TRProcessor::EditorFactory> editorFactory { nullptr };
}

void TRProcessor::setEditorFactory (EditorFactory factory) noexcept
{
    editorFactory.store (factory);
}

bool TRProcessor::hasEditor() const
{
    return editorFactory.load() != nullptr;
}

juce::AudioProcessorEditor* TRProcessor::createEditor()
{
    // Loaded once, so that the pointer tested is the one called even if setEditorFactory runs in
    // between.
    const auto factory = editorFactory.load();
    return factory != nullptr ? factory (*this) : nullptr;
}

//==============================================================================

bool TRProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Main input and output must match, mono or stereo: mono in with stereo out is refused. The
    // key bus may be absent, disabled (size 0), mono or stereo, whatever the main buses are.
    const auto mainIn = layouts.getMainInputChannelSet();

    if (mainIn != layouts.getMainOutputChannelSet())
        return false;

    if (mainIn != juce::AudioChannelSet::mono() && mainIn != juce::AudioChannelSet::stereo())
        return false;

    if (layouts.inputBuses.size() >= 2)
    {
        const auto& key = layouts.inputBuses.getReference (1);

        if (key.size() > 0 && key != juce::AudioChannelSet::mono() && key != juce::AudioChannelSet::stereo())
            return false;
    }

    return true;
}

//==============================================================================
void TRProcessor::setChannelRates (double oversampledRate) noexcept
{
    // Both channels take the oversampled rate, not the host's, as they run inside the oversampled
    // part.
    for (auto& c : channels)
    {
        c.channel.setSampleRate (oversampledRate);
        c.dynamics.setSampleRate (oversampledRate);
    }

    // The sections lost their coefficients: the next block computes them again.
    sectionsStale = true;
}

void TRProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // At least one channel and one sample, so that no buffer below gets a size of zero even when
    // the host reports no input bus or an empty block.
    const int numChannels = juce::jmax (1, getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0);
    const int maxBlock = juce::jmax (1, samplesPerBlock);

    baseRate = usableRate (sampleRate, baseRate);
    preparedChannels = numChannels;

    // Nothing may point at the old oversamplers while they are replaced.
    activeMain = activeKey = nullptr;
    // The second argument is the power of two: 1 for 2x, 2 for 4x. Both factors are prepared
    // whatever "quality" says, because followQuality switches between them on the audio thread,
    // which must not wait for an allocation.
    mainOs2.prepare (numChannels, 1, maxBlock);
    mainOs4.prepare (numChannels, 2, maxBlock);
    keyOs2.prepare (1, 1, maxBlock);
    keyOs4.prepare (1, 2, maxBlock);

    if (maxBlock != preparedBlockSize || keyBuffer.getNumChannels() != 1)
        keyBuffer.setSize (1, maxBlock);

    preparedBlockSize = maxBlock;

    // Working memory of the per-sample loop: see AudioPath.cpp.
    work.assign ((size_t) (numWorkRows * 2 * 4 * maxBlock), 0.0);

    // Must follow the four prepare calls: it calls useOversampling, which makes the prepared
    // oversamplers the active ones again after the pointers were cleared above.
    prepareOversampling (numChannels);

    character.prepare (baseRate);

    // The share of the remaining distance covered in one step of maxBlock samples, for a time
    // constant of 30 ms. 512 samples at 48000 Hz give 1 - exp (-512 / 1440), about 0.30.
    smoothingCoeff = (float) (1.0 - std::exp (-maxBlock / (0.03 * baseRate)));
    for (auto& slot : smoothing)
        slot.primed = false;

    // The first block takes every parameter afresh.
    parameterSnapshot.valid = false;

    // JUCE's LV2 wrapper prepares a new instance as soon as it listens to it: from here on the
    // host can learn the values the instance starts with.
    trc::showValuesToLv2Host (*this);
}

//==============================================================================
int TRProcessor::getNumPrograms()
{
    return (int) kPresets.size();
}

int TRProcessor::getCurrentProgram()
{
    return currentProgram;
}

void TRProcessor::setCurrentProgram (int index)
{
    // Clamped before it is stored, so the loader and a later save both see an index within the
    // list.
    currentProgram = trc::clampProgram (index, getNumPrograms());
    programLoader.load (currentProgram);
}

// Changes the number alone and loads no values, unlike setCurrentProgram.
void TRProcessor::adoptProgramIndex (int index)
{
    currentProgram = trc::clampProgram (index, getNumPrograms());
}

const juce::String TRProcessor::getProgramName (int index)
{
    return trc::programName (index);
}


//==============================================================================
void TRProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState returns a separate tree, so the added "program" property does not end up in the
    // live one.
    auto state = parameters.copyState();
    state.setProperty ("program", currentProgram, nullptr);
    writeState (state, destData);
}

void TRProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto tree = trc::readSavedTree (data, sizeInBytes, parameters);

    // Data that gives no valid tree leaves the program and the parameters as they were.
    if (! tree.isValid())
        return;

    programLoader.restoring ([this, &tree]
    {
        // A state without the property falls back to program 0. The clamped index is written back
        // before the tree is applied, so the tree and currentProgram agree.
        currentProgram = trc::clampProgram ((int) tree.getProperty ("program", 0), getNumPrograms());
        tree.setProperty ("program", currentProgram, nullptr);
        trc::applySavedTree (tree, parameters, *this);
    });
}

//==============================================================================
const char* TRProcessor::linkKind() const { return "strip"; }

void TRProcessor::readLinkMeters (juce::ValueTree& meters)
{
    // The peaks are taken and reset to 0 in one atomic step, so a peak stored by the audio thread
    // meanwhile is not lost between reading and clearing. They can be read once only: a second
    // reader would find 0. Gain reduction and gate gain are current values and stay in place.
    auto take = [] (ChannelMeters& m, float& in, float& out, float& gr, float& gate)
    {
        in = juce::jmax (m.linkInPeak.exchange (0.0f), 0.0f);
        out = juce::jmax (m.linkOutPeak.exchange (0.0f), 0.0f);
        gr = juce::jmax (m.compGr.load(), 0.0f);
        gate = juce::jmin (m.gateGain.load(), 0.0f);
    };

    float in, out, gr, gate;
    take (channels[0].meters, in, out, gr, gate);

    // The second channel counts only while the main input has one. The strip reports the stronger
    // reading of the two, and as gate gain is held at or below 0, the stronger is the smaller: -12
    // and -3 give -12.
    if (getMainBusNumInputChannels() > 1)
    {
        float in1, out1, gr1, gate1;
        take (channels[1].meters, in1, out1, gr1, gate1);
        in = juce::jmax (in, in1);
        out = juce::jmax (out, out1);
        gr = juce::jmax (gr, gr1);
        gate = juce::jmin (gate, gate1);
    }

    meters.setProperty ("in", (double) in, nullptr);
    meters.setProperty ("out", (double) out, nullptr);
    meters.setProperty ("gr", (double) gr, nullptr);
    meters.setProperty ("gate", (double) gate, nullptr);

    // The program is no parameter, yet the editor's EQ ranges follow it: the desk's view of
    // this strip learns it here. Desks read the fields by name: an older one passes over it.
    meters.setProperty ("program", currentProgram, nullptr);
}

void TRProcessor::linkGlobal (float, float)
{
    // The strip takes global drive and sag from the power rail.
}

void TRProcessor::linkRegenSeed()
{
    auto* seedParam = parameters.getParameter ("ch_seed");

    if (seedParam == nullptr)
        return;

    // The gesture around the change tells the host that this is one complete edit, which it can
    // record as automation. Begin and end must stay paired, with the value and its notification
    // between them.
    const auto value = nextSeedValue();
    seedParam->beginChangeGesture();
    seedParam->setValue (value);
    seedParam->sendValueChangedMessageToListeners (value);
    seedParam->endChangeGesture();
}

//==============================================================================
bool TRProcessor::isSoloCut() const noexcept
{
    // Without a link there is no desk to solo another strip, so a bare instance is not cut.
    auto* link = consoleLink.get();
    return link != nullptr && link->soloCut.load();
}

