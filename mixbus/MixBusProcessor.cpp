/*
 * Sets up the mix bus processor and connects it to the host, the saved state and the console link.
 * The constructor caches pointers to the parameter values, prepareToPlay() sizes the buffers, and
 * useOversampling() with setUpRate() derives what depends on the oversampled rate. After that the
 * audio code and the panel take their settings through readSettings(). Meter values travel the
 * other way, through atomics that readLinkMeters() passes to the console.
 */
#include "mixbus/MixBusProcessor.h"
#include "engine/StateRules.h"
#include "link/ConsoleLink.h"
#include <cmath>

MBProcessor::MBProcessor (const char* railObjectName)
    : LinkedProcessor (BusesProperties()
                           .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                           .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                       railObjectName, createLayout())
{
    character.prepare (sampleRate);

    using Category = juce::AudioProcessorParameter::Category;
    meterCompGr = meterParams.add (*this, "m_comp_gr", "METER Bus Comp GR",
                                   Category::compressorLimiterGainReductionMeter, 0.0f, 20.0f, "dB");
    meterOutL = meterParams.add (*this, "m_out_l", "METER Output L", Category::outputMeter, -60.0f, 6.0f, "dBFS");
    meterOutR = meterParams.add (*this, "m_out_r", "METER Output R", Category::outputMeter, -60.0f, 6.0f, "dBFS");

    const auto raw = [this] (const char* id) { return parameters.getRawParameterValue (id); };
    // The parameter tree keeps these atomics for its whole life, so the audio thread can read them
    // without looking up a string. An unknown ID yields a null pointer, and the reads do not check
    // for one.
    refs.noise = raw ("noise");
    refs.chans = raw ("chans");
    refs.compOn = raw ("c_on");
    refs.compThr = raw ("c_thr");
    refs.compPull = raw ("c_pull");
    refs.compRatio = raw ("c_rat");
    refs.compFast = raw ("c_fast");
    refs.compRelease = raw ("c_rel");
    refs.compGain = raw ("c_gain");
    refs.fader = raw ("fader");
    refs.cut = raw ("cut");
    refs.bypass = raw ("bypass");
    refs.engine = raw ("ch_engine");
    refs.drive = raw ("ch_drive");
    refs.push = raw ("ch_push");
    refs.bloom = raw ("ch_bloom");
    refs.globalDrive = raw ("g_drive");
    refs.sag = raw ("sag");

    // Instances that an application builds for its own use (the desk's) do not connect.
    openLink();
}

MBProcessor::~MBProcessor()
{
    // Done here because members and overrides are still intact while this body runs; in the base
    // destructor the members are gone and virtual calls no longer reach this class.
    beginTeardown();
}

//==============================================================================
const juce::String MBProcessor::getName() const { return "KQ-Console 52 Mix Bus"; }
// One fixed program, since some hosts cope badly with a count of zero.
int MBProcessor::getNumPrograms() { return 1; }
int MBProcessor::getCurrentProgram() { return 0; }
void MBProcessor::setCurrentProgram (int) {}
const juce::String MBProcessor::getProgramName (int) { return "Default"; }

bool MBProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    // The audio is processed in place on one set of channels, so mono in with stereo out is
    // refused.
    if (in != out)
        return false;

    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

void MBProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    const auto* input = getBus (true, 0);
    channels = juce::jmax (1, input != nullptr ? input->getNumberOfChannels() : 0);
    sampleRate = usableRate (newSampleRate, sampleRate);
    // At least 1, because processBlock() advances by this amount and a step of zero would never
    // finish.
    preparedBlockSize = juce::jmax (1, samplesPerBlock);

    // The second argument counts doublings, 1 for 2x and 2 for 4x. Both are prepared here so that
    // useOversampling() only has to pick one and reset it.
    busOs2x.prepare (channels, 1, preparedBlockSize);
    busOs4x.prepare (channels, 2, preparedBlockSize);
    prepareOversampling (channels);

    character.prepare (sampleRate);

    // JUCE's LV2 wrapper prepares a new instance as soon as it listens to it: from here on the
    // host can learn the values the instance starts with.
    trc::showValuesToLv2Host (*this);
}

