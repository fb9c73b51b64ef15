#pragma once
#include "dsp/Finite.h"
#include "dsp/StripSettings.h"

namespace trc
{

/** One second-order section in transposed direct form II, double precision.
    A new section passes its input unchanged. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    /** Runs one sample through the section. */
    inline double process (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    /** Clears the two states. */
    void reset() noexcept { s1 = s2 = 0.0; }

    /** Clears the states if a sample that was not finite reached them; once per block. */
    void recover() noexcept
    {
        if (! allFinite (s1, s2))
            reset();
    }

    /** Back to a pass-through section with cleared states. */
    void setIdentity() noexcept;

    /** True when the coefficients pass the input through exactly (numerator equals denominator). */
    bool isIdentity() const noexcept { return b0 == 1.0 && b1 == a1 && b2 == a2; }

    /** Sets the coefficients from the analogue prototype
        (alpha2 s^2 + alpha1 s + alpha0) / (beta2 s^2 + beta1 s + beta0) by the bilinear transform
        prewarped at omega (rad/s); the prewarp frequency is held below 0.9 pi fs. States are kept. */
    void setAnalog (double alpha2, double alpha1, double alpha0,
                    double beta2, double beta1, double beta0,
                    double omega, double sampleRate) noexcept;
};

//==============================================================================
/** The four-band equaliser of one channel (LF, LMF, HMF, HF in series). */
struct Equaliser
{
    Biquad band[4];
    double sampleRate = 96000.0;

    /** Inputs each band was last computed from; NaN when invalid. */
    struct BandCache
    {
        double freq, gain, q, capTol, potTol;
        bool highQ, shelf;
    };
    BandCache cache[4];

    /** Whether a band changes the response (boost and cut weights differ). */
    bool active[4] { false, false, false, false };

    Equaliser() noexcept { invalidate(); }

    /** Takes a new (oversampled) rate: clears every state and invalidates every cache. */
    void setSampleRate (double newRate) noexcept;

    /** Clears the band states. */
    void reset() noexcept;

    /** Clears the states of each band that a sample that was not finite reached; once per block. */
    void recover() noexcept
    {
        for (auto& b : band)
            b.recover();
    }

    /** Forces every band to be recomputed by the next update. */
    void invalidate() noexcept;

    /** Brings the four bands up to date; recomputes only bands whose inputs changed. Call once per block. */
    void update (const EqSettings& eq) noexcept;

    /** Runs one sample through the four bands in series. Bands that are an exact pass-through
        with cleared states are skipped, which leaves the result unchanged. */
    inline double process (double x) noexcept
    {
        if (runs[0]) x = band[0].process (x);
        if (runs[1]) x = band[1].process (x);
        if (runs[2]) x = band[2].process (x);
        if (runs[3]) x = band[3].process (x);
        return x;
    }

private:
    bool runs[4] { true, true, true, true };
};

//==============================================================================
/** The filter sections of one audio channel: high-pass, low-pass, the band listen filter,
    the equaliser in the audio path and its twin in the compressor's side chain. */
struct Channel
{
    Biquad hpf, lpf;

    Biquad listenFilter;
    double listenBandCache = -1.0, listenFreqCache = -1.0, listenQCache = -1.0, listenShelfCache = -1.0;

    Equaliser mainEq;   ///< audio path
    Equaliser sideEq;   ///< compressor detector, when the equaliser feeds the side chain

    double sampleRate = 96000.0;   ///< the oversampled rate
    double hpfCache, lpfCache, hpfTolCache, lpfTolCache;

    Channel() noexcept { invalidate(); }

    /** Takes a new (oversampled) rate: clears every state and invalidates every cache. */
    void setSampleRate (double newRate) noexcept;

    /** Brings every section up to date with the settings, computing only what changed.
        Call once per block before the sample loop. */
    void updateFilters (const StripSettings& settings) noexcept;

    /** Clears the states of each section that a sample that was not finite reached, so that
        clean input plays again from the next block on. Once per block, after a block run with
        these settings: a section they leave out ran on nothing, so only the others are checked. */
    void recover (const StripSettings& settings) noexcept
    {
        if (settings.hpfOn)
            hpf.recover();
        if (settings.lpfOn)
            lpf.recover();
        if (settings.listenBand >= 0 && settings.listenBand <= 3)
            listenFilter.recover();
        if (settings.eq.on)
            mainEq.recover();
        if (settings.eq.on && settings.eq.toSideChain)
            sideEq.recover();
    }

private:
    void invalidate() noexcept;
};

} // namespace trc
