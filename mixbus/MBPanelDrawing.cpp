/*
 * Draws the mix bus panel and names the rectangles that its changing readings occupy. tick()
 * compares the processor's values with the panel's members, stores the new ones and invalidates
 * places taken from readingAreas(); JUCE then calls paint(), which runs in full but is clipped to
 * the invalidated part. Both sides use the same constants, so a reading moved there is also
 * repainted in its new place. Settings, channel count and fader position are read live, while
 * meter, reduction and rail values are those tick() last stored. The wording comes from mbtext.
 */
#include "mixbus/MBPanel.h"
#include "mixbus/MBPanelTexts.h"
#include "mixbus/MixBusProcessor.h"

namespace
{
    using R = juce::Rectangle<float>;

    // Where paint draws what tick watches; readingAreas() repaints the same places.
    namespace areas
    {
        // Panel coordinates as x, y, width and height. reductionTrack runs from 344 to 584, and
        // mbtext::gainReductionBar() has the same numbers written out, so the two have to change
        // together.
        const R linkDot { 646.0f, 25.0f, 8.0f, 8.0f }, linkText { 660.0f, 21.0f, 220.0f, 16.0f },
                vuL { 30.0f, 428.0f, 100.0f, 30.0f }, vuR { 134.0f, 428.0f, 100.0f, 30.0f },
                peak { 30.0f, 466.0f, 200.0f, 16.0f }, reductionTrack { 344.0f, 282.0f, 240.0f, 8.0f },
                reductionText { 590.0f, 276.0f, 76.0f, 20.0f }, summing { 274.0f, 430.0f, 380.0f, 20.0f },
                noise { 274.0f, 452.0f, 380.0f, 18.0f }, railBox { 454.0f, 598.0f, 212.0f, 34.0f },
                faderText { 692.0f, 412.0f, 196.0f, 30.0f };
    }
}

// Built on the first call and shared by later ones, which works because the layout is fixed and
// does not depend on the panel's size.
const MBPanel::ReadingAreas& MBPanel::readingAreas()
{
    // A pixel of slack around each: the texts' and shapes' edges are anti-aliased.
    static const auto around = [] (R r) { return r.getSmallestIntegerContainer().expanded (1); };
    // The values fill ReadingAreas by position, so they must keep the order of its fields. The
    // noise figure depends on the channel count, so both lines share the summing area.
    static const ReadingAreas fixed {
        around (areas::linkDot.getUnion (areas::linkText)), around (areas::vuL.getUnion (areas::vuR)),
        around (areas::peak), around (areas::reductionTrack.getUnion (areas::reductionText)),
        around (areas::summing.getUnion (areas::noise)), around (areas::railBox), around (areas::faderText)
    };
    return fixed;
}

