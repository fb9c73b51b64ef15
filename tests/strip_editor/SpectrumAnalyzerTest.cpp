/*
 * Checks the path from tap to spectrum: samples pushed into a SpectrumTap are drained into a ring
 * of 4096, and once that ring is full and new samples have come, it is windowed and transformed
 * into 2049 power values. Some tests run the whole path through update(), which handles input and
 * output independently and flags the side it has just transformed. Others call drain() and
 * transform() directly and set the indexes by hand to reach the wrap-around cases. Expected values
 * come from the window's own sums, from a rotated copy of the ring or from JUCE's FFT.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <numeric>
#include <vector>
#include "strip_editor/SpectrumAnalyzer.h"

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr int N = trc::SpectrumAnalyzer::ringSize;

    /** Feeds a sine through the tap as the audio thread would, in blocks of 512. */
    void pushSine (trc::SpectrumTap& tap, int samples, double cyclesPerSample, float amplitude, int start = 0)
    {
        std::vector<float> block (512);
        for (int done = 0; done < samples;)
        {
            const int n = std::min (512, samples - done);
            // Counting from start + done keeps the phase continuous from block to block; a jump
            // would spread energy over the bins expected to be nearly empty.
            for (int i = 0; i < n; ++i)
                block[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * cyclesPerSample * (start + done + i));
            tap.push (block.data(), nullptr, n);
            done += n;
        }
    }

    // Consecutive whole numbers, which a float holds exactly at these sizes, so a value tells
    // which sample it is after the copy.
    void pushRamp (trc::SpectrumTap& tap, int from, int count)
    {
        std::vector<float> v ((size_t) count);
        std::iota (v.begin(), v.end(), (float) from);
        tap.push (v.data(), nullptr, count);
    }
}

TEST (SpectrumAnalyzer, WindowIsSymmetricHannAndItsPowerItsSquares)
{
    trc::SpectrumAnalyzer a;
    ASSERT_EQ (a.window.size(), N);
    EXPECT_EQ (a.window[0], 0.0f);
    EXPECT_NEAR (a.window[N - 1], 0.0f, 1e-6f);
    // The symmetric window peaks at 2047.5, between two samples, so index 2048 comes within about
    // 1.5e-7 of 1. The power expected below is 3 * 4095 / 8, about 1535.6.
    EXPECT_NEAR (a.window[N / 2], 1.0f, 1e-6f);
    EXPECT_NEAR (a.window[1000], a.window[N - 1 - 1000], 1e-6f);

    double squares = 0.0;
    for (const float v : a.window)
        squares += (double) v * v;
    EXPECT_DOUBLE_EQ (a.windowPower, squares);
    EXPECT_NEAR (a.windowPower, 3.0 * (N - 1) / 8.0, 1.0);

    EXPECT_EQ (a.inSpectrum.size(), 2049u);
    EXPECT_EQ (a.outSpectrum.size(), 2049u);
    EXPECT_EQ (a.scratch.size(), 32768u);
    EXPECT_EQ (a.work.size(), 8192u);
}

TEST (SpectrumAnalyzer, NothingIsTransformedBeforeTheRingHeld4096Samples)
{
    trc::SpectrumAnalyzer a;
    trc::SpectrumTap in, out;

    struct Step { int push; bool fresh; int fill; };
    // 4000 + 95 leaves the ring one sample short, and the next single sample triggers the first
    // transform. After that a step without samples is not fresh but keeps its spectrum, and 7 more
    // samples are enough for a new one while the fill stays at 4096.
    const Step steps[] { { 0, false, 0 }, { 4000, false, 4000 }, { 95, false, 4095 }, { 0, false, 4095 },
                         { 1, true, 4096 }, { 0, false, 4096 }, { 7, true, 4096 } };

    for (const auto& s : steps)
    {
        pushSine (in, s.push, 0.1, 0.5f);
        a.update (in, out);
        EXPECT_EQ (a.inFresh, s.fresh) << "after " << s.fill;
        EXPECT_EQ (a.inFill, s.fill);
        EXPECT_FALSE (a.outFresh) << "the output tap stayed empty";

        const float peak = *std::max_element (a.inSpectrum.begin(), a.inSpectrum.end());
        EXPECT_EQ (peak > 0.0f, s.fill == N) << "after " << s.fill;
    }

    EXPECT_EQ (*std::max_element (a.outSpectrum.begin(), a.outSpectrum.end()), 0.0f);
}

TEST (SpectrumAnalyzer, SineAtABinCentreGivesThePowerOfTheWindowedTone)
{
    // A tone of amplitude A at bin k: |X[k]| = A/2 * sum(window), so
    // power = 2 (A/2 sum w)^2 / (4096 sum w^2); its neighbours two bins away hold almost nothing.
    struct Case { int bin; float amplitude; };
    for (const auto c : { Case { 100, 1.0f }, Case { 341, 0.25f }, Case { 1500, 0.05f } })
    {
        trc::SpectrumAnalyzer a;
        trc::SpectrumTap in, out;
        // bin / N fits a whole number of cycles into the ring, so the tone sits exactly on its
        // bin. With amplitude 1 the window's sum of 2047.5 gives a power of about 0.333; the
        // output's half amplitude gives a quarter of that.
        pushSine (in, N, (double) c.bin / N, c.amplitude);
        pushSine (out, N, (double) c.bin / N, c.amplitude * 0.5f);
        a.update (in, out);
        ASSERT_TRUE (a.inFresh && a.outFresh);

        const double sum = std::accumulate (a.window.begin(), a.window.end(), 0.0);
        const double expected = 2.0 * std::pow (c.amplitude / 2.0 * sum, 2.0) / (N * a.windowPower);

        EXPECT_NEAR (a.inSpectrum[(size_t) c.bin], expected, expected * 2e-3) << c.bin;
        EXPECT_NEAR (a.outSpectrum[(size_t) c.bin], expected / 4.0, expected * 1e-3) << "6 dB lower";
        EXPECT_LT (a.inSpectrum[(size_t) c.bin + 3], expected * 1e-6) << c.bin;
        EXPECT_NEAR (a.inSpectrum[(size_t) c.bin + 1], expected / 4.0, expected * 2e-3) << "Hann's first neighbour";
    }
}

