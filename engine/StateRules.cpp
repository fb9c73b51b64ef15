#include "engine/StateRules.h"
#include <cmath>

namespace trc
{
bool isConsoleIdForm (const juce::String& s)
{
    if (s.length() != 32)
        return false;

    for (auto c : s)
        if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;

    return true;
}

void restoreNonFiniteValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& state)
{
    for (auto child : tree)
    {
        if (! child.hasProperty ("value"))
            continue;

        // The parameter tree reads the value as a float.
        const auto value = (float) child.getProperty ("value");

        if (std::isfinite (value))
            continue;

        if (auto* param = state.getParameter (child.getProperty ("id").toString()))
            child.setProperty ("value", param->convertFrom0to1 (param->getDefaultValue()), nullptr);
        else
            child.removeProperty ("value", nullptr);
    }
}
}
