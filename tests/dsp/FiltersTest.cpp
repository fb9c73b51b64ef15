/*
 * Checks digital filter sections against analogue transfer functions, then checks how the
 * equaliser and the channel keep or clear filter state. Settings go through bandModel and
 * bandPrototype to give an expected H(s), and expectMatches compares its warped magnitude with
 * that of the section under test. The other tests watch when coefficients are recomputed: they
 * change a setting, call the update again and look at b0 or the states s1 and s2. A setting has no
 * effect on a section until that update runs, and the sample rate is normally set first.
 */
#include <gtest/gtest.h>
#include "dsp/Filters.h"
#include <complex>

namespace
{
    using cd = std::complex<double>;
    constexpr double pi = 3.141592653589793;

    double dB (double x) { return 20.0 * std::log10 (x); }

    // The section's magnitude on the unit circle.
    double digitalMag (const trc::Biquad& b, double f, double fs)
    {
        // This is z to the power -1, a delay of one sample, so b1 and a1 multiply it directly. The
        // denominator starts at 1, meaning the coefficients are expected already divided by a0,
        // with a1 and a2 in the form that is subtracted in the difference equation.
        const cd z = std::polar (1.0, -2.0 * pi * f / fs);
        return std::abs ((b.b0 + b.b1 * z + b.b2 * z * z) / (1.0 + b.a1 * z + b.a2 * z * z));
    }

    // A prototype H(s) = (n2 s^2 + n1 s + n0) / (d2 s^2 + d1 s + d0) with its prewarp frequency.
    struct Prototype { double n2, n1, n0, d2, d1, d0, w; };

    // The bilinear transform maps f to the analogue frequency c tan(pi f / fs), where c puts the
    // prewarp frequency (held below 0.9 pi fs) in place.
    double analogueMag (const Prototype& p, double f, double fs)
    {
        // 0.9 pi fs is 0.45 fs in hertz. It keeps the tangent's argument below at most 0.45 pi,
        // short of the pole at pi / 2; past that the tangent turns negative and c with it.
        const double wc = std::min (p.w, 0.9 * pi * fs);
        const double c = wc / std::tan (wc / (2.0 * fs));
        // At f = wc / (2 pi) the two tangents cancel and s is exactly j wc, so the digital and
        // analogue responses meet at the prewarp frequency.
        const cd s (0.0, c * std::tan (pi * f / fs));
        return std::abs ((p.n2 * s * s + p.n1 * s + p.n0) / (p.d2 * s * s + p.d1 * s + p.d0));
    }

    // Compares in dB, so deep stop bands count as much as the pass band. DC and Nyquist are not
    // probed because a high-pass or low-pass has a zero there and its level in dB would be
    // infinite or rounding noise.
    void expectMatches (const trc::Biquad& b, const Prototype& p, double fs, const char* what)
    {
        for (double f : { 20.0, 63.0, 200.0, 1000.0, 4000.0, 12000.0, 0.45 * fs })
        {
            const double want = analogueMag (p, f, fs);
            EXPECT_NEAR (dB (digitalMag (b, f, fs)), dB (want), 1e-6) << what << " at " << f << " Hz, fs " << fs;
        }
    }

    // The band model, restated from the circuit values.
    struct Band { double w0, width, boost, cut; };

