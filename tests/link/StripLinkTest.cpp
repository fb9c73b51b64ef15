// The console link on the real channel strip processor.
#include "engine/PluginProcessor.h"
#include "TestDesk.h"
#include <gtest/gtest.h>

namespace
{
    // Output level of the last of a few blocks of a 1 kHz sine at -12 dBFS.
    float outputLevel (TRProcessor& p)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        float level = 0.0f;
        static int phase = 0;

        for (int b = 0; b < 20; ++b)
        {
            for (int i = 0; i < 512; ++i, ++phase)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, 0.25f * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) phase / 48000.0f));

            p.processBlock (buffer, midi);
            level = buffer.getMagnitude (0, 0, 512);
        }

        return level;
    }

}

TEST (StripLink, OnlyWrappedProcessorsGetALink)
{
    TRProcessor bare;
    EXPECT_EQ (bare.consoleLink, nullptr);
    EXPECT_FALSE (bare.isSoloCut());
    EXPECT_FALSE (bare.isLinkConnected());

    // As the standalone wrapper creates it (the wrapper type is per thread and per
    // construction). It is destroyed before its timer ever tries to connect.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto wrapped = std::make_unique<TRProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    EXPECT_NE (wrapped->consoleLink, nullptr);
    EXPECT_FALSE (wrapped->isLinkConnected());
    wrapped.reset();

    TRProcessor bareAgain;
    EXPECT_EQ (bareAgain.consoleLink, nullptr);
}

TEST (StripLink, HelloParamsMetersSoloCutAndNewId)
{
    TestDesk desk;
    TRProcessor strip;
    strip.prepareToPlay (48000.0, 512);
    strip.consoleLink = std::make_unique<ConsoleLink> (strip, desk.getPort());

    auto hello = desk.next ("hello");
    ASSERT_TRUE (hello.isValid());
    EXPECT_EQ (hello["kind"].toString(), "strip");
    EXPECT_EQ ((int) hello["ch"], 2);
    EXPECT_EQ (hello["id"].toString(), strip.getConsoleId());

    auto params = desk.next ("params");
    ASSERT_EQ (params.getNumProperties(), 53);
    EXPECT_FALSE (params.hasProperty ("m_in"));
    EXPECT_TRUE (params.hasProperty ("ch_seed") && params.hasProperty ("fader"));

    auto meters = desk.next ("meters");
    for (auto* id : { "in", "out", "gr", "gate" })
        EXPECT_TRUE (meters.hasProperty (id)) << id;

    EXPECT_TRUE (TestDesk::pumpUntil ([&] { return strip.isLinkConnected(); }, 1000));

    // Solo cut silences the strip; losing the desk clears it.
    const auto open = outputLevel (strip);
    EXPECT_GT (open, 0.01f);
    desk.send (juce::ValueTree ("solocut").setProperty ("v", true, nullptr));
    ASSERT_TRUE (TestDesk::pumpUntil ([&] { return strip.isSoloCut(); }, 1000));
    EXPECT_LT (outputLevel (strip), 1e-4f);

    // newid: the id is adopted and the seed redrawn, both in the following hello and params.
    desk.clearReceived();
    const auto seedBefore = strip.parameters.getParameter ("ch_seed")->getValue();
    const auto fresh = juce::Uuid().toString();
    desk.send (juce::ValueTree ("newid").setProperty ("id", fresh, nullptr));
    hello = desk.next ("hello");
    EXPECT_EQ (hello["id"].toString(), fresh);
    EXPECT_EQ (strip.getConsoleId(), fresh);
    params = desk.next ("params");
    EXPECT_EQ (params.getNumProperties(), 53);
    EXPECT_NE ((double) params["ch_seed"], (double) seedBefore);
    EXPECT_NEAR ((double) params["ch_seed"], strip.parameters.getParameter ("ch_seed")->getValue(), 1e-7);

    desk.dropClient();
    ASSERT_TRUE (TestDesk::pumpUntil ([&] { return ! strip.isLinkConnected(); }, 2000));
    EXPECT_FALSE (strip.isSoloCut());
    EXPECT_GT (outputLevel (strip), 0.01f);
}
