// The strip's audio callback measured from outside: nulls against the oversampling filters
// alone, gains against their formulas, the detectors' routing, muting, chunking.
#include <gtest/gtest.h>
#include "dsp/BulkMath.h"
#include "dsp/PairMath.h"
#include "tests/engine/StripTestKit.h"

using striptest::db;
using striptest::makeStrip;
using striptest::run;
using striptest::set;
using striptest::sine;

namespace
{
    // Compares with != and no tolerance, and counts the mismatches so that a failure gives one
    // number instead of thousands of lines. A NaN counts as differing even if both buffers hold
    // it. The two ASSERTs leave only this helper, not the calling test.
    void expectIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, const char* what)
    {
        ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        int differing = 0;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                differing += a.getSample (c, i) != b.getSample (c, i) ? 1 : 0;
        EXPECT_EQ (differing, 0) << what;
    }

    // Magnitude of the band-pass (w0 w) s / (s^2 + (w0 w) s + w0^2) after the prewarped
    // bilinear transform, at frequency f (Hz) for a sample rate fs.
    double bandPassGain (double centreHz, double w, double f, double fs)
    {
        // At the centre frequency the two tangents cancel, since pi f / fs equals w0 / (2 fs). So
        // omega becomes w0, the squared difference vanishes and the gain is exactly 1. Elsewhere
        // omega carries the bilinear warping that the digital filter has, so fs must be the rate
        // the filter runs at, not the host's.
        const double w0 = 2.0 * striptest::pi * centreHz;
        const double c = w0 / std::tan (w0 / (2.0 * fs));
        const double omega = c * std::tan (striptest::pi * f / fs); // analogue frequency that maps to f
        const double e = w0 * w;
        return e * omega / std::sqrt ((w0 * w0 - omega * omega) * (w0 * w0 - omega * omega) + e * e * omega * omega);
    }

    // The HMF band at frequency position p, nominal parts.
    double hmfHz (double p)
    {
        const double upper = (1.0 - p) * 2200.0;
        const double lower = p * 2200.0 + 270.0;
        const double shunted = 910.0 * lower / (lower + 910.0);
        return shunted / (upper + shunted) / (2.0 * striptest::pi * 910.0 * 2e-8);
    }

    double hmfWidth (double q)
    {
        // Worked for q = 0.5: rq = 2350, the parallel part is 820 * 2350 / 2820 = 683.3, the sum
        // 3853.3, and the result about 0.501. At q = 1 rq is 0 and the width falls to about 0.107,
        // so a larger q gives a narrower band.
        const double rq = (1.0 - q) * 4700.0;
        return (820.0 * rq / (4700.0 * q + 470.0) + rq + 820.0) * 0.23404255319148937 / 1800.0;
    }

    float railLoad (TRProcessor& p)
    {
        // Without a slot on the rail this gives -1, which no mean square can be, so a strip that
        // never joined the rail cannot pass for one whose load is 0.
        const int slot = p.rail.getSlotIndex();
        return slot >= 0 ? p.rail.slot (slot).railLoad.load() : -1.0f;
    }
}

//==============================================================================
TEST (AudioPath, DefaultsPassOnlyTheOversamplingFilters)
{
    struct Case { int channels; double rate; int factor; };
    const Case cases[] { { 2, 48000.0, 2 }, { 2, 44100.0, 4 }, { 1, 96000.0, 2 }, { 1, 48000.0, 4 } };

    for (const auto& c : cases)
    {
        auto p = makeStrip (c.channels, c.rate, 128);
        // Quality is set after makeStrip, so the strip is prepared again to run at the factor of 4
        // that the expected signal uses.
        if (c.factor == 4)
        {
            set (*p, "quality", 1.0f);
            p->prepareToPlay (c.rate, 128);
        }

        auto signal = sine (c.channels, 2000, 997.0, c.rate, 0.5f);
        auto expected = signal;
        run (*p, signal, 128);
        // The reference takes the same block size as the strip and goes through the filters alone.
        // Comparing for identity means that any stage still touching the samples at default
        // settings shows up, even by one rounding.
        striptest::oversampleOnly (expected, c.factor, 128);
        expectIdentical (signal, expected, "defaults");
    }
}

TEST (AudioPath, BypassRunsOnlyTheOversamplingFiltersAndReadsNoReduction)
{
    // One set of strong settings serves both strips below, so that bypass is the only difference
    // between them.
    auto configure = [] (TRProcessor& p)
    {
        set (p, "ch_engine", 1.0f);
        set (p, "ch_drive", 1.0f);
        set (p, "ch_push", 6.0f);
        set (p, "c_on", 1.0f);
        set (p, "c_thr", -10.0f);
        set (p, "g_on", 1.0f);
        set (p, "g_thr", 15.0f);
        set (p, "eq_on", 1.0f);
        set (p, "hg", 1.0f);
    };

    auto active = makeStrip();
    configure (*active);
    auto coloured = sine (2, 4096, 440.0, 48000.0, 0.5f);
    run (*active, coloured, 256);
    // Proves that the settings really cause reduction; otherwise the zeros read from the bypassed
    // strip would say nothing.
    EXPECT_GT (active->channels[0].meters.compGr.load(), 1.0f);

    auto p = makeStrip();
    configure (*p);
    set (*p, "bypass", 1.0f);
    auto signal = sine (2, 4096, 440.0, 48000.0, 0.5f);
    auto expected = signal;
    run (*p, signal, 256);
    striptest::oversampleOnly (expected, 2, 256);
    expectIdentical (signal, expected, "bypass");

    for (auto& ch : p->channels)
    {
        EXPECT_EQ (ch.meters.compGr.load(), 0.0f);
        EXPECT_EQ (ch.meters.gateGain.load(), 0.0f);
    }
    // The parameter is found by its position in the list, so adding or moving a parameter ahead of
    // it shifts what this line reads. The message names the one that is meant.
    EXPECT_EQ (p->getParameters()[53]->getValue(), 0.0f) << "m_comp_gr";

    // Not bypassed, the same settings change the sound.
    EXPECT_GT (std::abs (coloured.getSample (0, 3000) - expected.getSample (0, 3000))
                   + std::abs (coloured.getSample (0, 3100) - expected.getSample (0, 3100)), 1e-3f);
}

