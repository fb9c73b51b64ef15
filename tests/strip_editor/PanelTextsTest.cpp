// The readings the panel draws, as texts.
#include "PanelFixture.h"

// Checks the stripui functions that turn numbers into the panel's readings, comparing exact
// strings. They are called directly, without a panel or processor, so the cases can sit right on
// the rounding and cut-off limits.
TEST (PanelTexts, FaderReadings)
{
    struct Case { double db; const char* text; };
    // The cut to "-inf" includes -89.9, and values that round to zero lose their sign.
    const Case cases[] {
        { -90.0, "-inf" }, { -89.9, "-inf" }, { -89.8, "-89.8" }, { 0.04, "0.0" }, { -0.04, "0.0" },
        { 0.0, "0.0" }, { 3.0, "+3.0" }, { -6.0, "-6.0" }, { 10.0, "+10.0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (stripui::faderText (c.db), c.text) << c.db;
}

TEST (PanelTexts, BandGainsPeaksAndReduction)
{
    EXPECT_EQ (stripui::bandGainText (trc::bandGainDb (0.5)), "flat");
    EXPECT_EQ (stripui::bandGainText (trc::bandGainDb (1.0)), "+17.4 dB");
    EXPECT_EQ (stripui::bandGainText (trc::bandGainDb (0.0)), "-17.4 dB");
    EXPECT_EQ (stripui::bandGainText (0.04), "flat");

    EXPECT_EQ (stripui::peakText (-99.5f), "-inf");
    EXPECT_EQ (stripui::peakText (-99.0f), "-99.0");
    // Unlike the fader text, the peak text keeps the minus sign on a rounded zero.
    EXPECT_EQ (stripui::peakText (-0.04f), "-0.0");

    EXPECT_EQ (stripui::reductionText (0.05f), "0 dB");
    EXPECT_EQ (stripui::reductionText (0.1f), "-0.1 dB");
    EXPECT_EQ (stripui::reductionText (12.34f), "-12.3 dB");
}

TEST (PanelTexts, RailAndSeed)
{
    EXPECT_EQ (stripui::railText (true, 1.2f, -2.5f), "sag -1.2 dB   drive -2.5 dB");
    EXPECT_EQ (stripui::railText (true, 0.0f, 0.0f), "sag -0.0 dB   drive +0.0 dB") << "a drive of 0 gets the sign";
    EXPECT_EQ (stripui::railText (false, 1.2f, 3.0f), "sag e drive globale spenti");

    EXPECT_EQ (stripui::seedText (0.0f), "Seme #0");
    EXPECT_EQ (stripui::seedText (1.0f), "Seme #9999");
    // 0.5 * 9999 is 4999.5, which rounds up to 5000.
    EXPECT_EQ (stripui::seedText (0.5f), "Seme #5000");
}
