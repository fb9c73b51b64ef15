#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace kqs
{
/** Italian for the standalone program's own window texts, which JUCE's standalone wrapper and
    its audio settings dialog write in English, while the rest of the program speaks Italian.

    Installs the translations as JUCE's current juce::LocalisedStrings, which the wrapper's TRANS
    texts read (its menu, its dialogs' titles, the device selector's labels). A few of the
    wrapper's texts never pass through TRANS: the "Options" button, the notice that the input is
    muted and its button, the dialog's mute switch. For those, every button and label of the
    program's windows, the plug-in's editor left out, is given the translation of its text every
    100 ms, so that a dialog opened later speaks Italian too.

    For the standalone program only; call on the message thread. Later calls do nothing. */
void translateStandaloneWindows();

/** Gives every button and label below root (plug-in editors left out) the translation of its
    text under the current juce::LocalisedStrings, where it has one. */
void translateTexts (juce::Component& root);
}