TEST (AudioPath, CutAndBottomFaderMuteExactlyAndOnlyCutUnloadsTheRail)
{
    struct Case { const char* id; float value; bool unloaded; };
    const Case cases[] { { "cut", 1.0f, true }, { "fader", -90.0f, false }, { "solocut", 1.0f, true } };

    for (const auto& c : cases)
    {
        auto p = makeStrip();
        if (juce::String (c.id) == "solocut")
        {
            // The desk's solo muting, through a link that never reaches a desk.
            p->consoleLink = std::make_unique<ConsoleLink> (*p, 1);
            // Set on the link itself because this muting does not come from one of the strip's own
            // parameters, unlike the other two cases.
            p->consoleLink->soloCut = true;
        }
        else
        {
            set (*p, c.id, c.value);
        }
        auto signal = sine (2, 1024, 1000.0, 48000.0, 0.5f);
        juce::AudioBuffer<float> lastBlock (2, 256);
        // Keeps the last of the four blocks (samples 768 to 1023) before run overwrites the signal
        // in place. The load is checked against the input, as the output is silent by then.
        lastBlock.copyFrom (0, 0, signal, 0, 768, 256);
        run (*p, signal, 256);

        EXPECT_EQ (signal.getMagnitude (0, 1024), 0.0f) << c.id;

        if (c.unloaded)
        {
            EXPECT_EQ (railLoad (*p), 0.0f);
        }
        else
        {
            double sum = 0.0;
            for (int i = 0; i < 256; ++i)
                sum += lastBlock.getSample (0, i) * (double) lastBlock.getSample (0, i);
            // A strip with its fader down still loads the rail with its input. The tone gives
            // about 0.5 * 0.5 / 2 = 0.125, but 256 samples hold 5.33 periods, so the sum is taken
            // over the real samples rather than from that formula.
            EXPECT_NEAR (railLoad (*p), sum / 256.0, 1e-6) << "mean square of the block";
        }
    }
}

TEST (AudioPath, FaderPulledToTheBottomMidStreamGlidesIntoDigitalSilence)
{
    // The glide is what reaches -90 here, not the first block: the cut must still follow.
    for (const int block : { 64, 256, 1024 })
    {
        auto p = makeStrip (2, 48000.0, block);
        auto playing = sine (2, 4 * block, 1000.0, 48000.0, 0.5f);
        run (*p, playing, block);
        ASSERT_GT (playing.getMagnitude (0, 2 * block, block), 0.1f);

        set (*p, "fader", -90.0f);
        // Two seconds are about 67 time constants of the 30 ms glide. The last argument starts the
        // tone at the sample where the first stretch ended, so the phase runs on without a jump.
        auto gliding = sine (2, 96000, 1000.0, 48000.0, 0.5f, 4 * block);
        run (*p, gliding, block);

        auto after = sine (2, 4 * block, 1000.0, 48000.0, 0.5f);
        run (*p, after, block);
        // A one-pole glide only approaches its target in exact arithmetic, and a gain close to -90
        // dB would still leave tiny samples. Demanding exact zeros shows that the mute engages at
        // the end of the glide, for short and long blocks alike.
        EXPECT_EQ (after.getMagnitude (0, 4 * block), 0.0f) << "blocks of " << block;
    }
}

TEST (AudioPath, TrimFaderAndPhaseGains)
{
    struct Case { float trim, fader; };
    const Case cases[] { { 0.0f, -6.0f }, { 6.0f, 0.0f }, { -10.0f, 10.0f }, { 3.5f, -24.0f } };

    for (const auto& c : cases)
    {
        auto p = makeStrip();
        set (*p, "trim", c.trim);
        set (*p, "fader", c.fader);
        p->prepareToPlay (48000.0, 256); // take the values unsmoothed

        auto signal = sine (2, 8192, 1000.0, 48000.0, 0.1f);
        // Measured before the run, which replaces the signal in place. Trim and fader add in dB:
        // -10 and +10 must give 0 dB. The tone of 0.1 reaches only about 0.2 with 6 dB of trim,
        // below the 0.5 that the defaults test passes unchanged.
        const double in = striptest::rms (signal, 0, 2048);
        run (*p, signal, 256);
        EXPECT_NEAR (db (striptest::rms (signal, 0, 2048) / in), c.trim + c.fader, 0.01) << c.trim << " " << c.fader;
    }

    // Phase flips the output exactly.
    auto straight = makeStrip();
    auto flipped = makeStrip();
    set (*flipped, "phase", 1.0f);
    auto a = sine (2, 2048, 300.0, 48000.0, 0.3f);
    auto b = a;
    run (*straight, a, 256);
    run (*flipped, b, 256);
    // Equality can be exact because the filters are linear and floating-point rounding is
    // symmetric about zero, so a negated input gives exactly negated results.
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (b.getSample (1, i), -a.getSample (1, i));
}