    // Turns the knob positions of one band, 0 to 1, into its angular frequency, relative bandwidth
    // and the share of boost and cut. Bands 0 and 3 take their width from a two-way switch, bands
    // 1 and 2 from a continuous pot.
    Band bandModel (int band, const trc::EqSettings& eq)
    {
        const double caps[4] { 470e-9, 82e-9, 20e-9, 10e-9 };
        const double p = eq.freq[band];
        // For band 0, p = 0 gives upper 2200 and lower 270, shunted to about 208, a ratio of 0.086
        // and about 32 Hz. p = 1 gives a ratio of 1 and about 372 Hz.
        const double upper = (1.0 - p) * 2200.0, lower = p * 2200.0 + 270.0;
        const double shunted = 910.0 * lower / (lower + 910.0);
        const double ratio = upper > 0.0 ? shunted / (upper + shunted) : 1.0;
        const double f = ratio / (2.0 * pi * 910.0 * caps[band]);

        double width;
        if (band == 0 || band == 3)
        {
            // highQ holds two entries for the outer bands, index 0 for band 0 and 1 for band 3.
            // The switch narrows the width from about 1.38 to about 0.48.
            const double r = eq.highQ[band == 0 ? 0 : 1] ? 254.04814004376368 : 4300.0;
            const double rp = 7600.0 * r / (r + 7600.0);
            width = rp / (rp + 620.0) * 4300.0 / 7600.0 * 3.0;
        }
        else
        {
            // q also has two entries, for bands 1 and 2. Turning it from 0 to 1 narrows the width
            // from about 1.78 to about 0.107.
            const double q = eq.q[band - 1], rq = (1.0 - q) * 4700.0;
            width = (820.0 * rq / (4700.0 * q + 470.0) + rq + 820.0) * (11.0 / 47.0) / 1800.0;
        }

        const double g = eq.gain[band];
        // At the ends of the gain pot one conductance below would divide by zero, so its limits
        // are written directly: full boost without cut at 1, full cut without boost at 0.
        double boost = g >= 1.0 ? 1.0 : 0.0, cut = g <= 0.0 ? 1.0 : 0.0;
        if (g > 0.0 && g < 1.0)
        {
            // At g = 0.5 both conductances are equal, so boost equals cut and the band's numerator
            // and denominator become the same: a flat response.
            const double k1 = 1.0 / ((1.0 - g) * 10000.0) + 1.0 / 4700.0;
            const double k2 = 1.0 / (g * 10000.0) + 1.0 / 4700.0;
            boost = k1 / (k1 + k2 + 1e-4);
            cut = k2 / (k1 + k2 + 1e-4);
        }
        return { 2.0 * pi * f * eq.capTol[band], width, boost, cut };
    }

    // D scales the numerator and F the denominator, so D / F is the band's full gain. With a
    // tolerance of 1 and g = 1, D is 1 + 141 / 22 = 7.41 and F is 1, about +17.4 dB; g = 0 gives
    // the reciprocal.
    Prototype bandPrototype (int band, const trc::EqSettings& eq)
    {
        const auto m = bandModel (band, eq);
        const double k = 141.0 / 22.0 * eq.potTol[band];
        const double D = 1.0 + k * m.boost, F = 1.0 + k * m.cut, E = m.w0 * m.width, w2 = m.w0 * m.w0;

        // The low shelf puts D and F on the constant terms, so the ratio appears at DC and fades
        // to 1 at high frequencies. The high shelf puts them on s squared for the opposite. The
        // bell puts them on the middle term, which is all that remains at w0.
        if (band == 0 && eq.shelf[0]) return { 1.0, E, D * w2, 1.0, E, F * w2, m.w0 };
        if (band == 3 && eq.shelf[1]) return { D, E, w2, F, E, w2, m.w0 };
        return { 1.0, D * E, w2, 1.0, F * E, w2, m.w0 };
    }

    // Even at 88.2 kHz the prewarp limit is 39690 Hz, above the highest low-pass corner tested at
    // these rates, 18 kHz times 1.02, so the clamp plays no part there.
    const double rates[] { 88200.0, 96000.0, 176400.0, 192000.0 };
}

TEST (Biquad, NewSectionPassesAndTicksInTransposedForm)
{
    trc::Biquad b;
    EXPECT_TRUE (b.isIdentity());
    EXPECT_EQ (b.process (0.7), 0.7);

    b = { 0.5, 0.25, 0.125, -0.5, 0.25 };
    // Direct form I of the same difference equation.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int n = 0; n < 16; ++n)
    {
        const double x = n == 0 ? 1.0 : (n % 3) - 1.0;
        // The feedback signs are flipped against the coefficients: a1 = -0.5 adds half of the last
        // output. The first two outputs are 0.5 and 0.25 + 0.5 * 0.5 = 0.5.
        const double y = 0.5 * x + 0.25 * x1 + 0.125 * x2 + 0.5 * y1 - 0.25 * y2;
        // The older values must move first, or x2 and y2 would take the newest sample.
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        EXPECT_NEAR (b.process (x), y, 1e-15);
    }
}

