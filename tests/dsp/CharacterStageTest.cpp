/*
 * Checks trc::CharacterStage and trc::opampClip against plain double-precision maths. Noise or
 * tones go through run, which hands the stage raw channel pointers, and the block is overwritten
 * in place, so tests keep a copy of any input they need later. ReferenceStage takes the same
 * settings and blocks as the real stage and must see them in the same order from the start,
 * because both carry state from one block to the next. The remaining tests pin single properties,
 * such as gain compensation, the switched low-passes, hard clipping and the all-pass frequency,
 * without the model.
 */
#include <gtest/gtest.h>
#include "dsp/CharacterStage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{

//==============================================================================
// A plain, unoptimised model of the character stage written straight from its description,
// with the C library's sin and tanh. The real stage evaluates sin and tanh itself to within a
// few units in the last place of a double, so the two may differ by one step of the float
// output, no more.
struct ReferenceStage
{
    struct Bq { double x1 = 0, x2 = 0, y1 = 0, y2 = 0; };
    struct Chan
    {
        // flip picks which of the two averages the current sample uses, so each one is updated on
        // every second sample. lastA to lastC are the slew limiter's history, newest first.
        double iirA = 0, iirB = 0; bool flip = false; double lastA = 0, lastB = 0, lastC = 0;
        Bq bqA, bqB;
        // h[0] takes the current sample and h[1] to h[33] the 33 before it. rnd must start
        // nonzero, or step would return zero for good.
        double h[34] {}; double lp = 0; std::uint32_t rnd = 17;
        // Kept apart because an engine switch carries these three over: the bloom envelope and the
        // all-pass's last input and output.
        double env = 0, dx1 = 0, dy1 = 0;
    };

    double fs;
    // Matches no engine number used here, so the first block goes through the reset as well.
    int cached = -1;
    // Room for two channels, so process must not be called with n above 2.
    Chan ch[2];

    explicit ReferenceStage (double rate) : fs (rate) {}

    // A 32-bit xorshift generator. It maps nonzero values to nonzero values, and zero to itself.
    static std::uint32_t step (std::uint32_t x) { x ^= x << 13; x ^= x >> 17; x ^= x << 5; return x; }

    // Bilinear-transform low-pass at 28811 Hz with unity gain at DC. The tangent is only
    // meaningful while that cutoff lies below half the sample rate, which the caller checks
    // through bqOn.
    static double biquad (double x, Bq& s, double q, double fs)
    {
        const double K = std::tan (M_PI * 28811.0 / fs);
        const double norm = 1.0 / (1.0 + K / q + K * K);
        const double a0 = K * K * norm, a1 = 2.0 * a0, a2 = a0;
        const double b1 = 2.0 * (K * K - 1.0) * norm, b2 = (1.0 - K / q + K * K) * norm;
        double y = a0 * x + a1 * s.x1 + a2 * s.x2 - b1 * s.y1 - b2 * s.y2;
        // Flushes tiny outputs before they are stored, so the feedback decays to exact zero.
        if (std::fabs (y) < 1.18e-37) y = 0;
        s.x2 = s.x1; s.x1 = x; s.y2 = s.y1; s.y1 = y;
        return y;
    }

