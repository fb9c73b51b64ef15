#pragma once
// Everything the panels use from the shared look, in one include.
#include "look/Palette.h"
#include "look/Prefs.h"
#include "look/Fonts.h"
#include "look/TRLook.h"
#include "look/ValueSlider.h"
#include "look/LevelMeter.h"
#include "look/CompGraph.h"
#include "look/Logo.h"
#include "look/Card.h"
#include "look/ParamControls.h"