TEST (Channel, ButterworthFiltersAtSeveralRates)
{
    for (double fs : rates)
    {
        for (double pos : { 0.0, 0.37, 1.0 })
        {
            for (double tol : { 1.0, 0.98, 1.02 })
            {
                trc::Channel ch;
                ch.setSampleRate (fs);
                trc::StripSettings s;
                s.hpf = pos;
                s.lpf = pos;
                s.hpfTol = tol;
                // Mirrored tolerance, 0.98 against 1.02, so using one filter's tolerance for the
                // other would show.
                s.lpfTol = 2.0 - tol;
                ch.updateFilters (s);

                const double wh = 2.0 * pi * trc::hpfHz (pos) * tol;
                const double wl = 2.0 * pi * trc::lpfHz (pos) * (2.0 - tol);
                expectMatches (ch.hpf, { 1, 0, 0, 1, std::sqrt (2.0) * wh, wh * wh, wh }, fs, "hpf");
                expectMatches (ch.lpf, { 0, 0, wl * wl, 1, std::sqrt (2.0) * wl, wl * wl, wl }, fs, "lpf");

                // Prewarped: exactly 3 dB down at the corner.
                EXPECT_NEAR (dB (digitalMag (ch.hpf, wh / (2 * pi), fs)), -10.0 * std::log10 (2.0), 1e-9);
                EXPECT_NEAR (dB (digitalMag (ch.lpf, wl / (2 * pi), fs)), -10.0 * std::log10 (2.0), 1e-9);
            }
        }
    }
}

TEST (Channel, CornerAboveTheLimitStaysFinite)
{
    // An 18 kHz corner at 30 kHz lies beyond 0.45 fs: only the prewarp is held back.
    trc::Channel ch;
    ch.setSampleRate (30000.0);
    trc::StripSettings s;
    s.lpf = 1.0;
    ch.updateFilters (s);

    // The prewarp is held at 13.5 kHz while the prototype keeps its 18 kHz corner. Unclamped, the
    // tangent's argument would be 0.6 pi and the tangent negative.
    const double w = 2.0 * pi * 18000.0;
    for (double c : { ch.lpf.b0, ch.lpf.b1, ch.lpf.b2, ch.lpf.a1, ch.lpf.a2 })
        EXPECT_TRUE (std::isfinite (c));
    expectMatches (ch.lpf, { 0, 0, w * w, 1, std::sqrt (2.0) * w, w * w, w }, 30000.0, "clamped lpf");
}

TEST (Equaliser, BandsMatchTheirPrototypes)
{
    struct Case { double freq, gain, q; bool highQ, shelf; double capTol, potTol; };
    const Case cases[] {
        { 0.4, 0.5, 0.5, false, false, 1.0, 1.0 },
        { 0.0, 1.0, 0.0, false, false, 1.0, 1.0 },
        { 1.0, 0.0, 1.0, true,  false, 1.0, 1.0 },
        { 0.7, 0.8, 0.3, false, true,  1.01, 0.99 },
        { 0.2, 0.1, 0.9, true,  true,  0.985, 1.012 },
    };

    for (double fs : rates)
    {
        for (const auto& c : cases)
        {
            trc::EqSettings eq;
            for (int b = 0; b < 4; ++b)
            {
                eq.freq[b] = c.freq;
                eq.gain[b] = c.gain;
                eq.capTol[b] = c.capTol;
                eq.potTol[b] = c.potTol;
            }
            eq.q[0] = eq.q[1] = c.q;
            eq.highQ[0] = eq.highQ[1] = c.highQ;
            eq.shelf[0] = eq.shelf[1] = c.shelf;

            trc::Equaliser e;
            e.setSampleRate (fs);
            e.update (eq);

            for (int b = 0; b < 4; ++b)
            {
                const auto p = bandPrototype (b, eq);
                expectMatches (e.band[b], p, fs, "band");
                // The flag depends on the gain alone, yet a flat band must still hold matching
                // coefficients, as the first case checks.
                EXPECT_EQ (e.active[b], c.gain != 0.5);

                const auto m = bandModel (b, eq);
                const double k = 141.0 / 22.0 * c.potTol;
                const double ratio = (1.0 + k * m.boost) / (1.0 + k * m.cut);

                if (b == 0 && c.shelf)        // low shelf: the full ratio at DC
                    EXPECT_NEAR (dB (digitalMag (e.band[b], 0.0, fs)), dB (ratio), 1e-9);
                else if (b == 3 && c.shelf)   // high shelf: the full ratio at Nyquist
                    EXPECT_NEAR (dB (digitalMag (e.band[b], fs / 2, fs)), dB (ratio), 1e-6);
                else                          // peak or dip of the full ratio at the band frequency
                    EXPECT_NEAR (dB (digitalMag (e.band[b], m.w0 / (2 * pi), fs)), dB (ratio), 1e-9);
            }
        }
    }
}