    // Works out all coefficients from this block's settings, then runs each channel sample by
    // sample in place: input gain, engine, bloom, depth, output gain. Nothing is smoothed between
    // blocks, so a changed setting holds from the first sample on.
    void process (std::vector<float>* chans, int n, const trc::CharacterSettings& s)
    {
        static const double tapC[33] = { 0.2064160269316795, 0.07601816702459827, 0.03929765560019285, 0.00298333157711103, 0.0072400628230461, 0.03073108963506036, 0.02332434692533051, 0.03792606869061214, 0.02437059376675688, 0.03416764311979521, 0.01761669868102127, 0.02538237753523052, 0.00770737340728377, 0.01580706228482803, 0.00055119240005586, 0.00818552143438768, 0.00661842703548304, 0.00362447476272098, 0.00957098027225745, 0.0019362177401666, 0.01005433027357935, 0.00221712428802004, 0.00911255639207995, 0.00339667169034909, 0.00774096948249924, 0.00463907626773794, 0.00658222997260378, 0.00550347079924993, 0.00588754981375325, 0.00590293898419892, 0.005589520104418, 0.00598183557634295, 0.00555223929714115 };
        static const double tapD[33] = { 0.00078952185394898, 0.00022786334179951, 0.00054517993246352, 0.00033083756545638, 0.00045483683460812, 0.00038190060537423, 0.00040347288688932, 0.00039673687335892, 0.00037221210539535, 0.00040314850796953, 0.00035989484330131, 0.00040149119125394, 0.00035462118723555, 0.00037563141307594, 0.00035409299268971, 0.0003650766104218, 0.00034550528559056, 0.0003555301276124, 0.00034091691045338, 0.00034554529131668, 0.00033878223153845, 0.00033481410137711, 0.00033263425232666, 0.0003263442803843, 0.00032599868802996, 0.00032131993173361, 0.00032014977430211, 0.00031557153256653, 0.00032041307242303, 0.00030457857428714, 0.00030448053548086, 0.00030715064323181, 0.00030319367948553 };
        // Only the first 13 entries are written out; the other 20 are false by aggregate
        // initialisation, so those taps add.
        static const bool minus[33] = { false, true, false, false, true, false, true, false, true, false, true, false, true };

        if (s.engine != cached)
        {
            // Must come before the early return below: a switch to a neutral engine 0 still has to
            // clear the old engine's history.
            for (auto& c : ch) { const double e = c.env, x1 = c.dx1, y1 = c.dy1; c = Chan {}; c.env = e; c.dx1 = x1; c.dy1 = y1; }
            cached = s.engine;
        }
        if (s.engine == 0 && s.bloom <= 0 && s.depth <= 0 && s.push == 0 && s.sag <= 0)
            return;

        // Scaled by the sample rate so the averaging time stays about the same in seconds:
        // 0.005832 at 44.1 kHz, about 0.00268 at 96 kHz.
        const double amount = 0.005832 / (fs / 44100.0);
        double density = 2 * s.drive;
        // Taken before density is capped, as it is the part above 1. Drive 0.7 gives 1.4, so
        // phattity 0.4 and density 1; drive 0.2 gives density 0.4 and phattity 0.
        const double phattity = std::max (density - 1, 0.0);
        density = std::min (density, 1.0);
        const double nonLin = 5 - density;
        // The ratio is 0.653 at 44.1 kHz and 0.600 at 48 kHz, so the filters are off; at 96 kHz it
        // is 0.300 and they run.
        const bool bqOn = 28811.0 / fs < 0.49999;

        const double thr = s.hardness;
        // Hardness 1 would divide by zero. The huge scale makes the sine term vanish instead,
        // which leaves a hard clip at thr.
        const double sscale = s.hardness < 1 ? 1 / (1 - s.hardness) : 1e21;
        const double slimit = (1 - 0.5 * s.hardness) * 3.14159265358979;
        double C = 3 * 0.788 * s.personality;
        // The root lifts small values and meets the straight line at 1. Personality 0.3333 gives
        // 0.788 and then about 0.888; personality 1 stays at 2.364.
        C = C > 1 ? C : std::sqrt (C);
        const double d3 = 3 * s.drive;
        // Drive 0.5 gives 1.5, squared to 2.25; with C at 0.888 the gain is about 1.91. The
        // divisor offsets part of the level that the kernel adds.
        const double ingain = (d3 <= 1 ? d3 : d3 * d3) / (0.2 * C + 1);

        // The push gain is undone at the output, so only sag changes the level of a linear path.
        // Push 2 and sag 3 give -1 dB in and -2 dB out, -3 dB in all.
        const double in = std::pow (10.0, (s.push - s.sag) / 20), out = std::pow (10.0, -s.push / 20);
        // One-pole coefficient for a time constant of 0.35 s.
        const double beta = std::exp (-1 / (0.35 * fs));

        // Setting the lowest bit keeps the generator off zero, so seed 0 works too. The cast
        // through a 64-bit integer holds the whole product for seeds from 0 to 1.
        std::uint32_t x = (std::uint32_t) (std::int64_t) (s.seed * 4294967000.0) | 1;
        for (int i = 0; i < 21; ++i) x = step (x);
        const double r = x / 4294967295.0;
        // Interpolates on a log scale from 20000 Hz at depth 0 to a seeded frequency between 300
        // and 3000 Hz at depth 1. With r = 0.5 the low end is about 949 Hz, and depth 0.5 lands
        // near 4356 Hz.
        const double fd = std::exp (s.depth * std::log (300 * std::pow (10.0, r)) + (1 - s.depth) * std::log (20000.0));
        // Keeps the tangent below its pole at half the sample rate. At 44.1 kHz the cap is 19845
        // Hz, so it already matters for depth near 0.
        const double fa = std::min (0.45 * fs, fd);
        const double t = std::tan (M_PI * fa / fs);
        const double J = (t - 1) / (t + 1);

        for (int c = 0; c < n; ++c)
        {
            auto& st = ch[c];
            for (auto& v : chans[c])
            {
                double a = v * in;
                if (s.engine == 1)
                {
                    if (bqOn) a = biquad (a, st.bqA, 1.618033988749895, fs);
                    // Equals |1 - a / nonLin|, so the averaging speed follows the signal: 1 at
                    // silence, less for positive samples and more for negative ones.
                    const double ds = std::fabs (2 - (a + nonLin) / nonLin);
                    double& iir = st.flip ? st.iirA : st.iirB;
                    iir = iir * (1 - amount * ds) + a * amount * ds;
                    // Subtracting the slow average makes this a high-pass that removes DC.
                    a -= iir;
                    st.flip = ! st.flip;
                    const double dry = a, cl = std::max (-1.0, std::min (1.0, a));
                    const double phat = std::sin (cl * 1.57079633), c2 = cl * 1.2533141373155;
                    // The test for zero avoids 0 / 0. Small inputs gain about 1.253; at full scale
                    // the sine's argument is pi / 2, so the result is 1 / 1.2533, about 0.798.
                    const double dist = c2 == 0 ? 0.0 : std::sin (c2 * std::fabs (c2)) / std::fabs (c2);
                    a = dist;
                    if (density < 1) a = dry * (1 - density) + dist * density;
                    if (phattity > 0) a = a * (1 - phattity) + phat * phattity;
                    const double clamp = (a - st.lastA) + (st.lastB - st.lastC) * 0.381966011250105 - (st.lastA - st.lastB) * 0.6180339887498949;
                    // The history shifts before the limit is applied, so lastB below is the former
                    // lastA, the value the step is measured from.
                    st.lastC = st.lastB; st.lastB = st.lastA; st.lastA = a;
                    if (clamp > 0.33362176) a = st.lastB + 0.33362176;
                    if (-clamp > 0.33362176) a = st.lastB - 0.33362176;
                    // lastA still holds the unlimited sample here and is blended with the limited
                    // one. From a cleared state, 0.8 is cut to 0.3336 and lastA becomes about
                    // 0.512.
                    st.lastA = st.lastA * 0.381966011250105 + a * 0.6180339887498949;
                    if (bqOn) a = biquad (a, st.bqB, 0.6180339887498949, fs);
                }
                else if (s.engine == 2)
                {
                    a *= ingain;
                    // Above the threshold the curve follows a sine and then holds. Hardness 0.5
                    // peaks at 1.0 for an input near 1.285, falls back, and stays at about 0.854
                    // once slimit is reached.
                    if (std::fabs (a) > thr)
                        a = (a < 0 ? -1 : 1) * (thr + std::sin (std::min (slimit, (std::fabs (a) - thr) * sscale)) / sscale);
                    if (C > 0)
                    {
                        // Runs from the oldest slot down, so no value is overwritten before it has
                        // moved.
                        for (int k = 33; k >= 1; --k) st.h[k] = st.h[k - 1];
                        st.h[0] = C * a;
                        double sum = 0;
                        for (int k = 1; k <= 33; ++k)
                        {
                            const double h = st.h[k];
                            // Both branches shift a tap's weight by -tapD * |h| once its sign is
                            // counted: subtracted taps grow with level and added taps shrink.
                            if (minus[k - 1]) sum -= (tapC[k - 1] + tapD[k - 1] * std::fabs (h)) * h;
                            else              sum += (tapC[k - 1] - tapD[k - 1] * std::fabs (h)) * h;
                        }
                        a = a + sum;
                    }
                    // A random smoothing weight between 0 and 0.034. Both channels start from the
                    // same rnd, so they draw the same sequence.
                    const double m = st.rnd / 4294967295.0 * 0.034;
                    a = m * st.lp + (1 - m) * a;
                    st.lp = a;
                    st.rnd = step (st.rnd);
                }
                if (s.bloom > 0)
                {
                    st.env += (a * a - st.env) * (1 - beta);
                    // The gain rises with the running RMS. RMS 0.5 and bloom 0.5 give 1 * 1.5 + 1
                    // = 2.5; dividing by g after the tanh keeps quiet samples at unity and caps
                    // the output at 0.4.
                    const double g = std::min (1.5, 2 * std::sqrt (st.env)) * (3 * s.bloom) + 1;
                    a = std::tanh (a * g) / g;
                }
                if (s.depth > 0)
                {
                    // First-order all-pass: it turns the phase around fa and leaves the level of a
                    // steady tone alone.
                    const double y = J * a + st.dx1 - J * st.dy1;
                    st.dx1 = a; st.dy1 = y; a = y;
                }
                // The only rounding to float, as in-between values stay double.
                v = (float) (a * out);
            }
        }
    }
};

