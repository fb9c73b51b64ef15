/*
 * Colours audio in place: input gain, one of two drive engines or neither, a level-dependent tanh
 * stage, a first-order allpass, then output gain. process() clears the engine state when the
 * chosen engine changes, lets setupBlock() turn the settings into coefficients, then runs the
 * sample loop channel by channel on the state kept in ch. Costly coefficients are cached against
 * the values they came from. A key of -1 forces a new computation, so code that clears the
 * engines' coefficients must also invalidate cachedRate, and must do so before setupBlock() runs.
 */
#include "engine/CharacterStage.h"
#include "engine/Tolerances.h"

namespace trc
{

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double ln20000 = 9.903487552536127;
    // Filter outputs smaller than this become exactly zero, so a decaying tail ends instead of
    // shrinking into slow subnormal numbers.
    constexpr double tinyBiquad = 1.18e-37;

    // Engine 1 ("Channel9 Tarn") console constants.
    constexpr double e1IirAmount = 0.005832;
    constexpr double e1Threshold = 0.33362176;
    constexpr double e1Cutoff = 28811.0;
    // A second-order lowpass has a gain of Q at its cutoff; these two Qs multiply to 1, so the
    // cascaded pair is at unity there for a signal that passes linearly.
    constexpr double e1QA = 1.618033988749895;
    constexpr double e1QB = 0.6180339887498949;
    constexpr double goldenSmall = 0.381966011250105;
    constexpr double goldenLarge = 0.6180339887498949;

    // Engine 2 ("Tarnrland") kernel as c and d per tap, signs folded in:
    // a row marked + adds (c - d|h|) h, a row marked - subtracts (c + d|h|) h; both are
    // (C + D|h|) h with C = +-c and D = -d, which is exact under negation.
    struct Tap { double c, d; };
    // The first row belongs to the previous sample. With h = 0.5 it adds (0.206416 - 0.000790 *
    // 0.5) * 0.5, about 0.10301, slightly less than a fixed tap would.
    constexpr Tap kernel[CharacterStage::kernelTaps] = {
        {  0.2064160269316795,  -0.00078952185394898 },
        { -0.07601816702459827, -0.00022786334179951 },
        {  0.03929765560019285, -0.00054517993246352 },
        {  0.00298333157711103, -0.00033083756545638 },
        { -0.0072400628230461,  -0.00045483683460812 },
        {  0.03073108963506036, -0.00038190060537423 },
        { -0.02332434692533051, -0.00040347288688932 },
        {  0.03792606869061214, -0.00039673687335892 },
        { -0.02437059376675688, -0.00037221210539535 },
        {  0.03416764311979521, -0.00040314850796953 },
        { -0.01761669868102127, -0.00035989484330131 },
        {  0.02538237753523052, -0.00040149119125394 },
        { -0.00770737340728377, -0.00035462118723555 },
        {  0.01580706228482803, -0.00037563141307594 },
        {  0.00055119240005586, -0.00035409299268971 },
        {  0.00818552143438768, -0.0003650766104218  },
        {  0.00661842703548304, -0.00034550528559056 },
        {  0.00362447476272098, -0.0003555301276124  },
        {  0.00957098027225745, -0.00034091691045338 },
        {  0.0019362177401666,  -0.00034554529131668 },
        {  0.01005433027357935, -0.00033878223153845 },
        {  0.00221712428802004, -0.00033481410137711 },
        {  0.00911255639207995, -0.00033263425232666 },
        {  0.00339667169034909, -0.0003263442803843  },
        {  0.00774096948249924, -0.00032599868802996 },
        {  0.00463907626773794, -0.00032131993173361 },
        {  0.00658222997260378, -0.00032014977430211 },
        {  0.00550347079924993, -0.00031557153256653 },
        {  0.00588754981375325, -0.00032041307242303 },
        {  0.00590293898419892, -0.00030457857428714 },
        {  0.005589520104418,   -0.00030448053548086 },
        {  0.00598183557634295, -0.00030715064323181 },
        {  0.00555223929714115, -0.00030319367948553 },
    };

    inline double runBiquad (double x, double& x1, double& x2, double& y1, double& y2,
                             double a0, double a1, double a2, double b1, double b2) noexcept
    {
        double y = a0 * x + a1 * x1 + a2 * x2 - b1 * y1 - b2 * y2;
        if (std::abs (y) < tinyBiquad)
            y = 0.0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
}

CharacterStage::CharacterStage() noexcept
{
    reset();
}

void CharacterStage::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    reset();
}