void MBPanel::paint (juce::Graphics& g)
{
    // A host may lay the panel out at no size at all; then it covers nothing.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    g.fillAll (kqs::bg);

    kqs::logo (g, { 16.0f, 10.0f, 300.0f, 40.0f }, "Mix Bus  -  summing, mix compressor, master");

    // Link status.
    g.setColour (linked || fromConsole ? kqs::mGreen : kqs::track.brighter (0.1f));
    g.fillEllipse (areas::linkDot);
    kqs::drawText (g, mbtext::link (linked, fromConsole), areas::linkText, kqs::text3, 12.0f, false);

    // The cards come before the readings, because whatever is drawn later lies on top.
    kqs::drawCard (g, { 12.0f, 64.0f, 236.0f, 444.0f }, "METERS", kqs::cOut);
    kqs::drawCard (g, { 260.0f, 64.0f, 420.0f, 254.0f }, "MIX COMPRESSOR", kqs::section (kqs::cComp));
    kqs::drawCard (g, { 260.0f, 330.0f, 420.0f, 178.0f }, "SUMMING", kqs::section (kqs::cFilter));
    kqs::drawCard (g, { 12.0f, 520.0f, 668.0f, 118.0f }, "CHARACTER  +  ALIMENTAZIONE", kqs::section (kqs::cChar));
    kqs::drawCard (g, { 692.0f, 64.0f, 196.0f, 574.0f }, "OUTPUT", kqs::cOut);

    // Meters: scale, channel letters and the 0 VU mark (-14 dB on the -40 ... +6 dB scale).
    const auto ml = meterL.getBounds().toFloat(), mr = meterR.getBounds().toFloat();
    kqs::meterScale (g, ml);
    kqs::drawText (g, "L", { ml.getX(), ml.getY() - 18.0f, ml.getWidth(), 14.0f }, kqs::text3, 11.0f, false,
          juce::Justification::centred);
    kqs::drawText (g, "R", { mr.getX(), mr.getY() - 18.0f, mr.getWidth(), 14.0f }, kqs::text3, 11.0f, false,
          juce::Justification::centred);
    // The scale spans 46 dB and the mark is 26 dB above its bottom: on a meter 230 pixels high it
    // sits 130 pixels above the lower edge.
    const float y0 = ml.getBottom() - ml.getHeight() * 26.0f / 46.0f;
    g.setColour (kqs::text3);
    g.drawLine (mr.getRight() + 4.0f, y0, mr.getRight() + 14.0f, y0, 1.2f);
    kqs::drawText (g, "0 VU", { mr.getRight() + 16.0f, y0 - 7.0f, 40.0f, 14.0f }, kqs::text3, 11.0f, false);
    kqs::drawText (g, "VU  L", { 30.0f, 412.0f, 90.0f, 14.0f }, kqs::text3, 11.0f, false);
    kqs::drawText (g, "VU  R", { 134.0f, 412.0f, 90.0f, 14.0f }, kqs::text3, 11.0f, false);

    kqs::drawText (g, mbtext::vu (vuLDb), areas::vuL, kqs::text, 24.0f, true);
    kqs::drawText (g, mbtext::vu (vuRDb), areas::vuR, kqs::text, 24.0f, true);
    // One figure stands for both channels, the louder one. It turns red when either passes -0.05
    // dBFS, about where one decimal rounds to zero.
    kqs::drawText (g, mbtext::peak (juce::jmax (peakLDb, peakRDb)), areas::peak,
          peakLDb > -0.05f || peakRDb > -0.05f ? kqs::mRed : kqs::text3, 11.5f, true);

    // Gain reduction, growing leftwards from the track's right end.
    const auto compAccent = kqs::section (kqs::cComp);
    kqs::drawText (g, "Riduzione", { 272.0f, 276.0f, 80.0f, 20.0f }, kqs::text3, 11.0f, false);
    g.setColour (kqs::track);
    g.fillRoundedRectangle (areas::reductionTrack, 4.0f);
    const auto grBar = mbtext::gainReductionBar (grDb);

    // An empty rectangle leaves the bare track. Below 0.1 dB a sliver is still drawn although the
    // text says 0 dB: 0.05 dB gives a bar 0.6 wide.
    if (! grBar.isEmpty())
    {
        g.setColour (compAccent);
        g.fillRoundedRectangle (grBar, 4.0f);
    }

    kqs::drawText (g, mbtext::gainReduction (grDb), areas::reductionText,
          grDb >= 0.1f ? compAccent : kqs::text3, 14.0f, true, juce::Justification::centredRight);

    // Summing, from the live values (not the counts of the last refresh).
    const auto s = processor.readSettings();
    // One count feeds both lines, so the noise figure belongs to the number of channels shown
    // above it.
    const int n = MBProcessor::effectiveChannelCount (s.chans, processor.railStrips.load(),
                                                      processor.consoleCount.load());
    kqs::drawText (g, mbtext::summing (n, s.chans, railStrips), areas::summing, kqs::text, 15.0f, true);
    kqs::drawText (g, mbtext::noise (s.noise, n), areas::noise, kqs::text3, 12.0f, false);
    kqs::drawText (g, "Headroom fino a +26 dBu, poi tosa come l'originale", { 274.0f, 472.0f, 380.0f, 18.0f },
          kqs::text3, 12.0f, false);

    kqs::drawText (g, "motori Airwindows (MIT)", { 540.0f, 528.0f, 126.0f, 24.0f }, kqs::text4, 10.5f, false,
          juce::Justification::centredRight);

    // Power rail: amber while another bus is master, green while this one is, red for none.
    g.setColour (kqs::well);
    g.fillRoundedRectangle (areas::railBox, 8.0f);
    // otherMaster is tested first, as in both rail texts. tick() sets it only while this bus is
    // not the owner, so a refresh never leaves both true.
    g.setColour (otherMaster ? kqs::mAmber : railOwner ? kqs::mGreen : kqs::mRed);
    // The dot and the two text lines lie inside railBox, whose area is all that tick() invalidates
    // for them; moved outside it, they would keep stale pixels.
    g.fillEllipse (464.0f, 611.0f, 8.0f, 8.0f);
    kqs::drawText (g, mbtext::railFirst (otherMaster, railOwner, railStrips), { 480.0f, 599.0f, 186.0f, 17.0f },
          kqs::text2, 11.5f, true);
    kqs::drawText (g, mbtext::railSecond (otherMaster, railSagDb), { 480.0f, 614.0f, 186.0f, 16.0f },
          railOwner && railSagDb >= 0.05f ? kqs::section (kqs::cChar) : kqs::text3, 11.5f, false);

    // Read from the slider, not the parameter: tick() compares the same value with shownFader to
    // decide when this text needs repainting.
    kqs::drawText (g, mbtext::fader (fader.getValue()), areas::faderText, kqs::text, 26.0f, true,
          juce::Justification::centred);
    kqs::drawText (g, "dB", { 692.0f, 440.0f, 196.0f, 14.0f }, kqs::text3, 11.0f, false, juce::Justification::centred);
    kqs::drawText (g, "Oversampling", { 706.0f, 528.0f, 70.0f, 24.0f }, kqs::text3, 12.0f, false);
}
