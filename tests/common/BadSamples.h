#pragma once
// What the tests of a bad input sample share: the values a plug-in before ours may send, and
// the checks on what comes out.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace badsamples
{
    /** The samples that are not finite, with their names for the messages. */
    struct Bad
    {
        float value;
        const char* name;
    };

    inline const Bad values[] { { std::numeric_limits<float>::quiet_NaN(), "NaN" },
                                { std::numeric_limits<float>::infinity(), "+inf" },
                                { -std::numeric_limits<float>::infinity(), "-inf" } };

    /** Rates no audio can run at. */
    inline const double unusableRates[] { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity() };

    /** Samples of the first channels of a buffer that are not finite. */
    inline int nonFinite (const juce::AudioBuffer<float>& b, int channels)
    {
        int count = 0;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                count += std::isfinite (b.getSample (c, i)) ? 0 : 1;
        return count;
    }

    /** Samples in which two buffers of one shape differ. */
    inline int differing (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        int count = 0;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                count += a.getSample (c, i) != b.getSample (c, i) ? 1 : 0;
        return count;
    }

    /** The normalised value of a processor's parameter, as its host reads it. */
    inline float hostValue (juce::AudioProcessor& p, const char* id)
    {
        for (auto* param : p.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param);
                withId != nullptr && withId->paramID == id)
                return param->getValue();

        ADD_FAILURE() << "no parameter " << id;
        return 0.0f;
    }

    /** render (rates) prepares a new processor at each rate in turn and returns what it made of
        a test signal and the latency it reports. For each unusable rate: prepared at it alone,
        the processor plays as at 48 kHz; prepared at 44.1 kHz first, as at 44.1 kHz. */
    template <typename Render>
    void expectUnusableRatesKeepTheLastUsableOne (Render&& render, const std::string& what)
    {
        for (double rate : unusableRates)
        {
            const auto context = what + ", rate " + std::to_string (rate);

            const auto [fresh, freshLatency] = render ({ rate });
            const auto [at48k, latency48k] = render ({ 48000.0 });
            EXPECT_EQ (nonFinite (fresh, fresh.getNumChannels()), 0) << context;
            EXPECT_GT (freshLatency, 0) << context;
            EXPECT_EQ (freshLatency, latency48k) << context;
            EXPECT_EQ (differing (fresh, at48k), 0) << context << ": as at 48 kHz";

            const auto [kept, keptLatency] = render ({ 44100.0, rate });
            const auto [at44k, latency44k] = render ({ 44100.0, 44100.0 });
            EXPECT_EQ (keptLatency, latency44k) << context;
            EXPECT_EQ (differing (kept, at44k), 0) << context << ": as at 44.1 kHz";
        }
    }
}
