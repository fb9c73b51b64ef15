#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace trc
{

/** One block's settings of the character stage, filled once per block by the owner
    (channel strip or mix bus). Units as noted; defaults are the strip's parameter defaults. */
struct CharacterSettings
{
    int engine = 0;              ///< 0 "Off (V3)", 1 "Channel9 Tarn", 2 "Tarnrland"
    double drive = 0.5;          ///< 0..1
    double personality = 0.3333; ///< 0..1 (engine 2 kernel amount)
    double hardness = 0.74;      ///< 0..1 (engine 2 clip threshold)
    double push = 0.0;           ///< dB into the engines, taken back afterwards
    double bloom = 0.0;          ///< programme-dependent saturation amount
    double depth = 0.0;          ///< seeded all-pass amount
    double sag = 0.0;            ///< dB of rail sag, not compensated
    double seed = 0.5;           ///< 0..1, picks the all-pass frequency
};

namespace detail
{
    // Limits of the op-amp soft clip: L = 10^(8/20) (+8 dB), the knee at K = 0.89 L.
    constexpr double opampL = 2.51188643150958;
    constexpr double opampK = 0.89 * opampL;
    constexpr double opampSpan = opampL - opampK;
}

/** Soft limiter of the strip's op-amp stages: transparent up to K = 0.89 L (L = 10^(8/20)),
    then a parabolic shoulder that leaves with slope 1 at K and reaches L at |x| = 2L - K. */
inline double opampClip (double x) noexcept
{
    const double ax = std::abs (x);
    if (ax <= detail::opampK)
        return x;

    const double w = std::min (1.0, (ax - detail::opampK) / (2.0 * detail::opampSpan));
    const double y = std::min (detail::opampL, detail::opampK + detail::opampSpan * (2.0 * w - w * w));
    return x < 0.0 ? -y : y;
}

/** The console colour of a strip or the mix bus: one of two saturation engines, bloom,
    a seeded all-pass (depth), a compensated push and the uncompensated rail sag.
    Works in place at the base sample rate on up to two channels. Real-time safe. */
class CharacterStage
{
public:
    CharacterStage() noexcept;

    /** Takes the base sample rate, clears every state and forces an engine reset on the next block. */
    void prepare (double sampleRate) noexcept;

    /** Clears every state (engines, bloom, depth) and sets the cached engine to -1. */
    void reset() noexcept;

    /** False when settings leave every block bit-identical (engine 0, no bloom, depth, push or
        sag), so that process returns at once. */
    static bool changesBlock (const CharacterSettings& s) noexcept
    {
        return ! (s.engine == 0 && s.bloom <= 0.0 && s.depth <= 0.0 && s.push == 0.0 && s.sag <= 0.0);
    }

    /** Processes numChannels (1 or 2) channels of numSamples samples in place. */
    void process (float* const* channels, int numChannels, int numSamples,
                  const CharacterSettings& settings) noexcept;

    /** The base sample rate this stage runs at. */
    double getSampleRate() const noexcept { return sampleRate; }

    /** The engine whose state is current (-1 until the first block after reset). */
    int getCachedEngine() const noexcept { return cachedEngine; }

    /** The depth all-pass frequency in Hz for a seed and depth (before the 0.45 fs limit). */
    static double depthFrequency (double seed, double depth) noexcept;

    static constexpr int maxChannels = 2;
    static constexpr int kernelTaps = 33;

private:
    struct BiquadCoeffs { double a0 = 0, a1 = 0, a2 = 0, b1 = 0, b2 = 0; };
    struct BiquadState  { double x1 = 0, x2 = 0, y1 = 0, y2 = 0; };

    struct Engine1
    {
        double iirA = 0, iirB = 0;
        bool flip = false;
        double lastA = 0, lastB = 0, lastC = 0;
        BiquadState bqA, bqB;

        double iirAmount = 0, threshold = 0, density = 0, phattity = 0, nonLin = 5, outputGain = 1;
        bool biquadOn = false;
        BiquadCoeffs coeffA, coeffB;
    };

    struct Engine2
    {
        double hist[kernelTaps] {};  // the kernel's last 33 products, oldest first
        double lp = 0;
        std::uint32_t random = 17;

        double threshold = 0.74, sineScale = 1, sineLimit = 0, kernelAmount = 0, inputGain = 1, outputGain = 1;
    };

    struct ChannelState
    {
        Engine1 e1;
        Engine2 e2;
        double bloomEnv = 0;
        double depthX1 = 0, depthY1 = 0;
    };

    void resetEngines() noexcept;
    void recoverStates (int numChannels, const CharacterSettings& s) noexcept;
    void setupBlock (const CharacterSettings& s) noexcept;

    // The sample loops run in short chunks, split into passes: the recursive parts run both
    // channels side by side, and the stateless transcendental parts run two samples at a
    // time, so independent work overlaps instead of waiting on one long dependency chain.
    static constexpr int chunkSize = 64;
    using Chunk = double[chunkSize];

    template <int numCh> void processChunks (float* const* channels, int numSamples, const CharacterSettings& s) noexcept;
    template <int numCh> void engine1 (Chunk* a, int n) noexcept;
    template <int numCh> void engine2 (Chunk* a, int n) noexcept;
    template <int numCh> void bloomAndDepth (Chunk* a, int n, double bloom, double depth) noexcept;

    ChannelState ch[maxChannels];
    double sampleRate = 48000.0;
    int cachedEngine = -1;

    // Per-block values shared by both channels, cached on their exact inputs.
    double cachedRate = -1.0;
    double bloomBeta = 0.0;
    double depthSeed = -1.0, depthAmount = -1.0, depthRate = -1.0, depthJ = 0.0;
    double gainPush = 0.0, gainSag = 0.0, gainIn = 1.0, gainOut = 1.0;
};

} // namespace trc