TEST (Equaliser, FlatBandIsAnExactPassThrough)
{
    trc::EqSettings eq;   // every gain at 0.5
    trc::Equaliser e;
    e.setSampleRate (96000.0);
    e.update (eq);

    juce::Random r (7);
    for (int n = 0; n < 256; ++n)
    {
        const double x = r.nextDouble() * 2.0 - 1.0;
        EXPECT_EQ (e.process (x), x);
    }
    for (int b = 0; b < 4; ++b)
        EXPECT_FALSE (e.active[b]);
}

TEST (Equaliser, SkippingFlatBandsChangesNothing)
{
    // Bands move between flat and active while audio runs; the equaliser must give exactly
    // what the four sections in series give.
    trc::Equaliser e;
    e.setSampleRate (96000.0);
    trc::Biquad reference[4];

    juce::Random r (3);
    trc::EqSettings eq;
    const double gains[][4] { { 0.5, 0.5, 0.5, 0.5 }, { 0.9, 0.5, 0.2, 0.5 }, { 0.5, 0.5, 0.5, 0.5 },
                              { 0.5, 0.7, 0.5, 0.5 }, { 0.5, 0.5, 0.5, 0.5 } };

    for (const auto& g : gains)
    {
        for (int b = 0; b < 4; ++b)
            eq.gain[b] = g[b];
        e.update (eq);

        for (int b = 0; b < 4; ++b)
        {
            // Only coefficients are copied. The reference keeps its own s1 and s2, so its history
            // is independent of what the equaliser skips.
            auto& ref = reference[b];
            ref.b0 = e.band[b].b0; ref.b1 = e.band[b].b1; ref.b2 = e.band[b].b2;
            ref.a1 = e.band[b].a1; ref.a2 = e.band[b].a2;
        }

        for (int n = 0; n < 64; ++n)
        {
            const double x = r.nextDouble() - 0.5;
            double y = x;
            for (auto& ref : reference)
                y = ref.process (y);
            // A section that has just turned flat still rings out from its stored states. Bands 0
            // and 2 do so after the second row, so dropping them at once would break this exact
            // equality.
            ASSERT_EQ (e.process (x), y);
        }
    }
}

TEST (Equaliser, UpdatesOnlyOnChangeAndKeepsStates)
{
    trc::Equaliser e;
    e.setSampleRate (96000.0);
    trc::EqSettings eq;
    eq.gain[1] = 0.8;
    e.update (eq);
    for (int n = 0; n < 10; ++n)
        e.process (n == 0 ? 1.0 : 0.0);

    const auto before = e.band[1];
    // With a zero state the later checks that states survive would prove nothing.
    ASSERT_NE (before.s1, 0.0);

    // Tampered coefficients survive an update with unchanged inputs: nothing was recomputed.
    e.band[1].b0 = 42.0;
    e.update (eq);
    EXPECT_EQ (e.band[1].b0, 42.0);

    // A new gain recomputes that band without clearing its states.
    eq.gain[1] = 0.81;
    e.update (eq);
    EXPECT_NE (e.band[1].b0, 42.0);
    EXPECT_EQ (e.band[1].s1, before.s1);
    EXPECT_EQ (e.band[1].s2, before.s2);

    // The Q pot of an outer band does not count, a tolerance does.
    e.band[0].b0 = 42.0;
    // q[0] is the pot of band 1 and highQ[1] the switch of band 3, so neither is an input of band
    // 0.
    eq.q[0] = 0.1;
    eq.highQ[1] = false;
    e.update (eq);
    EXPECT_EQ (e.band[0].b0, 42.0);
    eq.capTol[0] = 1.01;
    e.update (eq);
    EXPECT_NE (e.band[0].b0, 42.0);

    // A new rate clears states and forces every band to be computed again.
    e.setSampleRate (192000.0);
    EXPECT_EQ (e.band[1].s1, 0.0);
    e.update (eq);
    expectMatches (e.band[1], bandPrototype (1, eq), 192000.0, "after rate change");
}

