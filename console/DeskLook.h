#pragma once
// The shared look the desk draws with: palette, fonts, preferences, meters, logo.
#include "look/Look.h"