TEST (AudioPath, TolerancesOffsetTheFaderBySeed)
{
    // The fader offset is the eleventh value the xorshift gives after eight discarded ones.
    auto faderOffset = [] (double seed)
    {
        // Repeats the seeding in integers: 0.25 becomes 1073741750, and the low bit makes it
        // 1073741751. Forcing that bit also keeps the state from being zero, a value the xorshift
        // would never leave.
        std::uint32_t x = (std::uint32_t) (std::int64_t) (seed * 4294967000.0) | 1u;
        double v = 0.0;
        for (int i = 0; i < 8 + 11; ++i)
        {
            x ^= x << 13; x ^= x >> 17; x ^= x << 5;
            // Maps the 32-bit state onto -1 to 1. Each round overwrites v, so only the nineteenth
            // draw remains, and the factor of 0.1 turns it into an offset of at most 0.1 dB either
            // way.
            v = 2.0 * x / 4294967295.0 - 1.0;
        }
        return 0.1 * v;
    };

    // These seeds are exact in binary, so the float given to the parameter and the double given to
    // the formula are the same number. A rounded seed could start another sequence.
    for (float seed : { 0.25f, 0.5f, 0.875f })
    {
        auto p = makeStrip (2, 48000.0, 256, true);
        set (*p, "ch_seed", seed);
        auto signal = sine (2, 8192, 1000.0, 48000.0, 0.1f);
        const double in = striptest::rms (signal, 0, 2048);
        run (*p, signal, 256);
        EXPECT_NEAR (db (striptest::rms (signal, 0, 2048) / in), faderOffset (seed), 0.002) << seed;
    }
}

TEST (AudioPath, ListenBandReplacesTheEqualiserWithTheBandPass)
{
    const double fs = 48000.0;
    const double centre = hmfHz (0.4);
    const double w = hmfWidth (0.5);
    // Checks the helper before it is relied on. At 0.4 the parts are 1320 and 1150, the shunted
    // one is 508.0, the divider 0.2779, and dividing by 1.1435e-4 gives 2430.2 Hz. The strip's own
    // frequency and width controls are not touched, so 0.4 and 0.5 have to match their defaults.
    ASSERT_NEAR (centre, 2430.2, 0.1);

    for (bool eqOn : { false, true })
        for (double f : { centre, 600.0, 9000.0 })
        {
            auto p = makeStrip();
            // The gains set here would bend the response clearly if the equaliser still ran.
            // Getting the same band-pass with it on and off shows that listening takes its place
            // instead of adding to it.
            set (*p, "eq_on", eqOn ? 1.0f : 0.0f);
            set (*p, "m2g", 0.9f);
            set (*p, "lg", 0.1f);
            p->listenBand = 2;

            auto signal = sine (2, 16384, f, fs, 0.1f);
            const double in = striptest::rms (signal, 0, 8192);
            run (*p, signal, 256);
            // Evaluated at twice the host rate, because the filter works on the signal oversampled
            // by 2. At the centre the expected gain is 0 dB.
            const double expected = db (bandPassGain (centre, w, f, 2.0 * fs));
            EXPECT_NEAR (db (striptest::rms (signal, 0, 8192) / in), expected, 0.02) << f << " eq " << eqOn;
        }

    // Back to no band: the path is the equaliser's again, here off, as if it never listened.
    auto listened = makeStrip();
    auto plain = makeStrip();
    auto a = sine (2, 8192, 500.0, fs, 0.2f);
    auto b = a;
    // Both buffers point into the storage of a and own nothing, so the two runs write their
    // results straight into a, which must outlive them.
    juce::AudioBuffer<float> head (a.getArrayOfWritePointers(), 2, 0, 1024);
    juce::AudioBuffer<float> tail (a.getArrayOfWritePointers(), 2, 1024, 8192 - 1024);
    listened->listenBand = 1;
    run (*listened, head, 256);
    listened->listenBand = -1;
    run (*listened, tail, 256);
    run (*plain, b, 256);
    // The band is switched off at sample 1024. Comparing from 4096 leaves 3072 samples for what
    // the filter and the switch leave behind to fade, which is also why this allows 1e-6 instead
    // of asking for identity.
    for (int i = 4096; i < 8192; ++i)
        ASSERT_NEAR (a.getSample (0, i), b.getSample (0, i), 1e-6f) << i;
}

TEST (AudioPath, EqualiserInTheSideChainLeavesTheAudioAndFeedsOnlyTheCompressor)
{
    const double fs = 48000.0;
    const double centre = hmfHz (0.4);

    auto boosted = [] (TRProcessor& p)
    {
        set (p, "eq_on", 1.0f);
        set (p, "eq_dyn", 1.0f);
        set (p, "m2g", 1.0f);
    };

    // Without dynamics the audio carries no equaliser at all.
    {
        auto p = makeStrip();
        boosted (*p);
        auto signal = sine (2, 4096, centre, fs, 0.1f);
        auto expected = signal;
        run (*p, signal, 256);
        striptest::oversampleOnly (expected, 2, 256);
        expectIdentical (signal, expected, "eq in side chain, dynamics off");
    }

    // The compressor hears the boost; the gate does not.
    auto measure = [&] (bool sideChain)
    {
        auto p = makeStrip();
        // In the plain run the equaliser stays off altogether, so the difference between the two
        // results comes from the boosted detector signal.
        if (sideChain)
            boosted (*p);
        set (*p, "c_on", 1.0f);
        set (*p, "c_thr", 0.0f);
        set (*p, "g_on", 1.0f);
        set (*p, "g_thr", 0.0f); // the tone sits at -5 dBu unboosted: below, so the gate closes
        auto signal = sine (2, 48000, centre, fs, 0.1f);
        run (*p, signal, 256);
        return std::make_pair (p->channels[0].meters.compGr.load(), p->channels[0].meters.gateGain.load());
    };

    const auto [plainGr, plainGate] = measure (false);
    const auto [sideGr, sideGate] = measure (true);
    // The plain tone lies below the compressor's threshold, so nearly nothing is reduced. With the
    // boost in the detector the same audio must be reduced by over 5 dB more.
    EXPECT_LT (plainGr, 0.5f);
    EXPECT_GT (sideGr, plainGr + 5.0f);
    EXPECT_LT (sideGate, -25.0f);
    // The gate has to be closed in both runs by the same amount. If its detector also took the
    // equalised signal, the boost would move this value.
    EXPECT_FLOAT_EQ (sideGate, plainGate);
}

