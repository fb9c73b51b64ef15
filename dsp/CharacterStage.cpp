#include "dsp/CharacterStage.h"
#include "dsp/Finite.h"
#include "dsp/TargetClones.h"
#include "dsp/Tolerances.h"

#include <cstring>
#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

namespace trc
{

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double ln20000 = 9.903487552536127;
    constexpr double tinyBiquad = 1.18e-37;

    // Engine 1 ("Channel9 Tarn") console constants.
    constexpr double e1IirAmount = 0.005832;
    constexpr double e1Threshold = 0.33362176;
    constexpr double e1Cutoff = 28811.0;
    constexpr double e1QA = 1.618033988749895;
    constexpr double e1QB = 0.6180339887498949;
    constexpr double goldenSmall = 0.381966011250105;
    constexpr double goldenLarge = 0.6180339887498949;

    // Engine 2 ("Tarnrland") kernel as c and d per tap, signs folded in:
    // a row marked + adds (c - d|h|) h, a row marked - subtracts (c + d|h|) h; both are
    // (C + D|h|) h with C = +-c and D = -d, which is exact under negation.
    struct Tap { double c, d; };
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

    // The lane helpers are always inlined: the AVX2 build of a pass must not call a plain
    // build of a helper, which passes four-lane vectors differently.
   #if defined (__GNUC__)
    #define KQ_LANES_INLINE inline __attribute__ ((always_inline))
   #else
    #define KQ_LANES_INLINE inline
   #endif

    // sin and tanh of the per-sample passes, written without library calls so that two
    // consecutive samples share the lanes of one vector. Both stay within a few units in the
    // last place of the library functions, far below what reaches the float output, and the
    // scalar and vector forms do the same operations, so a sample's result does not depend on
    // where in the block it falls.
    typedef double V2 __attribute__ ((vector_size (16)));
    typedef std::int64_t I2 __attribute__ ((vector_size (16)));

    KQ_LANES_INLINE V2 load2 (const double* p) noexcept { V2 v; std::memcpy (&v, p, sizeof (v)); return v; }
    KQ_LANES_INLINE void store2 (double* p, V2 v) noexcept { std::memcpy (p, &v, sizeof (v)); }

    KQ_LANES_INLINE double absOf (double x) noexcept { return std::abs (x); }
    KQ_LANES_INLINE V2 absOf (V2 x) noexcept { return (V2) ((I2) x & 0x7fffffffffffffffLL); }

    /** std::min (a, b): b only where b < a. */
    KQ_LANES_INLINE double minOf (double a, double b) noexcept { return b < a ? b : a; }
    KQ_LANES_INLINE V2 minOf (V2 a, V2 b) noexcept { return b < a ? b : a; }
    KQ_LANES_INLINE double maxOf (double a, double b) noexcept { return a < b ? b : a; }
    KQ_LANES_INLINE V2 maxOf (V2 a, V2 b) noexcept { return a < b ? b : a; }

    /** |x| with the sign of s. */
    KQ_LANES_INLINE double copySign (double x, double s) noexcept { return std::copysign (x, s); }
    KQ_LANES_INLINE V2 copySign (V2 x, V2 s) noexcept
    {
        return (V2) (((I2) x & 0x7fffffffffffffffLL) | ((I2) s & (std::int64_t) 0x8000000000000000ULL));
    }

    KQ_LANES_INLINE double select (bool c, double a, double b) noexcept { return c ? a : b; }
    KQ_LANES_INLINE V2 select (I2 c, V2 a, V2 b) noexcept { return c ? a : b; }

    KQ_LANES_INLINE double sqrtOf (double x) noexcept { return std::sqrt (x); }
   #if defined (__SSE2__)
    // Both lanes in one instruction; square roots are correctly rounded either way.
    KQ_LANES_INLINE V2 sqrtOf (V2 x) noexcept { return (V2) _mm_sqrt_pd ((__m128d) x); }
   #else
    KQ_LANES_INLINE V2 sqrtOf (V2 x) noexcept { return V2 { std::sqrt (x[0]), std::sqrt (x[1]) }; }
   #endif

