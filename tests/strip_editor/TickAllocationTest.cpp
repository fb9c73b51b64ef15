// Once running, the panel's refresh allocates nothing, with the analyser on and both taps full.
#include "PanelFixture.h"
#include "common/Allocations.h"

using namespace paneltest;

TEST_F (PanelTest, PanelTickAllocatesNothingAfterTheFirst)
{
    auto p = makeStrip();
    p->openEditors = 1;
    set (*p, "c_on", 1.0f);
    set (*p, "g_on", 1.0f);
    StripPanel panel (*p);
    panel.setVisible (true);

    // A tone into both taps, more each tick than a tick at 48 kHz brings.
    std::vector<float> tone (4096);

    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * (float) std::sin (0.05 * (double) i);

    auto feed = [&]
    {
        p->inputTap.push (tone.data(), nullptr, (int) tone.size());
        p->outputTap.push (tone.data(), tone.data(), (int) tone.size());

        for (auto& c : p->channels)
        {
            c.meters.inPeak = 0.5f;
            c.meters.outPeak = 0.4f;
            c.meters.compGr = 3.0f;
            c.meters.gateGain = -1.5f;
        }
    };

    for (int i = 0; i < 3; ++i)
    {
        feed();
        panel.tick();
    }

    for (int mode : { 0, 1 })
    {
        kqs::Prefs::get().analyzer = mode;
        feed();
        panel.tick();

        for (int i = 0; i < 20; ++i)
        {
            feed();
            set (*p, "trim", (float) (i % 5));  // a parameter moving repaints the panel too

            // The preferences file is polled every 500 ms, which is not the tick's own work.
            kqs::Prefs::get().lastCheck = juce::Time::getMillisecondCounter();
            ThreadAllocations counter;
            panel.tick();
            EXPECT_EQ (counter.count(), 0) << "mode " << mode << ", tick " << i;
        }
    }

    p->openEditors = 0;
}
