#pragma once
// The two processors the desk builds for their parameter lists and fader law.
#include "engine/PluginProcessor.h"
#include "mixbus/MixBusProcessor.h"
