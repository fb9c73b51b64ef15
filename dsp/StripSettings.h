#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include "dsp/Tolerances.h"

namespace trc
{

/** The equaliser part of a strip's settings, in knob positions. Bands are LF, LMF, HMF, HF. */
struct EqSettings
{
    bool on = true;                                  ///< "eq_on"
    bool toSideChain = false;                        ///< "eq_dyn"
    double freq[4] { 0.4, 0.4, 0.4, 0.4 };           ///< "lf", "m1f", "m2f", "hf" (0..1)
    double gain[4] { 0.5, 0.5, 0.5, 0.5 };           ///< "lg", "m1g", "m2g", "hg" (0..1)
    double q[2] { 0.5, 0.5 };                        ///< "m1q", "m2q" (LMF, HMF; 0..1)
    bool highQ[2] { false, false };                  ///< "l_hiq", "h_hiq" (LF, HF)
    bool shelf[2] { false, false };                  ///< "l_shelf", "h_shelf" (LF, HF)
    double capTol[4] { 1.0, 1.0, 1.0, 1.0 };         ///< capacitor tolerance per band
    double potTol[4] { 1.0, 1.0, 1.0, 1.0 };         ///< gain pot tolerance per band
};

/** One block's settings of a strip in engineering units and knob positions.
    The initial values are the defaults a caller gets for fields it does not fill. */
struct StripSettings
{
    double trim = 0.0;                  ///< dB, "trim"
    bool phase = false;                 ///< "phase"
    bool hpfOn = false;                 ///< "hpf_on"
    bool lpfOn = false;                 ///< "lpf_on"
    double hpf = 0.0;                   ///< position 0..1, "hpf"
    double lpf = 1.0;                   ///< position 0..1, "lpf"

    bool compOn = false;                ///< "c_on"
    double compThreshold = 10.0;        ///< dBu, "c_thr"
    double compRatio = 4.0;             ///< position 0..10, "c_rat"
    double compRelease = 4.0;           ///< position 0..10 (9.9 and above: auto), "c_rel"
    double compMakeup = 0.0;            ///< dB, "c_gain"
    bool compPull = false;              ///< "c_pull"
    bool compFast = false;              ///< "c_fast"

    bool gateOn = false;                ///< "g_on"
    double gateThreshold = -10.0;       ///< dBu, "g_thr"
    double gateRange = 30.0;            ///< dB, "g_range"
    double gateHysteresis = 4.0;        ///< dB, "g_hyst"
    double gateRelease = 3.0;           ///< position 0..9.9, "g_rel"
    bool gatePull = false;              ///< "g_pull"
    bool gateFast = false;              ///< "g_fast"
    bool gateExpand = false;            ///< "g_exp"
    bool gateInvert = false;            ///< "g_inv"
    bool gateKey = false;               ///< "g_key"

    bool link = true;                   ///< "link"
    EqSettings eq;

