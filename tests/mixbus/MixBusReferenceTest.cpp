/*
 * Runs the processor and a plain model of it side by side over a table of settings and compares
 * samples, meters and rail state. A row's knobs go into the processor with apply and come back
 * with asStored, so both sides work from the same floats. ReferenceBus::process then takes the
 * same blocks as processBlock: rail sag, character stage, up-sampling, noise, clip, high-pass,
 * compressor, fader, down-sampling and output meters. The model keeps its state between blocks, so
 * it must see the same block lengths, strip loads and quality switches in the same order. Both
 * sides use the same oversampler type, so their delays match and samples are compared without
 * alignment.
 */
#include "MixBusTestUtil.h"
#include "dsp/CharacterStage.h"
#include "dsp/PowerRail.h"
#include <juce_dsp/juce_dsp.h>
#include <functional>

using namespace mbtest;

// The whole bus written out plainly, one sample and one channel at a time, with the framework's
// oversampler and the library's maths, and the processor's output and meters held against it.
// Only the base-rate character stage is the engine's own (it has its tests with the strip).
namespace
{
    /** The bus's knobs in plain values; the defaults are the processor's. */
    struct Knobs
    {
        // chans 0 means AUTO. ratio and release are knob positions: 3 stands for 2:1 in slopeOf,
        // and a release of 9.9 or more is automatic.
        bool noise = true;
        int chans = 0;
        bool compOn = false, pull = false, fast = false;
        float threshold = 10.0f, ratio = 3.0f, release = 10.0f, makeup = 0.0f;
        float fader = 0.0f;
        bool cut = false, bypass = false;
        int engine = 0;
        float drive = 0.5f, push = 0.0f, bloom = 0.0f, globalDrive = 0.0f, sag = 0.0f;
        bool fourTimes = false;
    };

    // Sets all 19 knobs, including those a row leaves alone. A new knob has to be added to Knobs,
    // here and in asStored together, or the model runs on its default while the processor uses
    // something else.
    void apply (MBProcessor& bus, const Knobs& k)
    {
        setParam (bus, "noise", k.noise ? 1.0f : 0.0f);
        setParam (bus, "chans", (float) k.chans);
        setParam (bus, "c_on", k.compOn ? 1.0f : 0.0f);
        setParam (bus, "c_pull", k.pull ? 1.0f : 0.0f);
        setParam (bus, "c_fast", k.fast ? 1.0f : 0.0f);
        setParam (bus, "c_thr", k.threshold);
        setParam (bus, "c_rat", k.ratio);
        setParam (bus, "c_rel", k.release);
        setParam (bus, "c_gain", k.makeup);
        setParam (bus, "fader", k.fader);
        setParam (bus, "cut", k.cut ? 1.0f : 0.0f);
        setParam (bus, "bypass", k.bypass ? 1.0f : 0.0f);
        setParam (bus, "ch_engine", (float) k.engine);
        setParam (bus, "ch_drive", k.drive);
        setParam (bus, "ch_push", k.push);
        setParam (bus, "ch_bloom", k.bloom);
        setParam (bus, "g_drive", k.globalDrive);
        setParam (bus, "sag", k.sag);
        setParam (bus, "quality", k.fourTimes ? 1.0f : 0.0f);
    }

    // The knobs as the host's parameters hold them (ranges quantise nothing here, but the
    // reference must see exactly the floats the processor reads).
    Knobs asStored (MBProcessor& bus)
    {
        // getRawParameterValue gives the plain value rather than the 0 to 1 form. Switches are
        // stored as 0 or 1, hence the test against 0.5.
        const auto get = [&bus] (const char* id) { return bus.parameters.getRawParameterValue (id)->load(); };
        Knobs k;
        k.noise = get ("noise") > 0.5f;
        k.chans = (int) get ("chans");
        k.compOn = get ("c_on") > 0.5f;
        k.pull = get ("c_pull") > 0.5f;
        k.fast = get ("c_fast") > 0.5f;
        k.threshold = get ("c_thr");
        k.ratio = get ("c_rat");
        k.release = get ("c_rel");
        k.makeup = get ("c_gain");
        k.fader = get ("fader");
        k.cut = get ("cut") > 0.5f;
        k.bypass = get ("bypass") > 0.5f;
        k.engine = (int) get ("ch_engine");
        k.drive = get ("ch_drive");
        k.push = get ("ch_push");
        k.bloom = get ("ch_bloom");
        k.globalDrive = get ("g_drive");
        k.sag = get ("sag");
        k.fourTimes = get ("quality") > 0.5f;
        return k;
    }