    // 2^n for the integer n held in the low bits of k = n + 1.5 * 2^52.
    KQ_LANES_INLINE double scaleOf (double k) noexcept
    {
        std::int64_t bits;
        std::memcpy (&bits, &k, sizeof (bits));
        const std::int64_t n = (std::int32_t) bits;
        const std::int64_t scaleBits = (n + 1023) << 52;
        double scale;
        std::memcpy (&scale, &scaleBits, sizeof (scale));
        return scale;
    }

    KQ_LANES_INLINE V2 scaleOf (V2 k) noexcept
    {
        const I2 n = ((I2) k << 32) >> 32;
        return (V2) ((n + 1023) << 52);
    }

    // Four consecutive samples in the lanes of one vector, for the per-sample passes built
    // for AVX2 as well (see KQ_TARGET_CLONES). The same operations as above, lane by lane.
    typedef double V4 __attribute__ ((vector_size (32)));
    typedef std::int64_t I4 __attribute__ ((vector_size (32)));

    KQ_LANES_INLINE V4 load4 (const double* p) noexcept { V4 v; std::memcpy (&v, p, sizeof (v)); return v; }
    KQ_LANES_INLINE void store4 (double* p, V4 v) noexcept { std::memcpy (p, &v, sizeof (v)); }

    KQ_LANES_INLINE V4 absOf (V4 x) noexcept { return (V4) ((I4) x & 0x7fffffffffffffffLL); }
    KQ_LANES_INLINE V4 minOf (V4 a, V4 b) noexcept { return b < a ? b : a; }
    KQ_LANES_INLINE V4 maxOf (V4 a, V4 b) noexcept { return a < b ? b : a; }
    KQ_LANES_INLINE V4 copySign (V4 x, V4 s) noexcept
    {
        return (V4) (((I4) x & 0x7fffffffffffffffLL) | ((I4) s & (std::int64_t) 0x8000000000000000ULL));
    }
    KQ_LANES_INLINE V4 select (I4 c, V4 a, V4 b) noexcept { return c ? a : b; }
    KQ_LANES_INLINE V4 sqrtOf (V4 x) noexcept
    {
        const V2 lo = sqrtOf (V2 { x[0], x[1] }), hi = sqrtOf (V2 { x[2], x[3] });
        return V4 { lo[0], lo[1], hi[0], hi[1] };
    }

    // Only the low 12 bits of n + 1023 reach the exponent field, and the low bits of k are
    // those of n, so no sign extension is needed (AVX2 has no 64-bit arithmetic shift).
    KQ_LANES_INLINE V4 scaleOf (V4 k) noexcept { return (V4) (((I4) k + 1023) << 52); }

    // The series below are evaluated as two interleaved Horner chains (even and odd powers)
    // so that the dependency chains are half as long.

    /** sin x for |x| <= 2 (the saturators never pass 1.5708): its Taylor series to x^23,
        whose remainder is below 1e-17 there. */
    template <typename T>
    KQ_LANES_INLINE T sinSmall (T x) noexcept
    {
        const T x2 = x * x, x4 = x2 * x2;
        // q (x2) = -1/3! + x2/5! - x2^2/7! + ... - x2^10/23!, split into even and odd powers of x2.
        T e = x4 * (-1.0 / 25852016738884976640000.0) - 1.0 / 121645100408832000.0; // -1/23!, -1/19!
        e = e * x4 - 1.0 / 1307674368000.0;     // -1/15!
        e = e * x4 - 1.0 / 39916800.0;          // -1/11!
        e = e * x4 - 1.0 / 5040.0;              // -1/7!
        e = e * x4 - 1.0 / 6.0;                 // -1/3!
        T o = x4 * (1.0 / 51090942171709440000.0) + 1.0 / 355687428096000.0; // 1/21!, 1/17!
        o = o * x4 + 1.0 / 6227020800.0;        // 1/13!
        o = o * x4 + 1.0 / 362880.0;            // 1/9!
        o = o * x4 + 1.0 / 120.0;               // 1/5!
        const T q = e + x2 * o;
        return x + (x * x2) * q;
    }

