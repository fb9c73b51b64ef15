#pragma once
// What the tests of a bad input sample share: the values a plug-in before ours may send, and
// the checks on what comes out.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>
#include <limits>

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

    /** Samples of the first channels of a buffer that are not finite. */
    inline int nonFinite (const juce::AudioBuffer<float>& b, int channels)
    {
        int count = 0;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                count += std::isfinite (b.getSample (c, i)) ? 0 : 1;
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
}