    double clip (double x)
    {
        // L is 2.512 and the knee K starts at 2.236. Up to K the signal passes unchanged, and from
        // 2.788 on it stays at L.
        const double L = std::pow (10.0, 8.0 / 20.0), K = 0.89 * L;
        if (std::abs (x) <= K)
            return x;
        // Between the two a parabola joins both straight parts without a corner: its slope is 1 -
        // w, so 1 at the knee and 0 at the top. An input of 2.512 gives w = 0.5 and 2.236 + 0.276
        // * 0.75 = 2.443. Without the cap at 1 the parabola would turn down again for louder
        // input.
        const double w = std::min (1.0, (std::abs (x) - K) / (2.0 * (L - K)));
        const double y = std::min (L, K + (L - K) * (2.0 * w - w * w));
        return x < 0.0 ? -y : y;
    }

    // Step of a one-pole smoother, the share of the remaining distance covered per sample: 0.03 s
    // at 96 kHz gives about 0.00035. The lower limit on seconds avoids a division by zero.
    double coefficient (double seconds, double fs) { return 1.0 - std::exp (-1.0 / (std::max (seconds, 1e-6) * fs)); }

    double slopeOf (double position)
    {
        // Ratios at the eleven knob positions; the last one stands in for a limiter.
        const double R[] { 1, 1.25, 1.5, 2, 2.5, 3, 4, 6, 10, 20, 1e9 };
        const double r = std::clamp (position, 0.0, 10.0);
        // Stops at 9 so that i + 1 stays inside the table. Position 10 then uses the last pair
        // with a fraction of 1.
        const int i = std::min ((int) std::floor (r), 9);
        // Interpolates the slope 1 - 1/R, not the ratio itself. Position 6.5 lies between 4:1 and
        // 6:1, so it gives the middle of 0.75 and 0.833, which is 0.792.
        return (1.0 - 1.0 / R[i]) + (r - i) * ((1.0 - 1.0 / R[i + 1]) - (1.0 - 1.0 / R[i]));
    }

    // State falls into two groups. The oversampler, high-pass, detector and VU belong to one
    // oversampling factor and are renewed by setFactor. The noise generator, rail sag, peak hold,
    // output meters and character stage carry on across a switch.
    struct ReferenceBus
    {
        ReferenceBus (double baseRate, int numChannels, int maxBlock, bool fourTimes)
            : rate (baseRate), channels (numChannels), blockSize (maxBlock)
        {
            character.prepare (rate);
            setFactor (fourTimes ? 4 : 2);
        }

        void setFactor (int newFactor)
        {
            factor = newFactor;
            // The second argument counts doubling stages, so 2 means 4x and 1 means 2x.
            os = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) channels, factor == 4 ? 2 : 1,
                juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
            os->initProcessing ((size_t) blockSize);

            fs = factor * rate;
            const double w = 2.0 * juce::MathConstants<double>::pi * 5.0;
            const double wc = std::min (0.9 * juce::MathConstants<double>::pi * fs, w);
            const double K = wc / std::tan (wc / (2.0 * fs));
            const double t = K + w;
            // A first-order high-pass in second-order form: numerator and denominator share the
            // factor (1 + z^-1), which cancels. The numerator K (1 - z^-2) is zero at DC, so an
            // offset dies away.
            b0 = K / t; b1 = 0.0; b2 = -K / t; a1 = 2.0 * w / t; a2 = (w - K) / t;
            // The old states were built up at another rate and would sound as a step under the new
            // coefficients.
            for (int c = 0; c < 2; ++c)
                s1[c] = s2[c] = vu[c] = 0.0;
            g1 = g2 = g3 = 0.0;
            vuCoeff = 1.0 - std::exp (-1.0 / (fs * 0.065));
        }