    /** e^x - 1 for -45 <= x <= 0: x = n ln 2 + r with |r| <= ln 2 / 2, e^r - 1 by its series
        to r^13, then 2^n (e^r - 1) + (2^n - 1), which keeps full precision near 0. */
    template <typename T>
    KQ_LANES_INLINE T expm1Negative (T x) noexcept
    {
        constexpr double invLn2 = 1.4426950408889634;
        constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
        constexpr double shifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

        const T k = x * invLn2 + shifter;
        const T n = k - shifter;
        const T r = (x - n * ln2Hi) - n * ln2Lo;
        const T r2 = r * r;

        // e^r - 1 = r + r^2 P (r), P (r) = 1/2! + r/3! + ... + r^11/13!.
        T e = r2 * (1.0 / 479001600.0) + 1.0 / 3628800.0;   // 1/12!, 1/10!
        e = e * r2 + 1.0 / 40320.0;                         // 1/8!
        e = e * r2 + 1.0 / 720.0;                           // 1/6!
        e = e * r2 + 1.0 / 24.0;                            // 1/4!
        e = e * r2 + 0.5;                                   // 1/2!
        T o = r2 * (1.0 / 6227020800.0) + 1.0 / 39916800.0; // 1/13!, 1/11!
        o = o * r2 + 1.0 / 362880.0;                        // 1/9!
        o = o * r2 + 1.0 / 5040.0;                          // 1/7!
        o = o * r2 + 1.0 / 120.0;                           // 1/5!
        o = o * r2 + 1.0 / 6.0;                             // 1/3!
        const T em1 = r + r2 * (e + r * o);

        const T scale = scaleOf (k);
        return scale * em1 + (scale - 1.0);
    }

    /** tanh (y) / g for g > 0, the bloom's saturation: with m = e^-2|y| - 1,
        tanh |y| = -m / (2 + m); 1 past |y| = 22. */
    template <typename T>
    KQ_LANES_INLINE T tanhOver (T y, T g) noexcept
    {
        const T ay = minOf (absOf (y), T {} + 22.0);
        const T m = expm1Negative (ay * -2.0);
        return copySign (m / ((m + 2.0) * g), y);
    }

    /** Bloom's gain and saturation for one sample (or two in lanes), given its envelope. */
    template <typename T>
    KQ_LANES_INLINE T bloomOf (T a, T env, double bloom3) noexcept
    {
        const T g = minOf (T {} + 1.5, sqrtOf (env) * 2.0) * bloom3 + 1.0;
        return tanhOver (a * g, g);
    }

    /** Engine 1's saturator for one sample (or two in lanes). */
    template <typename T>
    KQ_LANES_INLINE T saturate (T dry, double density, double phattity) noexcept
    {
        const T c = minOf (T {} + 1.0, maxOf (T {} - 1.0, dry));
        const T c2 = c * 1.2533141373155;
        const T ac2 = absOf (c2);
        const T dist = select (c2 == 0.0, T {}, sinSmall (c2 * ac2) / ac2);

        T v = dist;
        if (density < 1.0)
            v = dry * (1.0 - density) + dist * density;
        if (phattity > 0.0)
            v = v * (1.0 - phattity) + sinSmall (c * 1.57079633) * phattity;
        return v;
    }

    // The per-sample passes are built twice, plain and for AVX2 (four samples a vector), and
    // the processor's is picked at load time. Products and sums stay separately rounded in
    // both (the file is built without contraction), so the two give the same bits.

    KQ_TARGET_CLONES void bloomPass (double* x, const double* env, int n, double bloom3) noexcept
    {
        int i = 0;
        for (; i + 3 < n; i += 4)
            store4 (x + i, bloomOf (load4 (x + i), load4 (env + i), bloom3));
        for (; i + 1 < n; i += 2)
            store2 (x + i, bloomOf (load2 (x + i), load2 (env + i), bloom3));
        if (i < n)
            x[i] = bloomOf (x[i], env[i], bloom3);
    }

