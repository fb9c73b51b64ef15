#pragma once
#include "engine/PluginProcessor.h"

/** The strip that createPluginFilter made last on the calling thread, handed over once
    (nullptr afterwards). JUCE's LV2 wrapper makes its strip inside its instantiate call;
    our LV2 entry points take the strip from here. */
TRProcessor* takeLastCreatedStrip() noexcept;