        // Lehmer generator and polar method, one value at a time.
        double uniform()
        {
            // The first draw is the low digit and the second the high digit of one large number,
            // mapped to -1 up to 1. Swapping them changes the sequence. The 64-bit state holds the
            // product before the modulo without overflow.
            const double a = (double) (lehmer = lehmer * 48271u % 2147483647u);
            const double b = (double) (lehmer = lehmer * 48271u % 2147483647u);
            return ((a - 1.0) + (b - 1.0) * 2147483646.0) / (2147483646.0 * 2147483646.0) * 2.0 - 1.0;
        }

        double gauss()
        {
            // A pair of draws yields two values. The second waits here for the next call, so in
            // stereo the two usually go to left and right of one sample.
            if (haveSaved)
            {
                haveSaved = false;
                return saved;
            }
            double u, w, s;
            // Points outside the unit circle are drawn again, and s == 0 too, since the line below
            // divides by s and takes its logarithm.
            do { u = uniform(); w = uniform(); s = u * u + w * w; } while (s > 1.0 || s == 0.0);
            const double f = std::sqrt (-2.0 * std::log (s) / s);
            saved = w * f;
            haveSaved = true;
            return u * f;
        }

        double compress (double d, const Knobs& k)
        {
            // Level above threshold in dB, with 0 dBFS counted as 16. At a threshold of 10 that is
            // 6 dB over, or 26 with pull. The floor of 1e-12 keeps the logarithm finite in
            // silence.
            const double over = 20.0 * std::log10 (std::max (1e-12, d)) + 18.0 - 2.0 + (k.pull ? 20.0 : 0.0) - k.threshold;
            const double s = slopeOf (k.ratio);
            // The knee is 2 dB wide and meets both straight parts: at over = 1 it gives s, the
            // same as s * over. With s = 0.5, a level right at the threshold already gets 0.125
            // dB.
            const double target = over <= -1.0 ? 0.0 : over >= 1.0 ? s * over : s * (over + 1.0) * (over + 1.0) / 4.0;

            const double attackEnd = k.fast ? 1e-4 : 1e-3;
            const bool autoRelease = k.release >= 9.9;
            // Release time in seconds, from 0.03 upwards on an exponential scale: position 4 gives
            // 0.03 * 6.43 = 0.193. Automatic release uses 0.2 here and adds the slow path g3.
            const double D = autoRelease ? 0.2 : k.release < 0.0 ? 0.03 : 0.03 * std::pow (100.0, std::min ((double) k.release, 9.9) / 9.9);

            // The release of g1, at most 40 ms. It is replaced below while the target is above g1.
            double coeff = coefficient (std::min (D, 0.04), fs);
            if (target > g1)
            {
                // The attack quickens with the distance still to go: up to 3 dB it is 7 ms, from
                // 12 dB on it is attackEnd. At 7.5 dB, x becomes 4, which is the geometric middle,
                // about 2.6 ms when attackEnd is 1 ms.
                double x = (target - g1 - 3.0) / 9.0;
                x = x < 0.0 ? 0.0 : std::min (x, 1.0) * 8.0;
                const int i = std::min ((int) std::floor (x), 7);
                const auto attack = [&] (int j)
                {
                    const double t = j / 8.0;
                    return coefficient (std::exp ((1.0 - t) * std::log (0.007) + t * std::log (attackEnd)), fs);
                };
                // Interpolates between coefficients at nine fixed points, not between times.
                // Computing the exact time for x would give slightly different gains.
                coeff = attack (i) + (x - i) * (attack (i + 1) - attack (i));
            }
            g1 += (target - g1) * coeff;
            g2 += (target - g2) * (target > g2 ? coefficient (0.03, fs) : coefficient (D, fs));
            g3 = autoRelease ? g3 + (target - g3) * (target > g3 ? coefficient (0.4, fs) : coefficient (1.8, fs)) : 0.0;
            // The largest path wins. A short peak mostly moves g1, which lets go quickly; longer
            // loud passages fill g2 and, with automatic release, g3, which then holds the
            // reduction for longer.
            return std::max (g1, std::max (g2, g3));
        }

