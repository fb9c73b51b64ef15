#include "mixbus/MBPanel.h"
#include "mixbus/MixBusProcessor.h"
#include "mixbus/RailOwner.h"

namespace
{
    float toDb (float magnitude)
    {
        return (float) (20.0 * std::log10 (std::max (1.0e-12, (double) magnitude)));
    }
}

void MBPanel::tick()
{
    kqs::Prefs::sync();

    if (const int generation = kqs::Prefs::get().generation; generation != prefsGeneration)
    {
        prefsGeneration = generation;
        look.refresh();
        sendLookAndFeelChange();
        compGraph.repaint();
        repaint();
    }

    // Each peak reaches the editor once: the audio thread keeps the maximum until it is taken.
    const float pkL = processor.peakHold[0].exchange (0.0f);
    const float pkR = processor.peakHold[1].exchange (0.0f);
    kqs::feedMeter (meterL, pkL);
    kqs::feedMeter (meterR, pkR);

    const auto s = processor.readSettings();
    const float gr = s.c_on ? processor.grDb.load() : 0.0f;
    const int n = MBProcessor::effectiveChannelCount (s.chans, processor.railStrips.load(),
                                                      processor.consoleCount.load());
    const float vuL = processor.vuDb[0].load(), vuR = processor.vuDb[1].load();

    if (s.c_on)
    {
        // The graph's dot is the bus peak in dBu; it stays where it was while the compressor is out.
        const float level = toDb (std::max (pkL, pkR)) + 18.0f;

        if (std::abs (level - compGraph.inputDb) > 0.3f)
        {
            compGraph.inputDb = level;
            compGraph.repaint();
        }
    }

    kqs::lightChoices (processor.parameters, choiceGroups);

    if (driveDim != nullptr && engineRaw != nullptr)
        setDimmed (*driveDim, juce::roundToInt (engineRaw->load()) == 0);

    // A moved parameter repaints the whole panel below, the graph and the bars with it.
    kqs::snapshotParameters (processor, freshSnapshot);
    const bool paramsChanged = freshSnapshot != paramSnapshot;

    if (paramsChanged)
        repaint();

    const auto& header = processor.rail.header();
    const bool owner = processor.rail.isOwner.load();
    const auto beat = header.ownerHeartbeat.load();
    const bool other = ! owner && beat != 0
                       && trc::PowerRail::age (beat, trc::PowerRail::now()) < RailOwner::takeoverMs;
    const int strips = RailOwner::liveStrips (processor.rail, trc::PowerRail::now());

    const bool link = processor.isLinkConnected();
    const float sag = processor.currentSag.load();
    const auto& areas = readingAreas();

    // The fader readout follows the slider itself (see shownFader); a moved parameter has
    // repainted it with the whole panel already.
    if (const double position = fader.getValue(); position != shownFader)
    {
        shownFader = position;

        if (! paramsChanged)
            repaint (areas.fader);
    }

    const bool changed = paramsChanged
                         || std::abs (gr - grDb) > 0.05f
                         || n != channels
                         || link != linked
                         || std::abs (meterL.peak - peakLDb) > 0.05f
                         || std::abs (meterR.peak - peakRDb) > 0.05f
                         || std::abs (vuL - vuLDb) > 0.1f
                         || std::abs (vuR - vuRDb) > 0.1f
                         || std::abs (sag - railSagDb) > 0.05f
                         || owner != railOwner
                         || other != otherMaster
                         || strips != railStrips;

    if (! changed)
        return;

    // Past one dead band every reading takes its new value, as a whole repaint would show
    // them all; each is repainted only where its shown value changed.
    if (! paramsChanged)
    {
        const auto repaintIf = [this] (bool differs, juce::Rectangle<int> area)
        {
            if (differs)
                repaint (area);
        };

        repaintIf (link != linked, areas.link);
        repaintIf (vuL != vuLDb || vuR != vuRDb, areas.vu);
        repaintIf (meterL.peak != peakLDb || meterR.peak != peakRDb, areas.peak);
        repaintIf (gr != grDb, areas.reduction);
        repaintIf (n != channels || strips != railStrips, areas.summing);
        repaintIf (owner != railOwner || other != otherMaster || strips != railStrips || sag != railSagDb, areas.rail);
    }

    paramSnapshot.swap (freshSnapshot);
    grDb = gr;
    channels = n;
    linked = link;
    peakLDb = meterL.peak;
    peakRDb = meterR.peak;
    vuLDb = vuL;
    vuRDb = vuR;
    railSagDb = sag;
    railOwner = owner;
    otherMaster = other;
    railStrips = strips;
}