TEST (AudioPath, GateKeyFollowsTheKeyBusOnlyWhenItIsThere)
{
    const double fs = 48000.0;

    auto runWithKey = [&] (int keyChannels, bool connected)
    {
        auto p = std::make_unique<TRProcessor> (striptest::railName);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.inputBuses.add (keyChannels == 0 ? juce::AudioChannelSet::disabled()
                               : keyChannels == 1 ? juce::AudioChannelSet::mono()
                                                  : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        // An EXPECT, since ASSERT_TRUE returns without a value and this lambda has to return the
        // gate gain.
        EXPECT_TRUE (p->setBusesLayout (layout));
        // The bus can exist in the layout while the host feeds it nothing; this flag tells the two
        // apart. The last call below uses a mono key bus with the flag off.
        p->keyConnected = connected;
        set (*p, "g_on", 1.0f);
        set (*p, "g_key", 1.0f);
        // The threshold sits between the two signals, so an open or closed gate reveals which of
        // them drives the detector.
        set (*p, "g_thr", 10.0f);
        p->prepareToPlay (fs, 256);

        // Quiet main signal (-5 dBu), loud key (+15 dBu with both key channels summed).
        juce::AudioBuffer<float> buffer (2 + keyChannels, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 200; ++block)
        {
            auto tone = sine (2, 256, 200.0, fs, 0.1f, block * 256);
            // The level is halved for two channels so that their sum is 1.0, as for mono. That is
            // 20 dB above the main tone of 0.1, hence +15 against -5 dBu. With no key channel this
            // tone is made but not copied.
            auto key = sine (1, 256, 200.0, fs, keyChannels == 2 ? 0.5f : 1.0f, block * 256);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, tone, c, 0, 256);
            for (int c = 0; c < keyChannels; ++c)
                buffer.copyFrom (2 + c, 0, key, 0, 0, 256);
            p->processBlock (buffer, midi);
        }
        return p->channels[0].meters.gateGain.load();
    };

    EXPECT_LT (runWithKey (0, true), -29.0f) << "no key bus: the gate follows the quiet main signal";
    EXPECT_GT (runWithKey (1, true), -0.1f) << "mono key opens it";
    EXPECT_GT (runWithKey (2, true), -0.1f) << "stereo key, summed, opens it";
    EXPECT_LT (runWithKey (1, false), -29.0f) << "a key bus the host feeds nothing: as if there were none";
}

TEST (AudioPath, StereoLinkSharesTheReduction)
{
    for (bool linked : { true, false })
    {
        auto p = makeStrip();
        set (*p, "c_on", 1.0f);
        set (*p, "c_thr", -10.0f);
        set (*p, "link", linked ? 1.0f : 0.0f);
        auto signal = sine (2, 24000, 500.0, 48000.0, 0.5f);
        // The right side is silent, so a reduction there can come only through the link. Linked,
        // it must equal the left exactly; unlinked, it must stay at zero.
        signal.clear (1, 0, signal.getNumSamples());
        run (*p, signal, 256);

        const float left = p->channels[0].meters.compGr.load();
        const float right = p->channels[1].meters.compGr.load();
        EXPECT_GT (left, 3.0f);
        if (linked)
            EXPECT_EQ (right, left);
        else
            EXPECT_EQ (right, 0.0f);
    }
}

TEST (AudioPath, FirstBlockTakesValuesThenJumpsGlideByBlock)
{
    const double fs = 48000.0;
    const int block = 256;

    // Before any block the fader is taken as it is.
    auto p = makeStrip();
    set (*p, "fader", -12.0f);
    p->prepareToPlay (fs, block);
    auto signal = sine (2, block, 700.0, fs, 0.25f);
    auto expected = signal;
    run (*p, signal, block);
    striptest::oversampleOnly (expected, 2, block);
    // -12 dB is a factor of about 0.2512. It must hold from the very first sample, so a glide from
    // some other starting value would fail here.
    const float g = std::pow (10.0f, -12.0f / 20.0f);
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (signal.getSample (0, i), g * expected.getSample (0, i), 1e-6f);

    // A jump to 0 dB moves one block-rate step of 30 ms.
    auto glide = makeStrip();
    set (*glide, "fader", -12.0f);
    glide->prepareToPlay (fs, block);
    juce::AudioBuffer<float> silence (2, block);
    silence.clear();
    // This block uses up the rule that the first one takes values as they are. Without it the jump
    // below would be taken at once and there would be no glide to measure.
    run (*glide, silence, block);
    set (*glide, "fader", 0.0f);

    // With 256 samples and 0.03 * 48000 = 1440, k = 1 - exp(-0.1778) = 0.1629, so the fader moves
    // from -12 to about -10.05 dB in one block. The step depends on the block length, not on a
    // count of samples inside the block.
    const float k = (float) (1.0 - std::exp (-block / (0.03 * fs)));
    const float stepped = -12.0f + (0.0f - -12.0f) * k;
    // The reference stands at the stepped value from the start and is given the same silent block,
    // so both strips reach the compared block with equal histories.
    auto fixed = makeStrip();
    set (*fixed, "fader", stepped);
    fixed->prepareToPlay (fs, block);
    juce::AudioBuffer<float> silence2 (2, block);
    silence2.clear();
    run (*fixed, silence2, block);

    auto a = sine (2, block, 700.0, fs, 0.25f);
    auto b = a;
    run (*glide, a, block);
    run (*fixed, b, block);
    // One constant gain has to fit the whole block: a ramp inside the block would drift away from
    // the reference.
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (a.getSample (0, i), b.getSample (0, i), 1e-6f);
}