        /** One host block (at most the prepared size); stripLoads are this block's fresh slots. */
        void process (juce::AudioBuffer<float>& buffer, const Knobs& k, const std::vector<float>& stripLoads)
        {
            const int N = buffer.getNumSamples();
            // Comes first, so the block in which quality changes is already processed at the new
            // factor, from cleared states.
            if ((k.fourTimes ? 4 : 2) != factor)
                setFactor (k.fourTimes ? 4 : 2);

            // The rail: this bus is the only one, so it owns it.
            double sum = 0.0;
            for (auto load : stripLoads)
                sum += (double) load;
            // Sums up to the constant give no sag, and beyond it each doubling adds 3 * sag, up to
            // 4. Three loads of 0.3 make 0.9, about 7.1 times the constant, so 8.5 at full sag,
            // which is cut to 4.
            const double target = std::min (std::log2 (std::max (sum / 0.12679145539688907 - 1.0, 0.0) + 1.0) * 3.0 * k.sag, 4.0);
            const double tau = target > ownerSag ? 0.015 : 0.25;
            // One step per block, with the block's duration in the exponent, so short blocks move
            // it less. Towards 4, a block of 256 at 48 kHz covers 30% of the way and reaches 1.2.
            ownerSag += (1.0 - std::exp (-((double) N / rate) / tau)) * (target - ownerSag);
            // Set before the noise amplitude is worked out, so AUTO counts the strips of this same
            // block.
            railStrips = (int) stripLoads.size();

            // Under bypass the character stage is not run at all, so its state stands still.
            if (! k.bypass)
            {
                trc::CharacterSettings cs;
                cs.engine = k.engine;
                cs.drive = k.drive;
                cs.personality = 0.3333;
                cs.hardness = 0.74;
                cs.push = (double) (k.push + k.globalDrive);
                cs.bloom = k.bloom;
                cs.depth = 0.0;
                // Rounded to float before it is widened again; without that the stage would get
                // slightly different bits from the smoothed double.
                cs.sag = (double) (float) ownerSag;
                cs.seed = 0.5;
                character.process (buffer.getArrayOfWritePointers(), channels, N, cs);
            }

            juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) N);
            // up refers to the oversampler's own memory. What setSample writes there is what
            // processSamplesDown later turns into the output.
            auto up = os->processSamplesUp (block);

            if (k.bypass)
            {
                // Only the gain reduction is cleared. The VU and peak hold keep their last values,
                // and the signal still goes up and down through the oversampler, so the delay
                // stays the same.
                gr = 0.0f;
            }
            else
            {
                // Zero also means that no random values are drawn, so the generator does not
                // advance while noise is off.
                double A = 0.0;
                if (k.noise)
                {
                    // Order of precedence: the knob, then live strips, then the console's count,
                    // then 24.
                    const int C = k.chans > 0 ? k.chans : railStrips > 0 ? railStrips : consoleCount > 0 ? consoleCount : 24;
                    // For 24 channels the sum is 27.96 - 138.8 = -110.8 dB, or 2.87e-6. At 96 kHz
                    // internally the root adds a factor of 1.55, which makes about 4.4e-6.
                    A = std::pow (10.0, (20.0 * std::log10 (std::max (C, 1) + 1.0) - 120.8 - 18.0) / 20.0)
                        * std::sqrt (fs * 0.5 / 20000.0);
                }
                // At -90 the gain is exactly 0, not the 3.2e-5 the formula would give, so the
                // output is true silence.
                const double g = (k.cut || k.fader <= -90.0f) ? 0.0 : std::pow (10.0, k.fader / 20.0);
                const double mk = k.compOn ? (double) k.makeup : 0.0;
                float blockPeak[2] {};
                float blockGr = 0.0f;

                for (size_t i = 0; i < up.getNumSamples(); ++i)
                {
                    double y[2] {};
                    // Both channels must be through the high-pass before the detector runs, as it
                    // takes the louder of the two. Drawing noise inside this loop also fixes which
                    // channel gets which value.
                    for (int j = 0; j < channels; ++j)
                    {
                        double x = up.getSample (j, (int) i);
                        if (A > 0.0)
                            x = x + A * (0.0 + 1.0 * gauss());
                        x = clip (x);
                        y[j] = b0 * x + s1[j];
                        // s1 needs the old s2, so these two updates cannot change places.
                        s1[j] = b1 * x - a1 * y[j] + s2[j];
                        s2[j] = b2 * x - a2 * y[j];
                    }

                    double h = 1.0;
                    if (k.compOn)
                    {
                        const double d = channels > 1 ? std::max (std::abs (y[0]), std::abs (y[1])) : std::abs (y[0]);
                        const double R = compress (d, k);
                        // One gain for both channels keeps the stereo image in place. It carries
                        // make-up and reduction together.
                        h = std::pow (10.0, (mk - R) / 20.0);
                        blockGr = std::max (blockGr, (float) R);
                    }

                    for (int j = 0; j < channels; ++j)
                    {
                        double v = y[j];
                        // The make-up stage clips on its own, before the fader. A low fader
                        // therefore does not undo clipping caused by make-up gain.
                        if (k.compOn)
                            v = clip (v * h);
                        v = clip (v * g);
                        up.setSample (j, (int) i, (float) v);
                        vu[j] += (std::abs (v) - vu[j]) * vuCoeff;
                        blockPeak[j] = std::max (blockPeak[j], (float) std::abs (v));
                    }
                }

                for (int j = 0; j < 2; ++j)
                {
                    // A mono bus shows its single channel on both meters.
                    const int src = j < channels ? j : 0;
                    // The VU averages the rectified signal. A sine of amplitude 1 averages 0.6366,
                    // times 1.1107 is 0.7071, its rms, and the reading comes to about 11.
                    vuDb[j] = (float) (20.0 * std::log10 (std::max (1e-12, vu[src] * 1.1107)) + 18.0 - 4.0);
                    peak[j] = std::max (peak[j], blockPeak[src]);
                }
                gr = blockGr;
            }

            os->processSamplesDown (block);

            for (int j = 0; j < 2; ++j)
            {
                // Taken after down-sampling and outside the bypass branch, so this meter follows
                // the output in bypass as well. It rises at once and falls by 20 dB per second,
                // about 0.107 dB for 256 samples at 48 kHz.
                const auto p = buffer.getMagnitude (j < channels ? j : 0, 0, N);
                outDb[j] = std::max (outDb[j] - (float) (20.0 * N / rate), 20.0f * std::log10 (std::max (p, 1e-6f)));
            }
        }

        const double rate;
        const int channels, blockSize;
        int factor = 0;
        double fs = 0.0;
        std::unique_ptr<juce::dsp::Oversampling<float>> os;
        trc::CharacterStage character;
        // The start value fixes the whole noise sequence. Since setFactor leaves it and the saved
        // value alone, a quality switch continues the sequence.
        std::uint64_t lehmer = 12345;
        bool haveSaved = false;
        double saved = 0.0;
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1[2] {}, s2[2] {};
        double g1 = 0, g2 = 0, g3 = 0;
        double vu[2] {}, vuCoeff = 0.0;
        double ownerSag = 0.0;
        int railStrips = 0, consoleCount = 0;
        float vuDb[2] { -60.0f, -60.0f }, peak[2] {}, gr = 0.0f, outDb[2] { -100.0f, -100.0f };
    };

    // A programme with some DC, a loud passage (knee, clips, attack) and a quiet one (release).
    juce::AudioBuffer<float> programme (int numChannels, int numSamples, double rate, float level)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
            {
                const double t = i / rate;
                const double envelope = i < numSamples / 3 ? 0.3 : i < 2 * numSamples / 3 ? 1.0 : 0.05;
                // The channels play 220 and 308 Hz, so the louder one, which drives the linked
                // detector, keeps changing.
                const double x = std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (1.0 + 0.4 * c) * t)
                               + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 3100.0 * t);
                // The offset is added after the level and is the same in all rows.
                buffer.setSample (c, i, (float) (level * envelope * x + 0.05));
            }
        return buffer;
    }
}