TEST (Channel, SideEqFollowsOnlyWhenFeedingTheDetector)
{
    trc::Channel ch;
    ch.setSampleRate (96000.0);
    trc::StripSettings s;
    s.eq.gain[2] = 0.9;
    ch.updateFilters (s);
    EXPECT_TRUE (ch.sideEq.band[2].isIdentity());
    EXPECT_FALSE (ch.mainEq.band[2].isIdentity());

    // No gain has moved since the last update, so the switch by itself must bring the side
    // equaliser up to date.
    s.eq.toSideChain = true;
    ch.updateFilters (s);
    EXPECT_EQ (ch.sideEq.band[2].b0, ch.mainEq.band[2].b0);
    EXPECT_EQ (ch.sideEq.band[2].a2, ch.mainEq.band[2].a2);
}

TEST (Channel, ListenFilter)
{
    const double fs = 96000.0;
    trc::Channel ch;
    ch.setSampleRate (fs);
    trc::StripSettings s;
    s.eq.capTol[2] = 1.01;
    s.eq.q[1] = 0.7;

    ch.updateFilters (s);   // no band listened: untouched
    EXPECT_TRUE (ch.listenFilter.isIdentity());

    // Band-pass at the band's frequency, unity there, with the band's bandwidth.
    s.listenBand = 2;
    ch.updateFilters (s);
    const auto m = bandModel (2, s.eq);
    // With this middle term in both numerator and denominator, the other terms cancel at w0 and
    // leave a gain of exactly 1.
    const double e = m.w0 * m.width;
    expectMatches (ch.listenFilter, { 0, e, 0, 1, e, m.w0 * m.w0, m.w0 }, fs, "band-pass");
    EXPECT_NEAR (digitalMag (ch.listenFilter, m.w0 / (2 * pi), fs), 1.0, 1e-9);

    // Moving the knob keeps the state; another band clears it.
    for (int n = 0; n < 5; ++n)
        ch.listenFilter.process (1.0);
    const double state = ch.listenFilter.s1;
    s.eq.freq[2] = 0.6;
    ch.updateFilters (s);
    EXPECT_EQ (ch.listenFilter.s1, state);

    s.listenBand = 1;
    ch.updateFilters (s);
    EXPECT_EQ (ch.listenFilter.s1, 0.0);

    // Back to none: the last filter stays as it was.
    const auto kept = ch.listenFilter;
    s.listenBand = -1;
    ch.updateFilters (s);
    EXPECT_EQ (ch.listenFilter.b0, kept.b0);

    // Shelving outer bands are heard through Butterworth low- and high-pass sections.
    s.eq.shelf[0] = s.eq.shelf[1] = true;
    for (int band : { 0, 3 })
    {
        s.listenBand = band;
        ch.updateFilters (s);
        const double w = bandModel (band, s.eq).w0;
        const Prototype p = band == 0 ? Prototype { 0, 0, w * w, 1, std::sqrt (2.0) * w, w * w, w }
                                      : Prototype { 1, 0, 0, 1, std::sqrt (2.0) * w, w * w, w };
        expectMatches (ch.listenFilter, p, fs, band == 0 ? "listen LF shelf" : "listen HF shelf");
    }

    // The same band switching its shelf clears the state too.
    for (int n = 0; n < 5; ++n)
        ch.listenFilter.process (1.0);
    // The loop above ended on band 3, so this is the shelf being listened to, and the filter
    // changes from high-pass to band-pass.
    s.eq.shelf[1] = false;
    ch.updateFilters (s);
    EXPECT_EQ (ch.listenFilter.s1, 0.0);
}

TEST (Channel, NewRateClearsAndRecomputes)
{
    trc::Channel ch;
    trc::StripSettings s;
    s.hpf = 0.5;
    s.listenBand = 1;
    ch.updateFilters (s);
    for (int n = 0; n < 5; ++n)
    {
        ch.hpf.process (1.0);
        ch.listenFilter.process (1.0);
    }

    ch.setSampleRate (48000.0 * 4);
    EXPECT_EQ (ch.hpf.s1, 0.0);
    EXPECT_EQ (ch.listenFilter.s1, 0.0);

    // The settings are unchanged, so only the new rate can cause this recomputation.
    ch.updateFilters (s);
    const double w = 2 * pi * trc::hpfHz (0.5);
    expectMatches (ch.hpf, { 1, 0, 0, 1, std::sqrt (2.0) * w, w * w, w }, 192000.0, "hpf at new rate");
}