TEST (AudioPath, LongHostBlocksAreProcessedInPreparedPieces)
{
    auto configure = [] (TRProcessor& p)
    {
        for (auto [id, v] : { std::pair<const char*, float> { "c_on", 1 }, { "c_thr", -10 }, { "g_on", 1 },
                              { "eq_on", 1 }, { "lg", 0.8f }, { "hpf_on", 1 }, { "fader", -3 },
                              { "ch_engine", 2 }, { "quality", 1 } })
            set (p, id, v);
    };

    auto whole = makeStrip (2, 48000.0, 64);
    auto pieces = makeStrip (2, 48000.0, 64);
    configure (*whole);
    configure (*pieces);
    // Prepared again after configure, because the settings include a change of quality.
    whole->prepareToPlay (48000.0, 64);
    pieces->prepareToPlay (48000.0, 64);

    auto a = sine (2, 1000, 330.0, 48000.0, 0.6f);
    auto b = a;
    run (*whole, a, 1000);
    // 1000 samples are 15 pieces of 64 and one of 40. The single long call has to cut at the same
    // places: detectors and filters carry their state across the cuts, and whatever is updated
    // once a block must be updated just as often.
    run (*pieces, b, 64);
    expectIdentical (a, b, "one long block equals prepared-size blocks");
}

TEST (AudioPath, TapsAreFedOnlyWhileAnEditorIsOpen)
{
    for (int channels : { 1, 2 })
    {
        auto p = makeStrip (channels);
        auto signal = sine (channels, 256, 100.0, 48000.0, 0.5f);
        // With the right side at half level the mono mix is 0.75 of the left, so a tap that took
        // one side or a plain sum would not match.
        if (channels == 2)
            signal.applyGain (1, 0, 256, 0.5f);
        run (*p, signal, 256);
        EXPECT_EQ (p->inputTap.getNumReady(), 0);

        p->openEditors = 1;
        auto input = sine (channels, 256, 100.0, 48000.0, 0.5f);
        if (channels == 2)
            input.applyGain (1, 0, 256, 0.5f);
        // Kept because run works in place, and the tap has to show the signal as it came in.
        auto copy = input;
        run (*p, input, 256);
        ASSERT_EQ (p->inputTap.getNumReady(), 256);
        EXPECT_EQ (p->outputTap.getNumReady(), 256);

        for (int i = 0; i < 256; ++i)
        {
            const float expected = channels == 2 ? (copy.getSample (0, i) + copy.getSample (1, i)) * 0.5f
                                                 : copy.getSample (0, i);
            // Nothing was written while the editor count was zero, so this block starts at index 0
            // of the tap's buffer. Equality is exact, as the tap is fed before trim and filters.
            ASSERT_EQ (p->inputTap.buffer[(size_t) i], expected);
        }
    }
}

TEST (AudioPath, MeterParametersFollowTheBlock)
{
    auto p = makeStrip();
    set (*p, "c_on", 1.0f);
    set (*p, "c_thr", -10.0f);
    auto signal = sine (2, 24000, 1000.0, 48000.0, 0.5f);
    run (*p, signal, 256);

    // The entries below are read by position, so the order of the parameter list is part of what
    // this test depends on.
    auto& params = p->getParameters();
    const float gr = p->channels[0].meters.compGr.load();
    // A full scale of 30 dB is mapped onto 0 to 1: a reduction of 3 dB reads 0.1.
    EXPECT_NEAR (params[53]->getValue(), gr / 30.0f, 0.002f) << "m_comp_gr";
    EXPECT_EQ (params[54]->getValue(), 0.0f) << "m_gate_gr with the gate off";
    // The level meters map -60 to +6 dB onto 0 to 1 and follow the peak: 0.5 is -6.02 dB, so 53.98
    // / 66 gives 0.818.
    EXPECT_NEAR (params[55]->getValue(), (db (0.5) + 60.0) / 66.0, 0.003) << "m_in";
    // The final 256 samples, from 24000 - 256 = 23744, as the meter shows the end of the run and
    // not its average. They span over five periods, so the peak is among them.
    const double outDb = db (signal.getMagnitude (0, 23744, 256));
    EXPECT_NEAR (params[56]->getValue(), (outDb + 60.0) / 66.0, 0.003) << "m_out";
}

