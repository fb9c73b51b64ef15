// The strip panel's periodic refresh. It reads the processor only through atomics, the
// lock-free spectrum taps and the parameters' raw values, and repaints only what moved
// past its dead band. After its first call it allocates nothing (but for a preferences
// file poll, a program change or a track name change).
#include "strip_editor/StripPanel.h"
#include "engine/Presets.h"
#include "dsp/StripSettings.h"

namespace
{
    const char* const analyserTexts[] { "Spettro: in + out", "Spettro: out", "Spettro: spento" };
    const auto& gainIds = EqGraph::gId;
}

void StripPanel::takeMeters (float& inPeak, float& outPeak, float& compGr, float& gateGain)
{
    auto* bus = processor.getBus (true, 0);
    const int n = bus != nullptr && bus->getNumberOfChannels() >= 2 ? 2 : 1;

    inPeak = outPeak = 0.0f;
    compGr = 0.0f;
    gateGain = 0.0f;
    float maxGr = -1.0e30f, minGate = 1.0e30f;

    for (int c = 0; c < n; ++c)
    {
        auto& m = processor.channels[(size_t) c].meters;
        inPeak = juce::jmax (inPeak, m.inPeak.exchange (0.0f));
        outPeak = juce::jmax (outPeak, m.outPeak.exchange (0.0f));
        maxGr = juce::jmax (maxGr, m.compGr.load());
        minGate = juce::jmin (minGate, m.gateGain.load());
    }

    compGr = juce::jmax (0.0f, maxGr);
    gateGain = juce::jmin (0.0f, minGate);
}

void StripPanel::showProgram (int program)
{
    shownProgram = program;
    presetBox.setSelectedId (program + 1, juce::dontSendNotification);

    if (kPresets.empty())
        return;

    const auto& preset = kPresets[(size_t) juce::jlimit (0, (int) kPresets.size() - 1, program)];

    if (juce::String (juce::CharPointer_UTF8 (preset.category)) == "Console")
    {
        eqGraph.presetName = {};

        for (int b = 0; b < 4; ++b)
        {
            eqGraph.bandMax[b] = 8.0f;
            eqGraph.bandMin[b] = -12.0f;
        }
    }
    else
    {
        eqGraph.presetName = juce::String (juce::CharPointer_UTF8 (preset.name)).replace (" (EQ)", "");

        for (int b = 0; b < 4; ++b)
        {
            // The preset's last value for the band's gain, 0 dB when it sets none.
            double gain = 0.0;

            for (const auto& [id, value] : preset.values)
                if (juce::String (id) == gainIds[b])
                    gain = trc::bandGainDb (juce::jlimit (0.0, 1.0, (double) value));

            eqGraph.bandMax[b] = (float) (juce::jmax (0.0, gain) + 3.0);
            eqGraph.bandMin[b] = (float) (juce::jmin (0.0, gain) - 6.0);
        }
    }

    eqGraph.repaint();
}

void StripPanel::tick()
{
    auto& state = processor.parameters;

    // 1. Theme and layout from the shared preferences.
    followPreferences();

    // 2-4. Meter record and level meters.
    float inPeak, outPeak, compGr, gateGain;
    takeMeters (inPeak, outPeak, compGr, gateGain);
    const float inReading = kqs::feedMeter (inputMeter, inPeak);
    kqs::feedMeter (outputMeter, outPeak);

    // 5-6. Analyser mode, and the analyser itself.
    const int mode = kqs::Prefs::get().analyzer;
    showAnalyserMode (mode);
    feedAnalyser (mode);

    // 7. Dynamics displays and the compressor graph's input marker.
    const bool compOn = kqs::rawValue (state, "c_on") > 0.5f;
    const float c = compOn ? compGr : 0.0f;
    const float gg = kqs::rawValue (state, "g_on") > 0.5f ? gateGain : -100.0f;

    if (compOn && ! meterOnly)
    {
        const float marker = inReading + 18.0f;

        if (std::abs (marker - compGraph.inputDb) > 0.3f)
        {
            compGraph.inputDb = marker;
            compGraph.repaint();
        }
    }

    // 8. The choice buttons light the current choice.
    kqs::lightChoices (state, choiceGroups);

    // 9. Character controls an engine does not use are drawn dimmed.
    dimUnusedCharacterControls();

    // 10-12. What moved past its dead band is repainted.
    repaintWhatMoved (c, gg);

    // 13. The preset box and band listening belong to the strip's own editor, not the desk's view.
    presetBox.setVisible (! fromConsole && ! meterOnly);
    eqGraph.soloBand = fromConsole ? nullptr : &processor.listenBand;

    // 14. The current program, and the EQ ranges it recommends.
    const int program = processor.getCurrentProgram();

    if (program != shownProgram)
        showProgram (program);
}