// Gaussian samples with standard deviation level, so peaks go well past it and reach the clippers.
// A given seed repeats the same block within one standard library.
std::vector<float> noise (int n, unsigned seed, float level)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> d (0.0f, level);
    std::vector<float> v ((size_t) n);
    for (auto& x : v) x = d (rng);
    return v;
}

// All channels must be as long as the first, since its size is passed for both.
void run (trc::CharacterStage& stage, std::vector<float>* chans, int n, const trc::CharacterSettings& s)
{
    float* ptrs[2] = { chans[0].data(), n > 1 ? chans[1].data() : nullptr };
    stage.process (ptrs, n, (int) chans[0].size(), s);
}

// One step of the float grid at x.
float floatStep (float x)
{
    // The floor gives an expected zero a tolerance of about 1e-37 instead of the smallest
    // subnormal. Near 1.0 the step is about 1.19e-7.
    const float ax = std::max (std::fabs (x), 1e-30f);
    return std::nextafter (ax, 1e30f) - ax;
}

// A start index past the filters' settling time measures only the steady part. It must be below
// the size, or the division is 0 / 0.
double rms (const std::vector<float>& v, size_t from = 0)
{
    double sum = 0;
    for (size_t i = from; i < v.size(); ++i) sum += (double) v[i] * v[i];
    return std::sqrt (sum / double (v.size() - from));
}

} // namespace