//==============================================================================
TEST (PairMath, MatchesTheScalarFormulas)
{
    using trc::pair::V2;

    {
        // The sweep starts at 1e-14, below the 1e-12 at which levels are floored, and takes both
        // signs, so floor and absolute value are covered along with the logarithm.
        std::vector<double> x, levels;
        for (double v = 1e-14; v < 1e6; v *= 1.0137)
        {
            x.push_back (v);
            x.push_back (-v);
        }
        x.push_back (HUGE_VAL);
        x.push_back (std::nan (""));
        levels = x;
        trc::bulk::levelDb (levels.data(), (int) levels.size());

        // Stops before the last two entries, infinity and NaN, which the plain formula cannot
        // check and the lines after the loop treat apart.
        for (size_t i = 0; i + 2 < x.size(); ++i)
            ASSERT_NEAR (levels[i], 20.0 * std::log10 (std::max (1e-12, std::abs (x[i]))), 1e-12) << x[i];
        // Infinity must come out as a finite level, or it would spread into the gains worked out
        // from it.
        EXPECT_TRUE (std::isfinite (levels[levels.size() - 2]));
        EXPECT_NEAR (levels.back(), -240.0, 1e-12) << "not a number reads as the floor";
    }

    {
        std::vector<double> d;
        for (double v = -150.0; v < 150.0; v += 0.0173)
            d.push_back (v);
        auto gains = d;
        trc::bulk::dbToGain (gains.data(), (int) gains.size());
        // Compared as a ratio because the gains span 15 decades, where one absolute tolerance
        // would be too loose at the bottom and too tight at the top.
        for (size_t i = 0; i < d.size(); ++i)
            ASSERT_NEAR (gains[i] / std::pow (10.0, d[i] / 20.0), 1.0, 4e-15) << d[i];
    }

    // The even steps would most likely miss these constants, so they are added by value. A vector
    // form that treated such a point differently from the scalar one would show exactly here.
    for (double x = -12.0; x < 12.0; x += 0.0037)
        for (double y : { x, trc::detail::opampK, -trc::detail::opampK, 2.0 * trc::detail::opampL - trc::detail::opampK })
        {
            // Opposite signs share one vector, so each lane must decide for itself; a choice made
            // from one lane alone would spoil the other.
            const V2 v = trc::pair::opampClip (V2 { y, -y });
            ASSERT_EQ (v[0], trc::opampClip (y)) << y;
            ASSERT_EQ (v[1], trc::opampClip (-y)) << y;
        }

    // The lanes get different coefficients and later different inputs, so swapped or shared lanes
    // cannot go unnoticed. The references are copied before processing starts and so begin with
    // the same state.
    trc::Biquad left, right, lRef, rRef;
    left.setAnalog (1.0, 0.3, 2.0, 1.0, 1.1, 3.0, 2000.0, 96000.0);
    right.setAnalog (0.0, 1.0, 0.0, 1.0, 0.7, 5.0, 9000.0, 96000.0);
    lRef = left;
    rRef = right;
    trc::pair::Biquad both;
    both.load (left, &right);
    for (int i = 0; i < 500; ++i)
    {
        const double x = std::sin (i * 0.1), y = std::cos (i * 0.37);
        const V2 out = both.process (V2 { x, y });
        ASSERT_EQ (out[0], lRef.process (x));
        ASSERT_EQ (out[1], rRef.process (y));
    }
    // The pair filter advanced its own loaded copy of the state. Storing hands it back, and the
    // scalar filters must then stand where the references stand after 500 samples.
    both.store (left, &right);
    EXPECT_EQ (left.s1, lRef.s1);
    EXPECT_EQ (right.s2, rRef.s2);
}

TEST (BulkMath, QuickFormsStayWithinTheirStatedErrors)
{
    // The compressor's and expander's levels and every dynamics gain of the strip go through
    // the quick forms: 3e-7 dB for a level, 1e-7 dB for a gain, over the whole range and at
    // the floors and limits the exact forms keep.
    std::vector<double> x;
    // The factor gives about 950 points an octave, so the approximation is checked densely across
    // the mantissa and not only at a few spots in each octave.
    for (double v = 1e-13; v < 1e8; v *= 1.000731)
    {
        x.push_back (v);
        x.push_back (-v);
    }
    for (double v : { 0.0, -0.0, HUGE_VAL, -HUGE_VAL, std::nan (""), 1e-300, 1e300 })
        x.push_back (v);

    auto quick = x, exact = x;
    trc::bulk::quickLevelDb (quick.data(), (int) quick.size());
    trc::bulk::levelDb (exact.data(), (int) exact.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (quick[i])) << x[i];
        ASSERT_NEAR (quick[i], exact[i], 3e-7) << x[i];
        // The library's logarithm is a second judge where it applies: it has no floor, so values
        // under 1e-12 are left out, as are infinities and NaN. 1e300 is still included, at 6000
        // dB.
        if (std::isfinite (x[i]) && std::abs (x[i]) >= 1e-12)
        {
            ASSERT_NEAR (quick[i], 20.0 * std::log10 (std::abs (x[i])), 3e-7) << x[i];
        }
    }

    std::vector<double> db;
    // A double reaches to about 6165 dB upwards and keeps full precision to about -6153 dB, so
    // this range runs close to both ends without overflowing.
    for (double v = -6100.0; v < 6100.0; v += 0.00917)
        db.push_back (v);
    auto gains = db, exactGains = db;
    trc::bulk::quickDbToGain (gains.data(), (int) gains.size());
    trc::bulk::dbToGain (exactGains.data(), (int) exactGains.size());
    // Taking both gains back to dB compares them relatively, which works for values near 1e-305 as
    // well as 1e305.
    for (size_t i = 0; i < db.size(); ++i)
        ASSERT_NEAR (20.0 * std::log10 (gains[i]) - 20.0 * std::log10 (exactGains[i]), 0.0, 1e-7) << db[i];
}

//==============================================================================
namespace
{
    // The per-sample chain written out plainly, one channel after the other, with the scalar
    // stages and the library's log10 and pow: what the strip's block-wise, two-lane loop must
    // reproduce. The character stage is left out (the cases keep it silent).
    struct ReferenceStrip
    {
        // The oversampler's second argument is an exponent: 1 means twice the rate, 2 means four
        // times. The key has a one-channel oversampler of its own, so its filter state never mixes
        // with the audio's. The block given here is the largest that process may be called with.
        ReferenceStrip (TRProcessor& p, int numChannels, int factor, double rate, int block)
            : reader (p.parameters), channels (numChannels),
              os ((size_t) numChannels, factor == 4 ? 2u : 1u, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false),
              keyOs (1, factor == 4 ? 2u : 1u, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false)
        {
            os.initProcessing ((size_t) block);
            keyOs.initProcessing ((size_t) block);
            for (int c = 0; c < 2; ++c)
            {
                // Filters and detectors run on the oversampled signal, so their coefficients and
                // times need that rate: 4 * 48000 = 192000 for the 4x cases.
                channel[c].setSampleRate (factor * rate);
                dynamics[c].setSampleRate (factor * rate);
            }
        }