void StripPanel::followPreferences()
{
    auto& prefs = kqs::Prefs::get();

    // The layout preference is polled too: a change made in another program moves no
    // palette, so bumps no generation.
    kqs::Prefs::sync();

    if (prefs.generation != prefsGeneration || prefs.layout != shownLayout)
    {
        const bool themeChanged = prefs.generation != prefsGeneration;
        prefsGeneration = prefs.generation;
        shownLayout = prefs.layout;

        if (themeChanged)
        {
            look.refresh();
            sendLookAndFeelChange();
            eqGraph.repaint();
            compGraph.repaint();
            repaint();
        }

        if (onLayout)
            onLayout();
    }
}

void StripPanel::showAnalyserMode (int mode)
{
    if (mode == shownAnalyser)
        return;

    shownAnalyser = mode;
    eqGraph.analyserMode = mode;
    const juce::String caption (analyserTexts[juce::jlimit (0, 2, mode)]);

    if (analyserButton.getButtonText() != caption)
    {
        analyserButton.setButtonText (caption);
        analyserButton.repaint();
    }

    analyserButton.setToggleState (mode < 2, juce::dontSendNotification);
    eqGraph.repaint();
}

void StripPanel::feedAnalyser (int mode)
{
    // Drained and transformed only while it is shown.
    if (mode > 1 || meterOnly)
        return;

    analyser.update (processor.inputTap, processor.outputTap);
    const double rate = processor.getSampleRate();

    if (rate > 0.0 && ! eqGraph.outCurve.empty())
        eqGraph.pushSpectrum (analyser, rate);
}

void StripPanel::dimUnusedCharacterControls()
{
    // (Ids as static strings: a key made from a literal would allocate on every tick.)
    static const juce::String persId ("ch_pers"), hardId ("ch_hard"), driveId ("ch_drive");
    const int engine = juce::roundToInt (kqs::rawValue (processor.parameters, "ch_engine"));
    setDimmed (bars.at (persId)->slider, engine != 2);
    setDimmed (bars.at (hardId)->slider, engine != 2);
    setDimmed (bars.at (driveId)->slider, engine == 0);
}

void StripPanel::repaintWhatMoved (float compReduction, float gateReading)
{
    // 10. Any parameter moved: the whole panel is repainted below, its graphs and bars with it.
    kqs::snapshotParameters (processor, snapshotScratch);
    const bool paramsChanged = snapshotScratch != paramSnapshot;

    // 11. The shared rail, live while its owner's heartbeat is fresh.
    auto& header = processor.rail.header();
    const auto heartbeat = header.ownerHeartbeat.load();
    const bool live = heartbeat != 0 && trc::PowerRail::age (heartbeat, trc::PowerRail::now()) < 1500u;
    const float sag = live ? header.railSag.load() : 0.0f;
    const float drive = live ? header.railDrive.load() : 0.0f;

    // 12. Past the dead bands, what moved is repainted: the whole panel for a parameter,
    // else only the readings that moved, each keeping the value it shows.
    const bool connected = processor.isLinkConnected();
    const auto trackName = processor.getTrackName();
    const auto trackColour = processor.getTrackColour().getARGB();

    const bool peaksMoved = std::abs (inputMeter.peak - inPeakDb) > 0.05f || std::abs (outputMeter.peak - outPeakDb) > 0.05f;
    const bool reductionMoved = std::abs (compReduction - compGrDb) > 0.05f;
    const bool gateMoved = (gateReading > -1.0f) != (gateGainDb > -1.0f);
    const bool railMoved = std::abs (sag - railSagDb) > 0.05f || std::abs (drive - railDriveDb) > 0.05f || live != railLive;
    const bool linkMoved = connected != linked;
    const bool trackMoved = trackName != shownTrackName || trackColour != shownTrackColour;
    const auto areas = readingAreas();

    if (paramsChanged)
    {
        std::swap (paramSnapshot, snapshotScratch);
        repaint();
    }

    // Each reading that moved (every one after a parameter change) takes its new value and
    // is repainted where it is shown.
    auto take = [this, paramsChanged] (bool moved, juce::Rectangle<int> area, auto&& store)
    {
        if (paramsChanged || moved)
        {
            store();
            repaint (area);
        }
    };

    take (peaksMoved, areas.inPeak.getUnion (areas.outPeak), [&] { inPeakDb = inputMeter.peak; outPeakDb = outputMeter.peak; });
    take (reductionMoved, areas.reduction, [&] { compGrDb = compReduction; });
    take (gateMoved, areas.gate, [&] { gateGainDb = gateReading; });
    take (railMoved, areas.rail, [&] { railSagDb = sag; railDriveDb = drive; railLive = live; });
    take (linkMoved, areas.link, [&] { linked = connected; });
    take (trackMoved, areas.track, [&] { shownTrackName = trackName; shownTrackColour = trackColour; });
}