    KQ_TARGET_CLONES void saturatePass (double* x, int n, double density, double phattity) noexcept
    {
        int i = 0;
        for (; i + 3 < n; i += 4)
            store4 (x + i, saturate (load4 (x + i), density, phattity));
        for (; i + 1 < n; i += 2)
            store2 (x + i, saturate (load2 (x + i), density, phattity));
        if (i < n)
            x[i] = saturate (x[i], density, phattity);
    }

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

// A sample that is not finite stays in a recursion for good: each part whose state it
// reached starts again from rest, the others carry on. Only the parts that ran in the block
// are checked. Engine 2's random state is an integer and cannot go bad; its kernel history
// would age out, but not before the next block.
void CharacterStage::recoverStates (int numChannels, const CharacterSettings& settings) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto& s = ch[c];
        auto& e1 = s.e1;

        if (settings.engine == 1
            && ! allFinite (e1.iirA, e1.iirB, e1.lastA, e1.lastB, e1.lastC,
                            e1.bqA.x1, e1.bqA.x2, e1.bqA.y1, e1.bqA.y2,
                            e1.bqB.x1, e1.bqB.x2, e1.bqB.y1, e1.bqB.y2))
        {
            e1.iirA = e1.iirB = e1.lastA = e1.lastB = e1.lastC = 0.0;
            e1.flip = false;
            e1.bqA = e1.bqB = BiquadState {};
        }

        if (settings.engine == 2 && ! (allFiniteIn (s.e2.hist, kernelTaps) && allFinite (s.e2.lp)))
        {
            std::fill (s.e2.hist, s.e2.hist + kernelTaps, 0.0);
            s.e2.lp = 0.0;
        }

        if (settings.bloom > 0.0 && ! allFinite (s.bloomEnv))
            s.bloomEnv = 0.0;

        if (settings.depth > 0.0 && ! allFinite (s.depthX1, s.depthY1))
            s.depthX1 = s.depthY1 = 0.0;
    }
}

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
            c.e1.iirAmount = e1IirAmount / (fs / 44100.0);
            c.e1.biquadOn = on;
            c.e1.coeffA = ca;
            c.e1.coeffB = cb;
        }
    }

    double density = 2.0 * s.drive;
    const double phattity = std::max (density - 1.0, 0.0);
    density = std::min (density, 1.0);

    // Engine 2.
    const double hardness = s.hardness;
    const double sineScale = hardness < 1.0 ? 1.0 / (1.0 - hardness) : 1e21;
    const double sineLimit = (1.0 - 0.5 * hardness) * 3.14159265358979;
    double kc = 3.0 * 0.788 * s.personality;
    kc = kc > 1.0 ? kc : std::sqrt (kc);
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
        const double fa = std::min (0.45 * fs, depthFrequency (s.seed, s.depth));
        const double t = std::tan (pi * fa / fs);
        depthJ = (t - 1.0) / (t + 1.0);
    }
}

