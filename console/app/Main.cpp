// Entry of the desk application.
#include "console/KQConsoleApp.h"

START_JUCE_APPLICATION (KQConsoleApp)