//==============================================================================
TEST (OpampClip, Points)
{
    // L is about 2.512 and K about 2.236. The expected values fit K + (L - K) * (1 - (1 - w)^2)
    // with x = K + 2 * (L - K) * w, which reaches L at x = 2L - K, about 2.788.
    const double L = std::pow (10.0, 8.0 / 20.0), K = 0.89 * L;
    const struct { double x, expected; } cases[] = {
        { 0.0, 0.0 }, { 0.5, 0.5 }, { K, K }, { -K, -K },
        { K + (L - K), K + (L - K) * 0.75 },  // w = 1/2
        { 2 * L - K, L }, { -(2 * L - K), -L }, { 10.0, L }, { -10.0, -L },
    };
    for (auto c : cases)
        EXPECT_NEAR (trc::opampClip (c.x), c.expected, 1e-15) << c.x;

    // Leaves the line with slope 1 at K, never goes past L.
    EXPECT_NEAR ((trc::opampClip (K + 1e-6) - K) / 1e-6, 1.0, 1e-5);
    // The range covers the whole bend and a long stretch of the flat part.
    for (double x = K; x < 6.0; x += 0.01)
        EXPECT_LE (trc::opampClip (x), L);
}

TEST (CharacterStage, OffIsBitIdentical)
{
    trc::CharacterStage stage;
    stage.prepare (48000.0);
    std::vector<float> chans[2] = { noise (512, 1, 0.5f), noise (512, 2, 0.5f) };
    const auto copy0 = chans[0], copy1 = chans[1];
    run (stage, chans, 2, {});
    // Comparing bytes also catches a zero that changed sign, which a float comparison would let
    // through.
    EXPECT_EQ (0, std::memcmp (copy0.data(), chans[0].data(), copy0.size() * sizeof (float)));
    EXPECT_EQ (0, std::memcmp (copy1.data(), chans[1].data(), copy1.size() * sizeof (float)));
}

