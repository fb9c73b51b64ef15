#pragma once
// Typing a value into a bar, as a user does through its typed-entry box.
#include <juce_gui_basics/juce_gui_basics.h>
#include "look/ValueSlider.h"

namespace typing
{
    /** Opens the bar's box, types the text and presses "OK"; false when no box opened. */
    inline bool typeInto (ValueSlider& bar, const juce::String& text)
    {
        typeValue (&bar, bar.param);
        auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));

        if (box == nullptr)
            return false;

        box->getTextEditor ("v")->setText (text);
        box->exitModalState (1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return true;
    }
}