TEST (MixBusReference, ProcessorFollowsThePlainBusPath)
{
    struct Row
    {
        const char* name;
        double rate;
        int channels;
        float level;
        std::function<void (Knobs&)> set;
        // The fields from here on have defaults, so most rows end at the knobs. Rows are filled by
        // position: reordering the fields would silently change what the numbers mean.
        int strips = 0;          // strips on the rail, each publishing stripLoad
        float stripLoad = 0.0f;
        int consoleCount = 0;
        int switchAt = -1;       // block at which "quality" flips
    };

    const Row rows[] {
        { "defaults (noise, AUTO 24)", 48000.0, 2, 0.5f, [] (Knobs&) {} },
        { "noise off, 4x, 44.1 kHz", 44100.0, 2, 0.5f, [] (Knobs& k) { k.noise = false; k.fourTimes = true; } },
        { "compressor, manual release, make-up, fader", 48000.0, 2, 0.8f, [] (Knobs& k)
          { k.noise = false; k.compOn = true; k.threshold = -4.0f; k.ratio = 6.5f; k.release = 4.0f; k.makeup = 5.0f; k.fader = -3.5f; } },
        { "compressor pull, fast, auto release, 4x", 96000.0, 2, 0.9f, [] (Knobs& k)
          { k.compOn = true; k.pull = true; k.fast = true; k.threshold = 2.0f; k.ratio = 9.5f; k.fourTimes = true; } },
        { "engine 1, push, drive, bloom, noise at 8, 4x", 48000.0, 2, 0.7f, [] (Knobs& k)
          { k.engine = 1; k.drive = 0.8f; k.push = 6.0f; k.globalDrive = 3.0f; k.bloom = 0.4f; k.chans = 8; k.fourTimes = true; } },
        { "everything on at 4x", 48000.0, 2, 0.9f, [] (Knobs& k)
          { k.engine = 1; k.compOn = true; k.fast = true; k.makeup = 3.0f; k.fader = 2.0f; k.fourTimes = true; } },
        { "loud into the clips, fader +10", 48000.0, 2, 1.6f, [] (Knobs& k) { k.fader = 10.0f; k.compOn = true; k.makeup = 12.0f; } },
        { "rail sag from three strips, AUTO counts them", 48000.0, 2, 0.6f, [] (Knobs& k)
          { k.engine = 1; k.sag = 1.0f; k.globalDrive = -2.0f; }, 3, 0.3f },
        { "console count without rail strips", 48000.0, 2, 0.4f, [] (Knobs&) {}, 0, 0.0f, 12 },
        { "cut", 48000.0, 2, 0.7f, [] (Knobs& k) { k.cut = true; k.compOn = true; k.engine = 1; } },
        { "fader at -90", 48000.0, 2, 0.7f, [] (Knobs& k) { k.fader = -90.0f; } },
        { "fader at -89", 48000.0, 2, 0.7f, [] (Knobs& k) { k.fader = -89.0f; } },
        { "mono, compressor, engine 1, noise", 48000.0, 1, 0.8f, [] (Knobs& k)
          { k.compOn = true; k.pull = true; k.engine = 1; k.chans = 2; } },
        { "bypass", 48000.0, 2, 0.7f, [] (Knobs& k) { k.bypass = true; k.engine = 1; k.compOn = true; } },
        { "quality switch while playing", 48000.0, 2, 0.8f, [] (Knobs& k) { k.compOn = true; k.engine = 1; }, 0, 0.0f, 0, 9 },
    };

    constexpr int prepared = 256;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TestRail rail;
        Knobs knobs;
        row.set (knobs);

        auto bus = makeBus (rail, row.rate, prepared, row.channels);
        apply (*bus, knobs);
        bus->prepareToPlay (row.rate, prepared);
        bus->linkChannelCount (row.consoleCount);
        // Read back after everything is set, and before the model is built from it. From here on
        // knobs holds the stored floats, not the row's literals.
        knobs = asStored (*bus);

        std::vector<std::unique_ptr<trc::PowerRail>> strips;
        for (int s = 0; s < row.strips; ++s)
            strips.push_back (std::make_unique<trc::PowerRail> (rail.c_str()));

        ReferenceBus reference (row.rate, row.channels, prepared, knobs.fourTimes);
        reference.consoleCount = row.consoleCount;

        // 0.6 s is 28800 samples at 48 kHz, so quiet, loud and very quiet parts last 0.2 s each.
        const int total = (int) (row.rate * 0.6);
        auto input = programme (row.channels, total, row.rate, row.level);
        auto expected = input;
        double worst = 0.0, largest = 0.0;
        int start = 0;

        // Blocks of changing length up to the prepared size.
        for (int b = 0; start < total; ++b)
        {
            if (b == row.switchAt)
            {
                // Both sides switch before the same block. Changing only one of them would leave
                // the filters at different rates.
                setParam (*bus, "quality", knobs.fourTimes ? 0.0f : 1.0f);
                knobs.fourTimes = ! knobs.fourTimes;
            }

            // Every fifth block is short: block 3 has 40 samples, block 8 has 38, block 13 has 43.
            // This exercises smoothing per block and odd run lengths of the noise.
            const int length = std::min (total - start, b % 5 == 3 ? 37 + b % 7 : prepared);
            std::vector<float> loads;
            for (auto& s : strips)
            {
                // Published again before each block, matching the loads handed to the model for
                // that block.
                s->publishLoad (row.stripLoad);
                loads.push_back (row.stripLoad);
            }

            // Both buffers refer to slices of the long ones without copying, so processing
            // replaces the samples in input and expected in place.
            juce::AudioBuffer<float> got (input.getArrayOfWritePointers(), row.channels, start, length);
            juce::AudioBuffer<float> want (expected.getArrayOfWritePointers(), row.channels, start, length);
            juce::MidiBuffer midi;
            bus->processBlock (got, midi);
            reference.process (want, knobs, loads);

            for (int c = 0; c < row.channels; ++c)
                for (int i = 0; i < length; ++i)
                {
                    worst = std::max (worst, (double) std::abs (got.getSample (c, i) - want.getSample (c, i)));
                    largest = std::max (largest, (double) std::abs (want.getSample (c, i)));
                }

            // Checked per block and fatal, because a sag that has drifted would spoil all later
            // samples and hide where it began.
            ASSERT_NEAR (bus->currentSag.load(), (float) reference.ownerSag, 1e-6f) << "block " << b;
            ASSERT_EQ (bus->railStrips.load(), reference.railStrips) << "block " << b;
            start += length;
        }

        EXPECT_LT (worst, 2e-6) << "largest " << largest;
        if (! knobs.cut && knobs.fader > -90.0f)
        {
            // Rules out a match between two silent outputs. The bound lies below the quietest
            // audible row: at -89 dB the gain is 3.5e-5.
            EXPECT_GT (largest, 1e-5);
        }
        else
        {
            EXPECT_EQ (largest, 0.0);
        }

        for (int j = 0; j < 2; ++j)
        {
            EXPECT_NEAR (bus->vuDb[(size_t) j].load(), reference.vuDb[j], 1e-3) << "VU " << j;
            EXPECT_NEAR (bus->peakHold[(size_t) j].load(), reference.peak[j], 2e-6) << "peak " << j;
            auto* outMeter = bus->getParameters()[20 + j];
            // The meter maps -60 to +6 dB onto 0 to 1, so 0 dB reads 0.909. The tolerance amounts
            // to about 0.14 dB.
            EXPECT_NEAR (outMeter->getValue(), juce::jlimit (0.0f, 1.0f, (reference.outDb[j] + 60.0f) / 66.0f), 0.0021f)
                << "output meter " << j;
        }
        EXPECT_NEAR (bus->grDb.load(), reference.gr, 1e-4);
        if (knobs.compOn && ! knobs.bypass && row.level > 0.5f)
        {
            // Makes sure the compressor really worked in these rows, otherwise comparing two zeros
            // would pass.
            EXPECT_GT (reference.gr, 0.5f);
        }
        // The meter's full scale is 20 dB, so 5 dB of reduction reads 0.25.
        EXPECT_NEAR (bus->getParameters()[19]->getValue(), knobs.compOn && ! knobs.bypass ? reference.gr / 20.0f : 0.0f, 0.0021f);
    }
}