TEST (CharacterStage, PushIsCompensatedSagIsNot)
{
    for (double fs : { 44100.0, 96000.0 })
    {
        trc::CharacterStage stage;
        stage.prepare (fs);
        std::vector<float> chans[1] = { noise (1024, 3, 0.3f) };
        const auto in = chans[0];

        trc::CharacterSettings s;
        s.push = 7.5;
        run (stage, chans, 1, s);
        // Two gains that cancel still round, so a few float steps are allowed rather than exact
        // equality.
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_FLOAT_EQ (chans[0][i], in[i]);

        chans[0] = in;
        s.push = 2.0;
        s.sag = 3.0;
        run (stage, chans, 1, s);
        const double g = std::pow (10.0, -3.0 / 20.0);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_FLOAT_EQ (chans[0][i], (float) (in[i] * g));
    }
}

TEST (CharacterStage, MatchesReferenceToTheLastFloatStep)
{
    // Drives 0.2, 0.5 and above reach the dry blend, the pure curve and the phattity blend;
    // personality 0, 0.3333 and 1 reach no kernel, the root and the straight line.
    struct Case { const char* name; int engine; double drive, pers, hard, push, bloom, depth, sag, seed; };
    const Case cases[] = {
        { "engine 1 default drive", 1, 0.5, 0.3333, 0.74, 0.0, 0.0, 0.0, 0.0, 0.5 },
        { "engine 1 hot",           1, 0.9, 0.3333, 0.74, 6.0, 0.0, 0.0, 1.5, 0.5 },
        { "engine 1 soft",          1, 0.2, 0.3333, 0.74, 0.0, 0.0, 0.0, 0.0, 0.5 },
        { "engine 2",               2, 0.5, 0.3333, 0.74, 3.0, 0.0, 0.0, 0.0, 0.5 },
        { "engine 2 big kernel",    2, 0.8, 1.0,    0.3,  0.0, 0.0, 0.0, 0.0, 0.5 },
        { "engine 2 hard 1",        2, 0.6, 0.0,    1.0,  0.0, 0.0, 0.0, 0.0, 0.5 },
        { "bloom and depth",        0, 0.5, 0.3333, 0.74, 0.0, 0.7, 0.6, 0.0, 0.123 },
        { "everything",             1, 0.7, 0.3333, 0.74, 4.0, 1.0, 1.0, 2.0, 0.9 },
        { "engine 2 everything",    2, 0.7, 0.6,    0.5,  4.0, 0.5, 0.3, 2.0, 0.01 },
    };

    // Odd block lengths reach the single-sample tails of the paired passes; one channel runs the
    // mono form of the stage.
    const int blockSizes[] = { 300, 37, 1, 129 };

    // The two rates run engine 1 with its low-passes off and on.
    for (double fs : { 44100.0, 96000.0 })
        for (int numCh : { 2, 1 })
            for (const auto& c : cases)
            {
                // Filled by position, so the order must follow the declaration of
                // CharacterSettings; swapped doubles would still compile.
                trc::CharacterSettings s { c.engine, c.drive, c.pers, c.hard, c.push, c.bloom, c.depth, c.sag, c.seed };
                trc::CharacterStage stage;
                stage.prepare (fs);
                ReferenceStage ref (fs);

                // Stage and model live across all four blocks, so state carried over a block
                // boundary is compared too.
                for (int block = 0; block < 4; ++block)
                {
                    const int len = blockSizes[block];
                    std::vector<float> a[2] = { noise (len, 10u + (unsigned) block, 0.6f), noise (len, 20u + (unsigned) block, 0.6f) };
                    std::vector<float> b[2] = { a[0], a[1] };
                    run (stage, a, numCh, s);
                    ref.process (b, numCh, s);
                    for (int ch = 0; ch < numCh; ++ch)
                        for (size_t i = 0; i < a[ch].size(); ++i)
                            ASSERT_LE (std::fabs (a[ch][i] - b[ch][i]), floatStep (b[ch][i]))
                                << c.name << " at " << fs << " Hz, " << numCh << " channels, block " << block
                                << ", channel " << ch << ", sample " << i;
                }
            }
}