template <int numCh>
void CharacterStage::engine1 (Chunk* a, int n) noexcept
{
    // Pass 1, recursive: input biquad and the alternating one-pole high-pass. The states
    // are held in locals over the loop so that the two channels' chains stay in registers.
    {
        BiquadState bq[(std::size_t) numCh];
        double iirA[(std::size_t) numCh], iirB[(std::size_t) numCh];
        bool flip[(std::size_t) numCh];
        for (int c = 0; c < numCh; ++c)
        {
            bq[c] = ch[c].e1.bqA;
            iirA[c] = ch[c].e1.iirA;
            iirB[c] = ch[c].e1.iirB;
            flip[c] = ch[c].e1.flip;
        }

        const auto& e0 = ch[0].e1; // per-block values are the same for both channels
        const auto cf = e0.coeffA;
        const bool biquadOn = e0.biquadOn;
        const double amount = e0.iirAmount, nonLin = e0.nonLin;

        for (int i = 0; i < n; ++i)
            for (int c = 0; c < numCh; ++c)
            {
                double v = a[c][i];
                if (biquadOn)
                    v = runBiquad (v, bq[c].x1, bq[c].x2, bq[c].y1, bq[c].y2, cf.a0, cf.a1, cf.a2, cf.b1, cf.b2);

                const double ds = std::abs (2.0 - (v + nonLin) / nonLin);
                if (flip[c])
                {
                    iirA[c] = iirA[c] * (1.0 - amount * ds) + v * amount * ds;
                    v -= iirA[c];
                }
                else
                {
                    iirB[c] = iirB[c] * (1.0 - amount * ds) + v * amount * ds;
                    v -= iirB[c];
                }
                flip[c] = ! flip[c];
                a[c][i] = v;
            }

        for (int c = 0; c < numCh; ++c)
        {
            ch[c].e1.bqA = bq[c];
            ch[c].e1.iirA = iirA[c];
            ch[c].e1.iirB = iirB[c];
            ch[c].e1.flip = flip[c];
        }
    }

    // Pass 2, per sample only: the saturator, several samples at a time.
    for (int c = 0; c < numCh; ++c)
    {
        const double density = ch[c].e1.density, phattity = ch[c].e1.phattity;
        saturatePass (a[c], n, density, phattity);
    }

    // Pass 3, recursive: slew limiter, output gain and output biquad.
    {
        BiquadState bq[(std::size_t) numCh];
        double lastA[(std::size_t) numCh], lastB[(std::size_t) numCh], lastC[(std::size_t) numCh];
        for (int c = 0; c < numCh; ++c)
        {
            bq[c] = ch[c].e1.bqB;
            lastA[c] = ch[c].e1.lastA;
            lastB[c] = ch[c].e1.lastB;
            lastC[c] = ch[c].e1.lastC;
        }

        const auto& e0 = ch[0].e1;
        const auto cf = e0.coeffB;
        const bool biquadOn = e0.biquadOn;
        const double threshold = e0.threshold, outputGain = e0.outputGain;

        for (int i = 0; i < n; ++i)
            for (int c = 0; c < numCh; ++c)
            {
                double v = a[c][i];
                const double clamp = (v - lastA[c]) + (lastB[c] - lastC[c]) * goldenSmall - (lastA[c] - lastB[c]) * goldenLarge;
                lastC[c] = lastB[c];
                lastB[c] = lastA[c];
                lastA[c] = v;
                if (clamp > threshold)
                    v = lastB[c] + threshold;
                if (-clamp > threshold)
                    v = lastB[c] - threshold;
                lastA[c] = lastA[c] * goldenSmall + v * goldenLarge;

                if (outputGain < 1.0)
                    v *= outputGain;

                if (biquadOn)
                    v = runBiquad (v, bq[c].x1, bq[c].x2, bq[c].y1, bq[c].y2, cf.a0, cf.a1, cf.a2, cf.b1, cf.b2);
                a[c][i] = v;
            }

        for (int c = 0; c < numCh; ++c)
        {
            ch[c].e1.bqB = bq[c];
            ch[c].e1.lastA = lastA[c];
            ch[c].e1.lastB = lastB[c];
            ch[c].e1.lastC = lastC[c];
        }
    }
}

template <int numCh>
void CharacterStage::engine2 (Chunk* a, int n) noexcept
{
    for (int c = 0; c < numCh; ++c)
    {
        auto& e = ch[c].e2;
        double* x = a[c];

        // Pass 1, per sample only: input gain and the sine clipper.
        const double threshold = e.threshold, sineScale = e.sineScale, sineLimit = e.sineLimit;
        for (int i = 0; i < n; ++i)
        {
            double v = x[i] * e.inputGain;
            const double av = std::abs (v);
            if (av > threshold)
            {
                const double y = threshold + std::sin (std::min (sineLimit, (av - threshold) * sineScale)) / sineScale;
                v = v < 0.0 ? -y : y;
            }
            x[i] = v;
        }

        // Pass 2: the kernel. A sample's product enters the sum from the next sample on, so
        // the sums depend on earlier samples only and run side by side, each in tap order.
        if (e.kernelAmount > 0.0)
        {
            double h[kernelTaps + chunkSize];
            std::copy (e.hist, e.hist + kernelTaps, h);
            for (int i = 0; i < n; ++i)
                h[kernelTaps + i] = e.kernelAmount * x[i];

            double sum[chunkSize] {};
            for (int k = 0; k < kernelTaps; ++k)
            {
                const double kc = kernel[k].c, kd = kernel[k].d;
                const double* src = h + kernelTaps - 1 - k; // h[k + 1] of sample i is src[i]
                for (int i = 0; i < n; ++i)
                    sum[i] += (kc + kd * std::abs (src[i])) * src[i];
            }

            for (int i = 0; i < n; ++i)
                x[i] = x[i] + sum[i];
            std::copy (h + n, h + n + kernelTaps, e.hist);
        }
    }

    // Pass 3, recursive: the randomised one-pole smoothing.
    double lp[(std::size_t) numCh];
    std::uint32_t random[(std::size_t) numCh];
    for (int c = 0; c < numCh; ++c)
    {
        lp[c] = ch[c].e2.lp;
        random[c] = ch[c].e2.random;
    }
    const double outputGain = ch[0].e2.outputGain;

    for (int i = 0; i < n; ++i)
        for (int c = 0; c < numCh; ++c)
        {
            const double m = random[c] / 4294967295.0 * 0.034;
            lp[c] = (m * lp[c] + (1.0 - m) * a[c][i]) * outputGain;
            a[c][i] = lp[c];
            toleranceRng (random[c]);
        }

    for (int c = 0; c < numCh; ++c)
    {
        ch[c].e2.lp = lp[c];
        ch[c].e2.random = random[c];
    }
}