// Recomputes everything tied to the oversampled rate and clears the filter and VU memories.
// sampleRate and oversamplingFactor must be up to date first: 48 kHz at 2x gives 96 kHz.
void MBProcessor::setUpRate() noexcept
{
    const auto fs = oversamplingFactor * sampleRate;
    osRate = fs;
    busDynamics.setSampleRate (fs);

    // First-order 5 Hz high-pass by the prewarped bilinear transform, in a second-order section.
    constexpr double w = 31.41592653589793;
    // The cap is 0.9 of the Nyquist frequency and keeps the tangent below its pole at a quarter
    // turn. At audio rates the 5 Hz value is far smaller and passes unchanged.
    const auto wc = juce::jmin (2.827433388230814 * fs, w);
    const auto k = wc / std::tan (wc / (2.0 * fs));
    const auto t = k + w;

    for (auto& section : dcBlock)
    {
        // Numerator and denominator of the first-order filter are both multiplied by (1 + 1/z),
        // which cancels out and leaves the response as it was. b0 and b2 add up to zero, so a
        // constant offset is removed entirely. At 96 kHz k is about 192000 and b0 about 0.99984.
        section.b0 = k / t;
        section.b1 = 0.0;
        section.b2 = -k / t;
        section.a1 = 2.0 * w / t;
        section.a2 = (w - k) / t;
        section.reset();
    }

    // One-pole smoothing with a time constant of 65 ms, applied once per oversampled sample: at 96
    // kHz that is 6240 samples and a coefficient near 0.00016.
    vuCoeff = 1.0 - std::exp (-1.0 / (fs * 0.065));
    vuState = { { 0.0, 0.0 } };
}

// Any factor other than 4 selects 2x. setUpRate() reads the oversamplingFactor member and not this
// argument, so the member must already hold the same value.
void MBProcessor::useOversampling (int factor) noexcept
{
    activeBusOs = factor == 4 ? &busOs4x : &busOs2x;
    activeBusOs->reset();
    setUpRate();
}

//==============================================================================
double MBProcessor::readPlain (const std::atomic<float>* value) noexcept
{
    // Relaxed order is enough because each parameter is read as a single value, with no other data
    // published through it.
    return (double) value->load (std::memory_order_relaxed);
}

// Each field is loaded separately, so a change made during the call may show in some fields and
// not yet in others. The audio code, tick() and paint() each take their own copy.
MBProcessor::Settings MBProcessor::readSettings() const
{
    const auto on = [] (const std::atomic<float>* value) { return value->load (std::memory_order_relaxed) > 0.5f; };

    Settings s;
    s.noise = on (refs.noise);
    s.chans = (int) refs.chans->load (std::memory_order_relaxed);
    s.c_on = on (refs.compOn);
    s.c_pull = on (refs.compPull);
    s.c_fast = on (refs.compFast);
    s.c_thr = readPlain (refs.compThr);
    s.c_rat = readPlain (refs.compRatio);
    s.c_rel = readPlain (refs.compRelease);
    s.c_gain = readPlain (refs.compGain);
    s.fader = readPlain (refs.fader);
    s.cut = on (refs.cut);
    s.bypass = on (refs.bypass);
    return s;
}

int MBProcessor::effectiveChannelCount() const noexcept
{
    return effectiveChannelCount ((int) refs.chans->load (std::memory_order_relaxed),
                                  railStrips.load(), consoleCount.load());
}

//==============================================================================
void MBProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    writeState (parameters.copyState(), destData);
}

void MBProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto tree = trc::readSavedTree (data, sizeInBytes, parameters);

    // Data that gives no valid tree leaves the current parameters untouched.
    if (tree.isValid())
        trc::applySavedTree (tree, parameters, *this);
}

//==============================================================================
const char* MBProcessor::linkKind() const { return "master"; }

// Taking a peak resets it, so the link has its own holders: the editor empties peakHold, and
// sharing one pair would let each reader steal peaks from the other.
void MBProcessor::readLinkMeters (juce::ValueTree& meters)
{
    const auto left = linkPeak[0].exchange (0.0f);
    const auto right = linkPeak[1].exchange (0.0f);
    const auto both = (double) juce::jmax (left, right);

    // The bus measures one peak, after the fader, and reports it under both names.
    meters.setProperty ("in", both, nullptr);
    meters.setProperty ("out", both, nullptr);
    meters.setProperty ("pkL", (double) left, nullptr);
    meters.setProperty ("pkR", (double) right, nullptr);
    // The VU values and the reduction are only loaded, not taken, so they stay in place for the
    // panel to read too.
    meters.setProperty ("vuL", (double) vuDb[0].load(), nullptr);
    meters.setProperty ("vuR", (double) vuDb[1].load(), nullptr);
    meters.setProperty ("gr", (double) grDb.load(), nullptr);
    meters.setProperty ("gate", 0.0, nullptr);

    // Which mix bus owns the power rail is the one thing the rail cannot tell a reader (the
    // tokens are private to their handles), so the desk's view of this bus learns it here.
    // Desks read the fields by name: an older one passes over it.
    meters.setProperty ("owner", rail.isOwner.load(), nullptr);
}

void MBProcessor::linkChannelCount (int n)
{
    // The count matters only while the channel setting is AUTO and the rail reports no strips.
    consoleCount.exchange (n);
}

