/*
 * Registers each meter as a float parameter of the processor, then writes changed values to it and
 * notifies listeners except under AAX.
 */
#include "dsp/MeterParams.h"

namespace trc
{

int MeterParams::add (juce::AudioProcessor& processor, const char* id, const char* name,
                      juce::AudioProcessorParameter::Category category, float min, float max, const char* unit)
{
    // The lambda copies this String, so later formatting does not depend on the caller's pointer.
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
    // lastInput keeps its NaN, which equals nothing, so the first update cannot return early.
    meters.push_back ({ parameter, min, max, -1.0f });
    return (int) meters.size() - 1;
}

void MeterParams::send (Meter& m, float norm) noexcept
{
    // Only sent values are kept here, so slow drift adds up: after 0.500, 0.501 is held back but
    // 0.503 goes out.
    m.last = norm;
    auto& base = static_cast<juce::AudioProcessorParameter&> (*m.parameter); // setValue is private in the float class
    base.setValue (norm);
    if (notifyListeners)
        base.sendValueChangedMessageToListeners (norm);
}

} // namespace trc
