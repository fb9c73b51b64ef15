/*
 * Builds a processor with its default arguments and checks the name it reports.
 */
#include <gtest/gtest.h>
#include "engine/PluginProcessor.h"

TEST (ProcessorSmoke, HasAName)
{
    TRProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("KQ-Console 52 Channel"));
}
