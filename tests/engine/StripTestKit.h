#pragma once
// Small helpers shared by the whole-processor tests: a prepared strip, parameter setting in
// plain units, test signals and an independent oversampling reference.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <cmath>
#include <memory>
#include "engine/PluginProcessor.h"

namespace striptest
{
    constexpr double pi = 3.14159265358979323846;

    /** The tests' own power rail: no mix bus on the machine owns it, so it never sags them. */
    constexpr const char* railName = "/kqconsole52.rail.enginetest";

    /** Sets a parameter of the strip to a plain value, as a host would. */
    inline void set (TRProcessor& p, const char* id, float plainValue)
    {
        auto* param = p.parameters.getParameter (id);
        ASSERT_NE (param, nullptr) << id;
        param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    /** The plain value of a strip parameter. */
    inline float get (TRProcessor& p, const char* id)
    {
        return p.parameters.getRawParameterValue (id)->load();
    }

    /** A strip with the given main channel count (key bus disabled), tolerances off so that
        its gains are the nominal ones, prepared at the rate and block size. */
    inline std::unique_ptr<TRProcessor> makeStrip (int channels = 2, double rate = 48000.0, int block = 256,
                                                   bool tolerances = false)
    {
        auto p = std::make_unique<TRProcessor> (railName);
        const auto set_ = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set_);
        layout.inputBuses.add (juce::AudioChannelSet::disabled());
        layout.outputBuses.add (set_);
        EXPECT_TRUE (p->setBusesLayout (layout));
        set (*p, "ch_tol", tolerances ? 1.0f : 0.0f);
        p->prepareToPlay (rate, block);
        return p;
    }

    /** A sine of the given amplitude, frequency and phase offset per channel. */
    inline juce::AudioBuffer<float> sine (int channels, int samples, double freq, double rate, float amplitude,
                                          int startSample = 0)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, (float) (amplitude * std::sin (2.0 * pi * freq * (startSample + i) / rate)));
        return b;
    }

    /** Runs a whole signal through the strip in host blocks of the given size, in place. */
    inline void run (TRProcessor& p, juce::AudioBuffer<float>& signal, int block)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < signal.getNumSamples(); start += block)
        {
            const int n = juce::jmin (block, signal.getNumSamples() - start);
            juce::AudioBuffer<float> part (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
            p.processBlock (part, midi);
        }
    }

    /** The oversampling filters alone, built as the strip builds them: what a strip passes
        when nothing between up- and down-sampling changes the signal. */
    inline void oversampleOnly (juce::AudioBuffer<float>& signal, int factor, int block)
    {
        juce::dsp::Oversampling<float> os ((size_t) signal.getNumChannels(), factor == 4 ? 2u : 1u,
                                           juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        os.initProcessing ((size_t) block);

        for (int start = 0; start < signal.getNumSamples(); start += block)
        {
            const int n = juce::jmin (block, signal.getNumSamples() - start);
            juce::dsp::AudioBlock<float> part (signal.getArrayOfWritePointers(), (size_t) signal.getNumChannels(),
                                               (size_t) start, (size_t) n);
            os.processSamplesUp (part);
            os.processSamplesDown (part);
        }
    }

    /** RMS of one channel from a start sample to the end. */
    inline double rms (const juce::AudioBuffer<float>& b, int channel, int from)
    {
        double sum = 0.0;
        for (int i = from; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (channel, i) * b.getSample (channel, i);
        return std::sqrt (sum / juce::jmax (1, b.getNumSamples() - from));
    }

    inline double db (double gain) { return 20.0 * std::log10 (gain); }
}