        // main: the strip's channels; key: a summed key signal or null. Returns the block's
        // largest reduction and smallest gate gain of each channel.
        void process (float* const* main, const float* key, int numSamples, int listenBand,
                      double* blockReduction, double* blockGate)
        {
            trc::StripSettings s;
            reader.fill (s);
            const auto tol = reader.tolerances();
            trc::applyTolerances (s, tol);
            // Filled in by hand after the parameters are read, since the band is a plain member of
            // the processor.
            s.listenBand = listenBand;

            const float* keyUp = nullptr;
            if (s.gateOn && s.gateKey && key != nullptr)
            {
                const float* keyIn[1] { key };
                keyUp = keyOs.processSamplesUp (juce::dsp::AudioBlock<const float> (keyIn, 1, 0, (size_t) numSamples)).getChannelPointer (0);
            }

            // This block refers to the oversampler's own memory. The loop writes its results back
            // into it, and processSamplesDown at the end takes them from there.
            auto up = os.processSamplesUp (juce::dsp::AudioBlock<const float> (main, (size_t) channels, 0, (size_t) numSamples));

            for (int c = 0; c < channels; ++c)
            {
                channel[c].updateFilters (s);
                dynamics[c].setup (s);
            }

            const double trim = std::pow (10.0, s.trim / 20.0);
            // At -90 or below the gain is exactly zero, not the small factor that the formula
            // would give, and a tolerance cannot lift it again.
            const bool cut = s.cut || s.fader <= -90.0;
            const double fader = cut ? 0.0 : std::pow (10.0, (s.fader + tol.faderTol) / 20.0);
            const double makeup = s.compOn ? s.compMakeup : 0.0;
            const bool dyn = s.compOn || s.gateOn;
            const bool eqInPath = s.eq.on && ! s.eq.toSideChain;
            const bool eqInDetector = s.eq.on && s.eq.toSideChain;
            const bool listening = listenBand >= 0 && listenBand <= 3;

            // Reduction counts upwards from 0 and gate gain downwards from 0 dB, so zero is the
            // neutral start for the maximum and the minimum below, and the right reading when
            // dynamics are off.
            for (int c = 0; c < 2; ++c)
                blockReduction[c] = blockGate[c] = 0.0;

            for (size_t i = 0; i < up.getNumSamples(); ++i)
            {
                // Two passes over the channels for each sample: the link needs both detector
                // results before either channel's gain can be applied.
                double pre[2] {}, red[2] {}, gate[2] {};

                for (int c = 0; c < channels; ++c)
                {
                    double x = up.getSample (c, (int) i);
                    x *= trim;
                    if (s.phase)
                        x = -x;
                    x = trc::opampClip (x);
                    if (s.hpfOn) x = channel[c].hpf.process (x);
                    if (s.lpfOn) x = channel[c].lpf.process (x);
                    pre[c] = x;

                    if (dyn)
                    {
                        // The side chain has an equaliser apart from the main one, so x itself
                        // goes on unchanged. Only the compressor gets the result; the gate below
                        // takes x or the key.
                        const double d = eqInDetector ? channel[c].sideEq.process (x) : x;
                        if (s.compOn)
                            red[c] = dynamics[c].compress (d);
                        if (s.gateOn)
                            gate[c] = dynamics[c].gate (keyUp != nullptr ? (double) keyUp[i] : x);
                    }
                }

                if (s.link && channels > 1)
                {
                    // The larger reduction wins for both sides. For the gate the maximum is the
                    // more open value: gains of -30 and -5 dB become -5 for both, so one loud side
                    // keeps the pair open.
                    red[0] = red[1] = std::max (red[0], red[1]);
                    gate[0] = gate[1] = std::max (gate[0], gate[1]);
                }

                for (int c = 0; c < channels; ++c)
                {
                    double y = pre[c];
                    // The three amounts add in dB: a gate of -2, a reduction of 6 and a makeup of
                    // 5 give -3 dB. Without dynamics the clipping stage after the gain is skipped
                    // as well, not merely run at 0 dB.
                    if (dyn)
                        y = trc::opampClip (y * std::pow (10.0, (gate[c] - red[c] + makeup) / 20.0));
                    // Listening is tested first and so displaces the main equaliser whether that
                    // is on or off; it still comes after the dynamics.
                    if (listening)
                        y = trc::opampClip (channel[c].listenFilter.process (y));
                    else if (eqInPath)
                        y = trc::opampClip (channel[c].mainEq.process (y));
                    up.setSample (c, (int) i, (float) (y * fader));
                    blockReduction[c] = std::max (blockReduction[c], red[c]);
                    blockGate[c] = std::min (blockGate[c], gate[c]);
                }
            }

            // Wraps the caller's arrays, so the result replaces the input that was passed in.
            juce::dsp::AudioBlock<float> out (main, (size_t) channels, 0, (size_t) numSamples);
            os.processSamplesDown (out);
        }

        trc::StripParameters reader;
        int channels;
        trc::Channel channel[2];
        trc::Dynamics dynamics[2];
        juce::dsp::Oversampling<float> os, keyOs;
    };
}