void CharacterStage::reset() noexcept
{
    for (auto& c : ch)
        c = ChannelState {};

    resetEngines();
    cachedEngine = -1;
    cachedRate = -1.0;
    depthSeed = depthAmount = depthRate = -1.0;
}

// Leaves the bloom envelope and the allpass memory alone, so changing engines in process() does
// not restart those two stages.
void CharacterStage::resetEngines() noexcept
{
    for (auto& c : ch)
    {
        c.e1 = Engine1 {};
        c.e1.nonLin = 5.0;
        c.e1.outputGain = 1.0;

        c.e2 = Engine2 {};
        c.e2.threshold = 0.74;
        c.e2.sineScale = 1.0;
        c.e2.sineLimit = 0.0;
        c.e2.kernelAmount = 0.0;
        c.e2.inputGain = 1.0;
        c.e2.outputGain = 1.0;
        c.e2.random = 17;
    }

    // The engines' rate-dependent coefficients were cleared with them.
    cachedRate = -1.0;
}

// Interpolates on a logarithmic scale between 20 kHz at depth 0 and a seed-dependent 300 Hz to 3
// kHz at depth 1. With r = 0.5 the low end is about 949 Hz, and depth 0.5 then gives about 4356
// Hz. The same seed gives the same frequency.
double CharacterStage::depthFrequency (double seed, double depth) noexcept
{
    // The strip's tolerance generator, further along its sequence than the components.
    std::uint32_t x = toleranceSeed (seed);
    for (int i = 0; i < 21; ++i)
        toleranceRng (x);

    const double r = x / 4294967295.0;
    return std::exp (depth * std::log (300.0 * std::pow (10.0, r)) + (1.0 - depth) * ln20000);
}

void CharacterStage::setupBlock (const CharacterSettings& s) noexcept
{
    const double fs = sampleRate;

    // Engine 1: the rate-dependent part is cached, the drive-dependent part is cheap.
    if (fs != cachedRate)
    {
        cachedRate = fs;
        bloomBeta = std::exp (-1.0 / (0.35 * fs));

        // The tangent below is meaningful only for a cutoff under half the rate. At 48 kHz, 28811
        // / 48000 is 0.60, so both filters are bypassed; at 96 kHz it is 0.30 and they run.
        const bool on = e1Cutoff / fs < 0.49999;
        const double k = std::tan (pi * e1Cutoff / fs);
        auto design = [k] (double q)
        {
            BiquadCoeffs c;
            const double norm = 1.0 / (1.0 + k / q + k * k);
            c.a0 = k * k * norm;
            c.a1 = 2.0 * c.a0;
            c.a2 = c.a0;
            c.b1 = 2.0 * (k * k - 1.0) * norm;
            c.b2 = (1.0 - k / q + k * k) * norm;
            return c;
        };
        const auto ca = design (e1QA);
        const auto cb = design (e1QB);

        for (auto& c : ch)
        {
            // Scaled so the corner stays at about the same frequency: at 88.2 kHz the amount is
            // half of that at 44.1 kHz.
            c.e1.iirAmount = e1IirAmount / (fs / 44100.0);
            c.e1.biquadOn = on;
            c.e1.coeffA = ca;
            c.e1.coeffB = cb;
        }
    }

    // The lower half of the drive range fades in the first shaper, the upper half crossfades to
    // the second. Drive 0.3 gives density 0.6 and phattity 0; drive 0.75 gives density 1 and
    // phattity 0.5.
    double density = 2.0 * s.drive;
    const double phattity = std::max (density - 1.0, 0.0);
    density = std::min (density, 1.0);

    // Engine 2.
    const double hardness = s.hardness;
    const double sineScale = hardness < 1.0 ? 1.0 / (1.0 - hardness) : 1e21;
    const double sineLimit = (1.0 - 0.5 * hardness) * 3.14159265358979;
    double kc = 3.0 * 0.788 * s.personality;
    kc = kc > 1.0 ? kc : std::sqrt (kc);
    // Unity at a drive of one third, linear below it and squared above, meeting at 1 without a
    // jump. Full drive gives 9 before the division that offsets a stronger kernel.
    const double d3 = 3.0 * s.drive;
    const double inputGain = (d3 <= 1.0 ? d3 : d3 * d3) / (0.2 * kc + 1.0);

    for (auto& c : ch)
    {
        c.e1.threshold = e1Threshold;
        c.e1.density = density;
        c.e1.phattity = phattity;
        c.e1.nonLin = 5.0 - density;
        c.e1.outputGain = 1.0;

        c.e2.threshold = hardness;
        c.e2.sineScale = sineScale;
        c.e2.sineLimit = sineLimit;
        c.e2.kernelAmount = kc;
        c.e2.inputGain = inputGain;
        c.e2.outputGain = 1.0;
    }

    // Push is taken back at the output while sag remains as a level drop: push 6 and sag 2 give +4
    // dB in and -6 dB out, a net -2 dB around the nonlinear stages.
    if (s.push != gainPush || s.sag != gainSag)
    {
        gainPush = s.push;
        gainSag = s.sag;
        gainIn = std::pow (10.0, (s.push - s.sag) / 20.0);
        gainOut = std::pow (10.0, -s.push / 20.0);
    }

    if (s.depth > 0.0 && (s.seed != depthSeed || s.depth != depthAmount || fs != depthRate))
    {
        depthSeed = s.seed;
        depthAmount = s.depth;
        depthRate = fs;
        // The cap at 0.45 of the rate keeps the tangent clear of its pole at half the rate.
        const double fa = std::min (0.45 * fs, depthFrequency (s.seed, s.depth));
        const double t = std::tan (pi * fa / fs);
        depthJ = (t - 1.0) / (t + 1.0);
    }
}

