// The analyser and the graph's curve step allocate nothing once they run: the panel's tick
// calls them 30 times a second.
#include <gtest/gtest.h>
#include <cmath>
#include "GraphFixture.h"
#include "common/Allocations.h"
#include "strip_editor/SpectrumAnalyzer.h"

namespace
{
    void fill (trc::SpectrumTap& tap, int samples, double cycles)
    {
        float block[256];
        for (int done = 0; done < samples; done += 256)
        {
            for (int i = 0; i < 256; ++i)
                block[i] = 0.3f * (float) std::sin (cycles * (done + i));
            tap.push (block, nullptr, 256);
        }
    }
}

using graphtest::Graph;

TEST_F (Graph, AnalyserAndCurvesAllocateNothingOnceRunning)
{
    trc::SpectrumAnalyzer analyser;
    trc::SpectrumTap in, out;

    // Full taps, part-filled rings, empty taps: every path through drain and transform.
    for (const int samples : { 32512, 1024, 0, 8192 })
    {
        fill (in, samples, 0.05);
        fill (out, samples / 2, 0.11);

        ThreadAllocations counter;
        analyser.update (in, out);
        graph.pushSpectrum (analyser, 48000.0);
        EXPECT_EQ (counter.count(), 0) << samples;
    }
}