template <int numCh>
void CharacterStage::bloomAndDepth (Chunk* a, int n, double bloom, double depth) noexcept
{
    if (bloom > 0.0)
    {
        // The envelope is recursive; the gain and tanh that follow it are per sample.
        double env[(std::size_t) numCh][(std::size_t) chunkSize], e[(std::size_t) numCh];
        const double beta1 = 1.0 - bloomBeta, bloom3 = 3.0 * bloom;
        for (int c = 0; c < numCh; ++c)
            e[c] = ch[c].bloomEnv;
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < numCh; ++c)
            {
                e[c] += (a[c][i] * a[c][i] - e[c]) * beta1;
                env[c][i] = e[c];
            }
        for (int c = 0; c < numCh; ++c)
            ch[c].bloomEnv = e[c];

        for (int c = 0; c < numCh; ++c)
            bloomPass (a[c], env[c], n, bloom3);
    }

    if (depth > 0.0)
    {
        const double J = depthJ;
        double x1[(std::size_t) numCh], y1[(std::size_t) numCh];
        for (int c = 0; c < numCh; ++c)
        {
            x1[c] = ch[c].depthX1;
            y1[c] = ch[c].depthY1;
        }
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < numCh; ++c)
            {
                const double y = J * a[c][i] + x1[c] - J * y1[c];
                x1[c] = a[c][i];
                y1[c] = y;
                a[c][i] = y;
            }
        for (int c = 0; c < numCh; ++c)
        {
            ch[c].depthX1 = x1[c];
            ch[c].depthY1 = y1[c];
        }
    }
}

template <int numCh>
void CharacterStage::processChunks (float* const* channels, int numSamples, const CharacterSettings& s) noexcept
{
    const double in = gainIn, out = gainOut;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = std::min (chunkSize, numSamples - start);

        Chunk a[(std::size_t) numCh];
        for (int c = 0; c < numCh; ++c)
            for (int i = 0; i < n; ++i)
                a[c][i] = (double) channels[c][start + i] * in;

        if (s.engine == 1)
            engine1<numCh> (a, n);
        else if (s.engine == 2)
            engine2<numCh> (a, n);

        bloomAndDepth<numCh> (a, n, s.bloom, s.depth);

        for (int c = 0; c < numCh; ++c)
            for (int i = 0; i < n; ++i)
                channels[c][start + i] = (float) (a[c][i] * out);
    }
}

void CharacterStage::process (float* const* channels, int numChannels, int numSamples,
                              const CharacterSettings& s) noexcept
{
    if (s.engine != cachedEngine)
    {
        resetEngines();
        cachedEngine = s.engine;
    }

    if (! changesBlock (s))
        return;

    setupBlock (s);

    if (numChannels >= 2)
        processChunks<2> (channels, numSamples, s);
    else if (numChannels == 1)
        processChunks<1> (channels, numSamples, s);

    recoverStates (std::min (numChannels, maxChannels), s);
}

} // namespace trc