// Filters, removes low frequencies, saturates, limits the slew and filters again. The steps share
// running state, so call it once per sample, in order.
double CharacterStage::engine1 (Engine1& e, double a) noexcept
{
    if (e.biquadOn)
    {
        auto& h = e.bqA;
        const auto& c = e.coeffA;
        a = runBiquad (a, h.x1, h.x2, h.y1, h.y2, c.a0, c.a1, c.a2, c.b1, c.b2);
    }

    // Equals |1 - a / nonLin|, which makes the highpass below depend on level and polarity: with
    // nonLin 5, an input of 1 gives 0.8 and -1 gives 1.2.
    const double ds = std::abs (2.0 - (a + e.nonLin) / e.nonLin);
    const double amount = e.iirAmount;
    if (e.flip)
    {
        e.iirA = e.iirA * (1.0 - amount * ds) + a * amount * ds;
        a -= e.iirA;
    }
    else
    {
        e.iirB = e.iirB * (1.0 - amount * ds) + a * amount * ds;
        a -= e.iirB;
    }
    // The two lowpass states take turns, so each one sees every second sample.
    e.flip = ! e.flip;

    const double dry = a;
    const double c = std::min (1.0, std::max (-1.0, a));
    // The factor is the square root of pi / 2, so a full-scale input puts pi / 2 into the sine,
    // its peak, and comes out at about 0.798. The zero test below avoids 0 / 0.
    const double c2 = c * 1.2533141373155;
    const double ac2 = std::abs (c2);
    const double dist = c2 == 0.0 ? 0.0 : std::sin (c2 * ac2) / ac2;

    a = dist;
    if (e.density < 1.0)
        a = dry * (1.0 - e.density) + dist * e.density;
    if (e.phattity > 0.0)
        a = a * (1.0 - e.phattity) + std::sin (c * 1.57079633) * e.phattity;

    // Compares the new step with a trend weighted from the last three stored values. It must be
    // computed before the history shifts; afterwards lastB holds the previous value that the
    // limits below are measured from.
    const double clamp = (a - e.lastA) + (e.lastB - e.lastC) * goldenSmall - (e.lastA - e.lastB) * goldenLarge;
    e.lastC = e.lastB;
    e.lastB = e.lastA;
    e.lastA = a;
    if (clamp > e.threshold)
        a = e.lastB + e.threshold;
    if (-clamp > e.threshold)
        a = e.lastB - e.threshold;
    // Stores a blend of the unlimited and the limited value. From silence, an input of 0.8 is
    // limited to 0.3336, and about 0.512 is remembered.
    e.lastA = e.lastA * goldenSmall + a * goldenLarge;

    if (e.outputGain < 1.0)
        a *= e.outputGain;

    if (e.biquadOn)
    {
        auto& h = e.bqB;
        const auto& cf = e.coeffB;
        a = runBiquad (a, h.x1, h.x2, h.y1, h.y2, cf.a0, cf.a1, cf.a2, cf.b1, cf.b2);
    }
    return a;
}