TEST (SpectrumAnalyzer, DrainCopiesAcrossTheTapsEndAndKeepsTheLast4096InOrder)
{
    struct Case { const char* what; int start; int count; };
    const Case cases[] {
        { "no wrap", 0, 3000 },
        { "wraps at the end", 32000, 2000 },
        { "ends exactly at the end", 32768 - 1500, 1500 },
        { "full tap", 5, 32767 },
    };

    for (const auto& c : cases)
    {
        trc::SpectrumAnalyzer a;
        trc::SpectrumTap tap;
        // Equal indexes mean an empty tap, so it can hold one sample less than its size. Starting
        // at 32000, 2000 samples fill the last 768 places and continue to index 1232.
        tap.readIndex = c.start;
        tap.writeIndex = c.start;
        a.outWrite = 1234;   // a ring that already moved on

        pushRamp (tap, 1, c.count);
        // The count returned is what left the tap, not what the ring kept: a full tap gives 32767,
        // of which samples 28672 to 32767 remain.
        const int moved = a.drain (tap, a.outRing, a.outWrite, a.outFill);

        EXPECT_EQ (moved, c.count) << c.what;
        EXPECT_EQ (tap.readIndex.load(), (c.start + c.count) % tap.size) << c.what;
        EXPECT_EQ (tap.getNumReady(), 0) << c.what;
        EXPECT_EQ (a.outFill, std::min (c.count, N)) << c.what;
        EXPECT_EQ (a.outWrite, (1234 + c.count) % N) << c.what;

        // Going back from the write position: the newest samples first.
        const int kept = std::min (c.count, N);
        for (int k = 1; k <= kept; ++k)
            ASSERT_EQ (a.outRing[(size_t) ((a.outWrite - k + N) % N)], (float) (c.count - k + 1)) << c.what << " " << k;
    }
}

TEST (SpectrumAnalyzer, TheSideWithoutNewSamplesKeepsItsSpectrum)
{
    trc::SpectrumAnalyzer a;
    trc::SpectrumTap in, out;
    pushSine (in, N, 0.05, 0.5f);
    pushSine (out, N, 0.05, 0.5f);
    a.update (in, out);
    ASSERT_TRUE (a.inFresh && a.outFresh);
    const auto before = a.outSpectrum;

    // Replaces 512 of the 4096 input samples. Both sides held the same tone until now, so the one
    // saved spectrum serves to check both.
    pushSine (in, 512, 0.2, 0.5f, N);
    a.update (in, out);
    EXPECT_TRUE (a.inFresh);
    EXPECT_FALSE (a.outFresh);
    EXPECT_EQ (a.outSpectrum, before);
    EXPECT_NE (a.inSpectrum, before) << "the input now holds part of a second tone";
}

TEST (SpectrumAnalyzer, TransformReadsTheRingOldestSampleFirst)
{
    trc::SpectrumAnalyzer a;
    std::vector<float> ring ((size_t) N), rotated ((size_t) N), fromRing (2049), fromRotated (2049);

    for (const int write : { 1, 1000, 4095 })
    {
        for (int i = 0; i < N; ++i)
        {
            // A tone that starts at the write position, with a click where the ring wraps.
            const int age = (i - write + N) % N;
            ring[(size_t) i] = (float) std::sin (0.2 * age) + (age == 0 ? 1.0f : 0.0f);
            rotated[(size_t) age] = ring[(size_t) i];
        }

        a.transform (ring, write, fromRing);
        a.transform (rotated, 0, fromRotated);
        EXPECT_EQ (fromRing, fromRotated) << write;
    }
}

TEST (SpectrumAnalyzer, PowerSpectrumMatchesTheFrameworksRealTransform)
{
    // The framework's 4096-point real transform of the same windowed samples, bin by bin.
    trc::SpectrumAnalyzer a;
    juce::dsp::FFT reference (12);
    juce::Random random (7);
    // The transform works in place and needs twice its 4096 points, as the result is stored in
    // pairs of real and imaginary parts.
    std::vector<float> ring ((size_t) N), spectrum (2049), x (8192, 0.0f);

    for (int i = 0; i < N; ++i)
        ring[(size_t) i] = random.nextFloat() - 0.5f + 0.3f * (float) std::sin (0.37 * i);

    a.transform (ring, 0, spectrum);

    for (int i = 0; i < N; ++i)
        x[(size_t) i] = ring[(size_t) i] * a.window[i];
    reference.performRealOnlyForwardTransform (x.data(), true);

    // The tolerance is tied partly to the largest bin, because float rounding from strong bins
    // also reaches weak ones, where a purely relative limit would be too tight.
    const float peak = *std::max_element (spectrum.begin(), spectrum.end());
    for (int k = 0; k <= N / 2; ++k)
    {
        const double m = std::hypot (x[(size_t) (2 * k)], x[(size_t) (2 * k + 1)]);
        // The factor 2 applies to bins 0 and 2048 as well.
        const double expected = 2.0 * m * m / (N * a.windowPower);
        ASSERT_NEAR (spectrum[(size_t) k], expected, 1e-5 * peak + 1e-4 * expected) << k;
    }
}
