/*
 * Brings a saved block back into the processor in two stages: readSavedTree turns the bytes into a
 * tree, and applySavedTree repairs that tree and puts it in place. The repairs work on the tree
 * before it replaces the state; the settling and the LV2 report work on the parameters afterwards.
 */
#include "engine/StateRules.h"
#include "dsp/MeterParams.h"
#include "engine/SavedStateText.h"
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
    // ValueTree copies share their data, so changes made through child land in tree itself.
    for (auto child : tree)
    {
        if (! child.hasProperty ("value"))
            continue;

        // The parameter tree reads the value as a float.
        const auto value = (float) child.getProperty ("value");

        if (std::isfinite (value))
            continue;

        // The default is kept normalised while the tree holds plain values, hence the conversion.
        // An id the state does not know has no default to fall back on, so its value is dropped.
        if (auto* param = state.getParameter (child.getProperty ("id").toString()))
            child.setProperty ("value", param->convertFrom0to1 (param->getDefaultValue()), nullptr);
        else
            child.removeProperty ("value", nullptr);
    }
}

juce::ValueTree readSavedTree (const void* data, int sizeInBytes, const juce::AudioProcessorValueTreeState& state)
{
    const auto text = checkedSavedStateText (data, sizeInBytes);

    if (text.empty())
        return {};

    // The view has no terminating zero of its own, so the length is passed explicitly.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (state.state.getType().toString()))
        return {};

    return juce::ValueTree::fromXml (*xml);
}

void applySavedTree (juce::ValueTree tree, juce::AudioProcessorValueTreeState& state, ConsoleLinkHost& host)
{
    // A tree without the property leaves the host's id as it is.
    if (tree.hasProperty ("consoleId"))
    {
        const auto id = tree.getProperty ("consoleId").toString();
        host.setConsoleId (isConsoleIdForm (id) ? id : juce::Uuid().toString());
        tree.setProperty ("consoleId", host.getConsoleId(), nullptr);
    }

    // The order matters: settling reads the plain values that replaceState brought in, and the LV2
    // host is told last so that it gets the settled ones.
    restoreNonFiniteValues (tree, state);
    state.replaceState (tree);
    settleRestoredValues (state);
    showValuesToLv2Host (state.processor);
}

void showValuesToLv2Host (juce::AudioProcessor& processor)
{
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_LV2)
        return;

    for (auto* param : processor.getParameters())
        if (! MeterParams::isMeter (*param))
            param->sendValueChangedMessageToListeners (param->getValue());
}

void settleRestoredValues (juce::AudioProcessorValueTreeState& state)
{
    for (auto* param : state.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);

        // A parameter outside this tree has no raw value to read below.
        if (ranged == nullptr || state.getParameter (ranged->getParameterID()) != ranged)
            continue;

        // A switch that a host set to 0.3 holds 0.3 while it reads as off. Restoring off changes
        // no plain value, so the tree sets nothing, and the host would go on showing 0.3.
        const auto exact = ranged->convertTo0to1 (state.getRawParameterValue (ranged->getParameterID())->load());

        // For that switch the exact value is 0, so the 0.3 it holds is replaced by 0. The
        // tolerance keeps rounding in the conversion from being announced as a change.
        if (std::abs (ranged->getValue() - exact) > 1.0e-6f)
            ranged->setValueNotifyingHost (exact);
    }
}
}