// Gain, soft clipping, a level-dependent convolution over past samples, then a slightly varying
// one-pole smoothing.
double CharacterStage::engine2 (Engine2& e, double a) noexcept
{
    a *= e.inputGain;

    const double aa = std::abs (a);
    if (aa > e.threshold)
    {
        // With threshold 0.5 the scale is 2, so an input of 0.8 becomes 0.5 + sin(0.6) / 2, about
        // 0.782. The limit stops the sine from swinging on for very large inputs.
        const double v = e.threshold + std::sin (std::min (e.sineLimit, (aa - e.threshold) * e.sineScale)) / e.sineScale;
        a = a < 0.0 ? -v : v;
    }

    if (e.kernelAmount > 0.0)
    {
        // Shifting the history by one means moving the ring's start back; h[0] is then written
        // at both copies so hist[pos + k] is h[k] for k = 0..33.
        constexpr int len = kernelTaps + 1;
        e.pos = e.pos == 0 ? len - 1 : e.pos - 1;
        // The amount is applied on the way into the history, so a changed setting affects new
        // samples while older ones keep their former scaling.
        const double h0 = e.kernelAmount * a;
        e.hist[e.pos] = h0;
        e.hist[e.pos + len] = h0;

        const double* h = e.hist + e.pos + 1;
        double sum = 0.0;
        for (int k = 0; k < kernelTaps; ++k)
            sum += (kernel[k].c + kernel[k].d * std::abs (h[k])) * h[k];
        a = a + sum;
    }

    // At most 3.4 % of the previous output is mixed in, a share that changes with each sample.
    const double m = e.random / 4294967295.0 * 0.034;
    a = (m * e.lp + (1.0 - m) * a) * e.outputGain;
    e.lp = a;
    toleranceRng (e.random);
    return a;
}

void CharacterStage::process (float* const* channels, int numChannels, int numSamples,
                              const CharacterSettings& s) noexcept
{
    if (s.engine != cachedEngine)
    {
        resetEngines();
        cachedEngine = s.engine;
    }

    // With no engine and neutral settings the buffer stays untouched. This comes after the engine
    // check, so switching to engine 0 and back still starts from cleared engines.
    if (s.engine == 0 && s.bloom <= 0.0 && s.depth <= 0.0 && s.push == 0.0 && s.sag <= 0.0)
        return;

    setupBlock (s);

    // Channels beyond maxChannels have no state here and pass through unprocessed.
    const int n = std::min (numChannels, maxChannels);
    const double in = gainIn, out = gainOut;
    const double beta1 = 1.0 - bloomBeta;
    const double bloom3 = 3.0 * s.bloom;
    const bool bloomOn = s.bloom > 0.0;
    const bool depthOn = s.depth > 0.0;
    const double J = depthJ;

    for (int c = 0; c < n; ++c)
    {
        float* x = channels[c];
        auto& st = ch[c];

        // One loop per engine keeps the engine choice out of the sample loop.
        auto run = [&] (auto engineStep)
        {
            double env = st.bloomEnv, x1 = st.depthX1, y1 = st.depthY1;
            for (int i = 0; i < numSamples; ++i)
            {
                double a = engineStep ((double) x[i] * in);

                if (bloomOn)
                {
                    // Follows the mean square of the engine output with a time constant of 0.35 s.
                    env += (a * a - env) * beta1;
                    // Louder passages saturate sooner: bloom 0.5 at an RMS of 0.25 gives g = 1.75
                    // and a ceiling of 1 / 1.75, about 0.571. Dividing by g afterwards keeps quiet
                    // signals near unity gain, and g is never below 1 here.
                    const double g = std::min (1.5, 2.0 * std::sqrt (env)) * bloom3 + 1.0;
                    a = std::tanh (a * g) / g;
                }

                if (depthOn)
                {
                    // An allpass: it turns phase and leaves the magnitude alone. At a quarter of
                    // the sample rate J is 0 and this is a plain one-sample delay.
                    const double y = J * a + x1 - J * y1;
                    x1 = a;
                    y1 = y;
                    a = y;
                }

                x[i] = (float) (a * out);
            }
            st.bloomEnv = env;
            st.depthX1 = x1;
            st.depthY1 = y1;
        };

        if (s.engine == 1)
            run ([&st] (double a) { return engine1 (st.e1, a); });
        else if (s.engine == 2)
            run ([&st] (double a) { return engine2 (st.e2, a); });
        else
            run ([] (double a) { return a; });
    }
}

} // namespace trc