TEST (CharacterStage, SettingsChangedBetweenBlocksMatchReference)
{
    // Engine switches clear the engines but not bloom and depth; push, sag and seed change
    // from block to block and each block must use its own.
    struct Step { int engine; double push, sag, seed; };
    // Includes repeats of one engine, direct switches and passes through engine 0. The seventh
    // step has no push or sag, yet bloom and depth keep it from returning early.
    const Step steps[] = {
        { 1, 0.0, 0.0, 0.5 }, { 1, 6.0, 0.0, 0.5 }, { 2, 6.0, 2.0, 0.5 }, { 2, 0.0, 2.0, 0.2 },
        { 0, 3.0, 0.0, 0.2 }, { 1, 3.0, 1.0, 0.8 }, { 0, 0.0, 0.0, 0.8 }, { 2, 0.0, 0.0, 0.8 },
    };

    trc::CharacterStage stage;
    stage.prepare (48000.0);
    ReferenceStage ref (48000.0);

    unsigned block = 0;
    for (const auto& step : steps)
    {
        trc::CharacterSettings s;
        s.engine = step.engine;
        s.drive = 0.7;
        s.personality = 0.6;
        s.push = step.push;
        s.sag = step.sag;
        s.seed = step.seed;
        s.bloom = 0.6;
        s.depth = 0.5;

        std::vector<float> a[2] = { noise (200, 40u + block, 0.5f), noise (200, 60u + block, 0.5f) };
        std::vector<float> b[2] = { a[0], a[1] };
        run (stage, a, 2, s);
        ref.process (b, 2, s);
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < a[ch].size(); ++i)
                ASSERT_LE (std::fabs (a[ch][i] - b[ch][i]), floatStep (b[ch][i]))
                    << "block " << block << ", channel " << ch << ", sample " << i;
        ++block;
    }
}

TEST (CharacterStage, Engine1BiquadsOnlyBelowTheirCutoffRatio)
{
    // A tone near Nyquist: at 44.1 kHz the biquads are off and it passes with the saturator's
    // small-signal gain; at 96 kHz the low-passes at 28811 Hz take most of it away.
    auto gainAt = [] (double fs)
    {
        trc::CharacterStage stage;
        stage.prepare (fs);
        std::vector<float> chans[1] = { std::vector<float> (8192) };
        // The tone sits at 0.45 of either rate, 19845 Hz and 43200 Hz. Its level of 0.01 keeps the
        // saturator nearly linear and far below the slew limit.
        for (size_t i = 0; i < chans[0].size(); ++i)
            chans[0][i] = (float) (0.01 * std::sin (2 * M_PI * 0.45 * (double) i));
        // Must be measured before run, which overwrites the buffer.
        const double in = rms (chans[0], 4096);
        trc::CharacterSettings s;
        s.engine = 1;
        run (stage, chans, 1, s);
        return rms (chans[0], 4096) / in;
    };
    EXPECT_GT (gainAt (44100.0), 1.0);
    EXPECT_LT (gainAt (96000.0), 0.3);
}