TEST (AudioPath, EverySectionMatchesThePlainPerSampleChain)
{
    using Setting = std::pair<const char*, float>;
    struct Case
    {
        const char* name;
        int channels, factor, keyChannels, listenBand;
        std::vector<Setting> settings;
    };

    const std::vector<Setting> everything { { "hpf_on", 1 }, { "hpf", 0.4f }, { "lpf_on", 1 }, { "lpf", 0.3f },
                                            { "trim", 4 }, { "c_on", 1 }, { "c_thr", -8 }, { "c_rat", 6.5f },
                                            { "c_gain", 5 }, { "g_on", 1 }, { "g_thr", 2 }, { "g_hyst", 6 },
                                            { "eq_on", 1 }, { "lg", 0.7f }, { "m1g", 0.3f }, { "m2g", 0.8f },
                                            { "hg", 0.65f }, { "h_shelf", 1 }, { "fader", -4 } };
    // Additions come after the base and are applied in that order, so an id given twice ends with
    // the later value.
    auto with = [&] (std::vector<Setting> extra)
    {
        auto all = everything;
        all.insert (all.end(), extra.begin(), extra.end());
        return all;
    };

    const Case cases[] {
        { "stereo linked 2x", 2, 2, 0, -1, everything },
        { "stereo unlinked 4x, phase, fast, auto release", 2, 4, 0, -1,
          with ({ { "link", 0 }, { "phase", 1 }, { "c_fast", 1 }, { "c_rel", 10 }, { "c_pull", 1 }, { "g_fast", 1 } }) },
        { "mono 2x, tolerances", 1, 2, 0, -1, with ({ { "ch_tol", 1 }, { "ch_seed", 0.3f } }) },
        { "eq in the side chain", 2, 2, 0, -1, with ({ { "eq_dyn", 1 } }) },
        { "expander", 2, 2, 0, -1, with ({ { "g_exp", 1 }, { "g_range", 20 } }) },
        { "ducker", 2, 4, 0, -1, with ({ { "g_exp", 1 }, { "g_inv", 1 }, { "g_pull", 1 } }) },
        { "inverted gate on a stereo key", 2, 2, 2, -1, with ({ { "g_inv", 1 }, { "g_key", 1 } }) },
        { "gate alone on a mono key, mono", 1, 4, 1, -1, { { "g_on", 1 }, { "g_key", 1 }, { "g_thr", 5 } } },
        { "listening to the LF shelf", 2, 2, 0, 0, with ({ { "l_shelf", 1 } }) },
        { "listening to the HMF", 2, 2, 0, 2, everything },
    };

    const double fs = 48000.0;
    const int block = 128;

    for (const auto& c : cases)
    {
        auto p = std::make_unique<TRProcessor> (striptest::railName);
        juce::AudioProcessor::BusesLayout layout;
        const auto mainSet = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.add (mainSet);
        layout.inputBuses.add (c.keyChannels == 0 ? juce::AudioChannelSet::disabled()
                               : c.keyChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (mainSet);
        ASSERT_TRUE (p->setBusesLayout (layout)) << c.name;
        // Tolerances are switched off before the case's settings are applied, so a case can turn
        // them on again. Quality comes before prepareToPlay, which has to see the right factor.
        set (*p, "ch_tol", 0.0f);
        set (*p, "quality", c.factor == 4 ? 1.0f : 0.0f);
        for (auto [id, v] : c.settings)
            set (*p, id, v);
        p->prepareToPlay (fs, block);
        p->listenBand = c.listenBand;

        ReferenceStrip ref (*p, c.channels, c.factor, fs, block);

        // A swelling tone with different partials per side, through a whole swell (the gate
        // closes near its foot), and a key that comes and goes.
        const int total = 120 * block;
        juce::AudioBuffer<float> buffer (c.channels + c.keyChannels, block);
        juce::AudioBuffer<float> expected (c.channels, block);
        juce::MidiBuffer midi;
        float worst = 0.0f;
        double worstMeter = 0.0;

        for (int start = 0; start < total; start += block)
        {
            for (int i = 0; i < block; ++i)
            {
                const double t = (start + i) / fs;
                // The swell repeats each 0.25 s between 0.05 and 0.95, and the run lasts 120 * 128
                // / 48000 = 0.32 s, so it passes both the peak and the foot where levels cross the
                // thresholds.
                const double swell = 0.05 + 0.9 * std::pow (std::sin (striptest::pi * 4.0 * t), 2.0);
                for (int ch = 0; ch < c.channels; ++ch)
                    buffer.setSample (ch, i, (float) (swell * (0.7 * std::sin (2.0 * striptest::pi * (180.0 + 170.0 * ch) * t)
                                                               + 0.3 * std::sin (2.0 * striptest::pi * 3100.0 * t))));
                for (int k = 0; k < c.keyChannels; ++k)
                    buffer.setSample (c.channels + k, i, (float) ((std::fmod (t, 0.1) < 0.05 ? 0.8 : 0.001)
                                                                   * std::sin (2.0 * striptest::pi * 90.0 * t)));
            }

            // The reference takes the key as the plain sum of its channels, not their average. It
            // is formed before processBlock, which works in the same buffer.
            juce::AudioBuffer<float> key (1, block);
            for (int i = 0; i < block; ++i)
            {
                float sum = 0.0f;
                for (int k = 0; k < c.keyChannels; ++k)
                    sum += buffer.getSample (c.channels + k, i);
                key.setSample (0, i, sum);
            }

            // Copied first so that both chains start from the same input, as each overwrites its
            // own buffer.
            for (int ch = 0; ch < c.channels; ++ch)
                expected.copyFrom (ch, 0, buffer, ch, 0, block);

            double reduction[2], gate[2];
            ref.process (expected.getArrayOfWritePointers(), c.keyChannels > 0 ? key.getReadPointer (0) : nullptr, block,
                         c.listenBand, reduction, gate);
            p->processBlock (buffer, midi);

            for (int ch = 0; ch < c.channels; ++ch)
            {
                // The worst error of the whole run is kept, so a short deviation, such as one
                // while the gate moves, is not averaged away.
                for (int i = 0; i < block; ++i)
                    worst = std::max (worst, std::abs (buffer.getSample (ch, i) - expected.getSample (ch, i)));

                const auto& meters = p->channels[(size_t) ch].meters;
                // The meters must hold the extremes of this very block, which process returns in
                // the same sense: largest reduction, lowest gate gain. Both are in dB.
                worstMeter = std::max ({ worstMeter, std::abs (meters.compGr.load() - reduction[ch]),
                                         std::abs (meters.gateGain.load() - gate[ch]) });
            }
        }

        // Near and not equal, because the strip takes its levels and gains from the quick forms
        // while the reference uses log10 and pow. 2e-6 is about -114 dB against full scale.
        EXPECT_LT (worst, 2e-6f) << c.name;
        EXPECT_LT (worstMeter, 1e-4) << c.name << ": block reduction and gate gain";
    }
}
