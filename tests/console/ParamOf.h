#pragma once
// Finding a processor's parameter by its id, for the desk tests that drive real processors.
#include <juce_audio_processors/juce_audio_processors.h>

namespace desktest
{

/** The processor's parameter with that id, or nullptr when it has none. */
inline juce::RangedAudioParameter* paramOf (juce::AudioProcessor& p, const juce::String& id)
{
    for (auto* x : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (x))
            if (ranged->paramID == id)
                return ranged;
    return nullptr;
}

} // namespace desktest