TEST (CharacterStage, HardnessOneClipsAtThreshold)
{
    trc::CharacterStage stage;
    stage.prepare (48000.0);
    std::vector<float> chans[2] = { std::vector<float> (256, 1.5f), std::vector<float> (256, -3.0f) };
    trc::CharacterSettings s;
    s.engine = 2;
    s.hardness = 1.0;
    s.personality = 0.0;   // no kernel
    s.drive = 1.0 / 3.0;   // input gain 1
    run (stage, chans, 2, s);
    for (size_t i = 0; i < 256; ++i)
    {
        // Holds from the first sample: the starting rnd of 17 gives a smoothing weight near 1e-10
        // in the model, which is lost when rounding to float.
        ASSERT_FLOAT_EQ (chans[0][i], 1.0f);
        ASSERT_FLOAT_EQ (chans[1][i], -1.0f);
    }
}

TEST (CharacterStage, EngineSwitchStartsFromClearedState)
{
    const auto x = noise (700, 5, 0.5f), y = noise (700, 6, 0.5f);
    trc::CharacterSettings e1, e2;
    e1.engine = 1;
    e2.engine = 2;

    trc::CharacterStage fresh;
    fresh.prepare (48000.0);
    std::vector<float> expected1[1] = { x };
    run (fresh, expected1, 1, e1);

    trc::CharacterStage fresh2;
    fresh2.prepare (48000.0);
    std::vector<float> expected2[1] = { x };
    run (fresh2, expected2, 1, e2);

    trc::CharacterStage used;
    used.prepare (48000.0);
    std::vector<float> warm[1] = { y };
    run (used, warm, 1, e1);
    std::vector<float> got2[1] = { x };
    run (used, got2, 1, e2);
    // Exact equality is fair here, since the same stage code produces both sides and only the
    // starting state could differ.
    EXPECT_EQ (got2[0], expected2[0]);

    // The first run overwrote this buffer, so the warm-up noise is put back before the switch is
    // tried the other way.
    warm[0] = y;
    run (used, warm, 1, e2);
    std::vector<float> got1[1] = { x };
    run (used, got1, 1, e1);
    EXPECT_EQ (got1[0], expected1[0]);
}

TEST (CharacterStage, DepthFrequencyFollowsSeed)
{
    // At depth 0 the seeded end has no weight, so the seed must not matter.
    EXPECT_NEAR (trc::CharacterStage::depthFrequency (0.37, 0.0), 20000.0, 1e-9);
    for (double seed : { 0.0, 0.25, 0.5, 0.99999988 })
    {
        const double f = trc::CharacterStage::depthFrequency (seed, 1.0);
        EXPECT_GE (f, 300.0);
        EXPECT_LE (f, 3000.0);
        // A repeated call must give the same value, so a seed always recalls its frequency.
        EXPECT_EQ (f, trc::CharacterStage::depthFrequency (seed, 1.0));
    }
    EXPECT_NE (trc::CharacterStage::depthFrequency (0.25, 1.0), trc::CharacterStage::depthFrequency (0.5, 1.0));

    // The all-pass keeps the level of a steady tone.
    trc::CharacterStage stage;
    stage.prepare (48000.0);
    std::vector<float> chans[1] = { std::vector<float> (48000) };
    for (size_t i = 0; i < chans[0].size(); ++i)
        chans[0][i] = (float) (0.5 * std::sin (2 * M_PI * 1000.0 / 48000.0 * (double) i));
    // The second half holds 500 whole cycles of the tone, so the RMS has no error from a cut cycle
    // and the filter's start is left out.
    const double in = rms (chans[0], 24000);
    trc::CharacterSettings s;
    s.depth = 1.0;
    s.seed = 0.3;
    run (stage, chans, 1, s);
    EXPECT_NEAR (rms (chans[0], 24000) / in, 1.0, 1e-3);
}
