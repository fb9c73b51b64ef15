/*
 * Shows meter readings to the host as float parameters. add creates a parameter and returns its
 * index; update takes that index with a raw reading, normalises it and passes it on only when it
 * has moved far enough.
 */
#include "engine/MeterParams.h"

namespace trc
{

int MeterParams::add (juce::AudioProcessor& processor, const char* id, const char* name,
                      juce::AudioProcessorParameter::Category category, float min, float max, const char* unit)
{
    const juce::String unitText (unit);
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withLabel (unitText)
                          .withCategory (category)
                          .withStringFromValueFunction ([unitText] (float v, int)
                                                        { return juce::String (v, 1) + " " + unitText; });

    auto* parameter = new juce::AudioParameterFloat (juce::ParameterID { id, 1 }, name,
                                                     juce::NormalisableRange<float> (min, max), min, attributes);
    processor.addParameter (parameter);

    notifyListeners = processor.wrapperType != juce::AudioProcessor::wrapperType_AAX;
    // -1 lies outside the 0 ... 1 of a normalised value, so the first reading differs from it by
    // at least 1.
    meters.push_back ({ parameter, min, max, -1.0f });
    return (int) meters.size() - 1;
}

float MeterParams::normalise (float v, float min, float max) noexcept
{
    // -27 on a range of -60 ... 6 gives 33 / 66 = 0.5. A not-a-number must be caught before the
    // clamp, whose comparisons would let it through.
    const float norm = (v - min) / (max - min);
    if (std::isnan (norm))
        return 0.0f;
    return juce::jlimit (0.0f, 1.0f, norm);
}

void MeterParams::update (int index, float value) noexcept
{
    if (index < 0 || index >= (int) meters.size())
        return;

    auto& m = meters[(size_t) index];
    const float norm = normalise (value, m.min, m.max);
    // Compared with the value last passed on, not the last one read, so a slow drift adds up until
    // it crosses the threshold.
    if (std::abs (norm - m.last) < threshold)
        return;

    m.last = norm;
    auto& base = static_cast<juce::AudioProcessorParameter&> (*m.parameter); // setValue is private in the float class
    base.setValue (norm);
    if (notifyListeners)
        base.sendValueChangedMessageToListeners (norm);
}

} // namespace trc