    double fader = 0.0;                 ///< dB, "fader"
    bool cut = false;                   ///< "cut"
    bool bypass = false;                ///< "bypass"
    int listenBand = -1;                ///< 0..3 listens to that band alone, -1 for none
    double hpfTol = 1.0;                ///< high-pass corner tolerance
    double lpfTol = 1.0;                ///< low-pass corner tolerance
};

/** Copies drawn tolerances into the record (the fader offset stays with the caller). */
void applyTolerances (StripSettings& settings, const Tolerances& tolerances) noexcept;

//==============================================================================
/** High-pass knob position (0..1) to its corner in Hz, 31.5 .. 315 Hz. */
double hpfHz (double position) noexcept;

/** Low-pass knob position (0..1) to its corner in Hz, 7.5 .. 18 kHz. */
double lpfHz (double position) noexcept;

/** The frequency-setting capacitor of an equaliser band (0 LF .. 3 HF) in farads. */
double bandCap (int band) noexcept;

/** Divider ratio of a band's frequency pot at a position (0..1); 1 at the top. */
double bandPotRatio (double position) noexcept;

/** Nominal centre (or shelf) frequency of a band in Hz, without tolerance. */
double bandHz (int band, double position) noexcept;

/** Bandwidth factor w = 1/Q of a band: from highQ for LF and HF, from the Q position for LMF and HMF. */
double bandWidth (int band, double qPosition, bool highQ) noexcept;

/** Boost and cut weights of the gain network at a gain position (0..1). */
void bandGainWeights (double position, double& boost, double& cut) noexcept;

/** A band's gain position (0..1) to its peak gain in dB through the gain network, nominal pot. */
double bandGainDb (double position) noexcept;

//==============================================================================
/** Slots of the strip's smoothed parameters, in the order the audio path keeps them. */
enum SmoothedParam
{
    smTrim, smHpf, smLpf, smCompMakeup,
    smLf, smLg, smM1f, smM1g, smM1q, smM2f, smM2g, smM2q, smHf, smHg,
    smFader,
    numSmoothedParams
};

/** Identifiers of the smoothed parameters, indexed by SmoothedParam. */
extern const char* const smoothedParamIds[numSmoothedParams];

/** The raw values of a strip's parameters, looked up once by identifier so that the audio
    thread reads them without string lookups. Parameters the tree lacks keep the record's defaults.
    The state must outlive this object. */
class StripParameters : private juce::AudioProcessorValueTreeState::Listener
{
public:
    /** Looks the parameters up in the state and listens to them. Message thread, before the
        state is used on another thread. */
    explicit StripParameters (juce::AudioProcessorValueTreeState& state);

    /** Stops listening. */
    ~StripParameters() override;

    /** Plain value of a smoothed parameter: the target of its smoothing slot. */
    float smoothedTarget (int slot) const noexcept;

    /** Fills every parameter field of the record from the plain values. When `smoothed` is given
        (numSmoothedParams values in SmoothedParam order) the smoothed fields take those instead.
        listenBand and the tolerances are left as they are. */
    void fill (StripSettings& settings, const float* smoothed = nullptr) const noexcept;

    /** The tolerances drawn from "ch_tol" and "ch_seed" (nominal when "ch_tol" is missing). */
    Tolerances tolerances() const noexcept;

    /** How far a reader has followed the parameters' changes. */
    struct Snapshot
    {
        std::uint32_t changes = 0;
        bool valid = false;
    };

    /** True when a parameter the record is filled from changed since the snapshot was taken
        (or it holds nothing yet), so that a caller can keep its record and what it derived
        from it while none moved; the snapshot is brought up to now. Any thread, lock-free. */
    bool changedSince (Snapshot& last) const noexcept;

private:
    enum Index
    {
        pTrim, pPhase, pHpfOn, pHpf, pLpfOn, pLpf,
        pCompOn, pCompThr, pCompPull, pCompRatio, pCompFast, pCompRelease, pCompGain, pLink,
        pGateOn, pGateThr, pGatePull, pGateRange, pGateHyst, pGateRelease, pGateExp, pGateFast, pGateInv, pGateKey,
        pEqOn, pEqDyn,
        pLf, pLg, pM1f, pM1g, pM2f, pM2g, pHf, pHg, pM1q, pM2q,
        pLHiq, pLShelf, pHHiq, pHShelf,
        pFader, pCut, pBypass, pTol, pSeed,
        numParams
    };

    // Counts the changes: the state tells its listeners on the thread that set the value, right
    // after the raw value moved (and only when it did), so a reader that finds the count
    // unchanged reads no value that moved since. One load per block instead of one per
    // parameter, each on a cache line of its own.
    void parameterChanged (const juce::String&, float) override { changes.fetch_add (1, std::memory_order_release); }

    juce::AudioProcessorValueTreeState& tree;
    std::atomic<std::uint32_t> changes { 0 };
    std::atomic<float>* raw[numParams] {};
    int smoothedIndex[numSmoothedParams] {};

    JUCE_DECLARE_NON_COPYABLE (StripParameters)
};

} // namespace trc
