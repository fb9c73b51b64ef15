// Where the strip panel puts its controls, and what it draws behind and between them.
// Both layouts are fixed designs in the panel's own pixels; the editor scales the panel.
#include "strip_editor/StripPanel.h"
#include "dsp/StripSettings.h"

namespace
{
    // Both id tables, bandNames, EqGraph::bandColour and the graph's bandMax and bandMin are
    // indexed by the same band number, 0 to 3, so a change of order in one has to be made in all
    // of them.
    const auto& freqIds = EqGraph::fId;
    const auto& gainIds = EqGraph::gId;
    const char* const bandNames[] { "LF", "LMF", "HMF", "HF" };

    using R = juce::Rectangle<float>;

    /** True when a part of the panel lies in what is being repainted. A tick repaints the
        meters and the graph, each with the panel behind it: laying out every text of the
        panel for those would cost more than drawing them. */
    bool shown (juce::Graphics& g, R area)
    {
        // The rectangle is rounded outwards to whole pixels, so a repaint that touches just a
        // fractional edge still counts as touching the part.
        return g.clipRegionIntersects (area.getSmallestIntegerContainer());
    }

    // Only the area is tested, so a string has to stay inside it: letters reaching outside would
    // be lost when a repaint touches just that overhang. Callers still build the string before the
    // test.
    void text (juce::Graphics& g, const juce::String& s, R area, juce::Colour colour, float size, bool bold,
               juce::Justification j)
    {
        if (shown (g, area))
            kqs::drawText (g, s, area, colour, size, bold, j);
    }

    void card (juce::Graphics& g, R r, const juce::String& caption, juce::Colour dot)
    {
        if (shown (g, r))
            kqs::drawCard (g, r, caption, dot);
    }

    // Worked out at each call, so the dot takes the current value of kqs::track. The console link
    // and the gate share it as their unlit state.
    juce::Colour idleDot() { return kqs::track.brighter (0.1f); }

    /** Where the readings that the tick watches are drawn: it repaints just these when
        only a reading moved. */
    namespace fullAreas
    {
        // Painting and readingAreas() both use these rectangles, so a reading that moves is
        // repainted exactly where it is drawn. Some shapes inside them still use plain numbers,
        // such as the right end of the reduction fill and the rail's dot, and must be moved along
        // with them.
        const R trackCard { 300.0f, 14.0f, 300.0f, 30.0f }, linkDot { 620.5f, 25.5f, 7.0f, 7.0f },
                linkText { 634.0f, 21.0f, 200.0f, 16.0f },
                reductionBar { 462.0f, 674.0f, 220.0f, 4.0f }, reductionText { 684.0f, 664.0f, 62.0f, 20.0f },
                rail { 782.0f, 644.0f, 372.0f, 36.0f }, inPeak { 930.0f, 350.0f, 40.0f, 14.0f },
                outPeak { 956.0f, 366.0f, 40.0f, 14.0f };
    }

    /** The gate's state dot, beside the gate card's caption: right after the caption's
        letters, whose width is the font's, and never left of 282.5. */
    R gateDot()
    {
        // Measured once, at the first call, because readingAreas() asks for this place at every
        // tick.
        static const float captionEnd = 256.0f + kqs::font (11.0f, true).getStringWidthFloat ("GATE");
        // With a caption 30 px wide the letters end at 286 and the dot starts at 292; with one of
        // 18 px the sum is 280, so 282.5 is used instead.
        return { juce::jmax (282.5f, captionEnd + 6.0f), 465.5f, 7.0f, 7.0f };
    }

    /** The brand header of each layout: where kqs::logo draws, and its caption. */
    struct Header
    {
        R area;
        juce::String caption;
    };

    // Painting and headerTextEnd() both take the header from here, so the end of the text is
    // measured on the caption that is really drawn.
    Header headerOf (bool meterOnly, bool fromConsole)
    {
        // The meter-only header is too narrow for the longer caption's design, so fromConsole
        // makes no difference here.
        if (meterOnly)
            return { { 14.0f, 8.0f, 200.0f, 40.0f }, "Channel" };

        return { { 16.0f, 12.0f, 260.0f, 40.0f }, fromConsole ? "Channel  -  dalla console" : "Channel" };
    }

    namespace meterAreas
    {
        // There is no gate or link rectangle, as the meter-only layout draws neither;
        // readingAreas() returns empty ones in their place.
        const R trackCard { 14.0f, 52.0f, 184.0f, 24.0f }, reductionText { 14.0f, 488.0f, 130.0f, 20.0f },
                rail { 154.0f, 488.0f, 134.0f, 20.0f }, inPeak { 40.0f, 432.0f, 44.0f, 14.0f },
                outPeak { 74.0f, 446.0f, 44.0f, 14.0f };
    }

    juce::Colour reductionColour (float grDb)
    {
        return grDb >= 0.1f ? kqs::section (kqs::cComp) : kqs::text3;
    }

    // Turns red just under full scale: -0.04 dB is already red, -0.1 dB is not.
    juce::Colour peakColour (float db) { return db > -0.05f ? kqs::mRed : kqs::text2; }

    /** The meters' scale, their captions (dx left of each meter, 16 px above it) and the
        two peak readings. */
    struct MeterLabels
    {
        // dx centres the 32 px caption on its meter. In the full layout a 10 px meter needs 11
        // (-11 + 16 = 5, half its width); in the meter-only layout a 16 px meter needs 8.
        float dx, captionHeight, captionSize;
        R inPeakArea, outPeakArea;
        float peakSize;
    };

    // in and out are the meters' own bounds, so the scale and the captions follow the meters when
    // these are placed elsewhere. The peak readings do not: they have fixed areas, which the tick
    // repaints.
    void meterLabels (juce::Graphics& g, const MeterLabels& m, R in, R out, float inPeakDb, float outPeakDb)
    {
        // This rectangle stands for the scale in the clip test: a column 24 px wide that ends 4 px
        // left of the input meter, with 6 px more above and below for the marks at the ends.
        if (shown (g, { in.getX() - 28.0f, in.getY() - 6.0f, 24.0f, in.getHeight() + 12.0f }))
            kqs::meterScale (g, in);

        for (auto [caption, meter] : { std::pair<const char*, R> { "IN", in }, { "OUT", out } })
            text (g, caption, { meter.getX() - m.dx, meter.getY() - 16.0f, 32.0f, m.captionHeight }, kqs::text3,
                  m.captionSize, false, juce::Justification::centred);

        text (g, stripui::peakText (inPeakDb), m.inPeakArea, peakColour (inPeakDb), m.peakSize, true,
              juce::Justification::centred);
        text (g, stripui::peakText (outPeakDb), m.outPeakArea, peakColour (outPeakDb), m.peakSize, true,
              juce::Justification::centred);
    }
}

//==============================================================================
void StripPanel::resized()
{
    // The positions depend on meterOnly alone, not on the panel's size. The editor therefore sets
    // the flag before it changes the bounds, and then calls resized() itself, which also covers a
    // call to setBounds that changes nothing.
    if (meterOnly)
        placeMeterOnly();
    else
        placeFull();
}

// Places just the six controls that TREditor::showLayoutChildren keeps visible. The others are
// hidden and keep their old bounds until placeFull() runs again.
void StripPanel::placeMeterOnly()
{
    optionsButton.setBounds (206, 52, 82, 24);
    inputMeter.setBounds (54, 100, 16, 326);
    outputMeter.setBounds (84, 100, 16, 326);
    faderSlider.setBounds (122, 94, 166, 336);
    pills["cut"]->button.setBounds (14, 520, 132, 24);
    pills["bypass"]->button.setBounds (154, 520, 132, 24);
}

// The ids must be those the controls were created under, and the controls must exist before the
// first layout, since each lookup is used without a test.
void StripPanel::placeFull()
{
    presetBox.setBounds (930, 14, 238, 30);
    optionsButton.setBounds (846, 16, 76, 26);
    analyserButton.setBounds (494, 66, 150, 24);
    pills["eq_dyn"]->button.setBounds (650, 66, 140, 24);
    pills["eq_on"]->button.setBounds (796, 66, 92, 24);
    eqGraph.setBounds (24, 94, 864, 250);

    // The four bands' controls share their places; showBand keeps one set visible.
    for (int b = 0; b < 4; ++b)
    {
        // The buttons start at 24, 78, 132 and 186; the last ends at 236, clear of the bars at
        // 254.
        bandButtons[(size_t) b].setBounds (24 + 54 * b, 364, 50, 24);
        bars[freqIds[b]]->slider.setBounds (254, 358, 200, 34);
        bars[gainIds[b]]->slider.setBounds (474, 358, 200, 34);
    }

    // Two bars and two pairs of buttons overlap in this slot, so visibility alone keeps them
    // apart. After the meter-only layout showLayoutChildren makes every child visible, which is
    // why the editor then calls showBand.
    bars["m1q"]->slider.setBounds (694, 358, 194, 34);
    bars["m2q"]->slider.setBounds (694, 358, 194, 34);
    pills["l_hiq"]->button.setBounds (694, 364, 80, 24);
    pills["h_hiq"]->button.setBounds (694, 364, 80, 24);
    pills["l_shelf"]->button.setBounds (780, 364, 90, 24);
    pills["h_shelf"]->button.setBounds (780, 364, 90, 24);

    // paintFull() reads these bounds back to draw the scale and captions, while the peak areas in
    // fullAreas have to be moved by hand.
    inputMeter.setBounds (948, 96, 10, 246);
    outputMeter.setBounds (968, 96, 10, 246);
    faderSlider.setBounds (994, 88, 160, 262);
    pills["cut"]->button.setBounds (920, 402, 58, 24);
    pills["bypass"]->button.setBounds (982, 402, 70, 24);
    qualityButtons[0].setBounds (1062, 402, 46, 24);
    qualityButtons[1].setBounds (1112, 402, 46, 24);

    bars["trim"]->slider.setBounds (26, 482, 182, 34);
    pills["phase"]->button.setBounds (26, 524, 84, 24);
    pills["hpf_on"]->button.setBounds (130, 524, 38, 24);
    pills["lpf_on"]->button.setBounds (172, 524, 38, 24);
    bars["hpf"]->slider.setBounds (26, 564, 182, 34);
    bars["lpf"]->slider.setBounds (26, 604, 182, 34);

    pills["g_on"]->button.setBounds (338, 457, 46, 24);
    pills["g_pull"]->button.setBounds (388, 457, 46, 24);
    pills["g_exp"]->button.setBounds (244, 486, 62, 24);
    pills["g_fast"]->button.setBounds (310, 486, 50, 24);
    pills["g_inv"]->button.setBounds (364, 486, 62, 24);
    pills["g_key"]->button.setBounds (244, 516, 50, 24);
    {
        // Each id is paired with the y at the same index. Rows are 38 px apart and bars 34 px
        // high, which leaves a 4 px gap: the first ends at 584, the next starts at 588.
        const char* const ids[] { "g_thr", "g_range", "g_hyst", "g_rel" };
        const int ys[] { 550, 588, 626, 664 };

        for (int i = 0; i < 4; ++i)
            bars[ids[i]]->slider.setBounds (244, ys[i], 182, 34);
    }

    {
        // Id, x and width are matched by index. The gaps are 4 px, so a wider button pushes on
        // those after it: 562 + 40 = 602, and the next starts at 606.
        const char* const ids[] { "c_on", "c_pull", "c_fast", "link" };
        const int xs[] { 562, 606, 650, 698 }, ws[] { 40, 40, 44, 50 };

        for (int i = 0; i < 4; ++i)
            pills[ids[i]]->button.setBounds (xs[i], 457, ws[i], 24);
    }

    compGraph.setBounds (462, 488, 104, 104);
    {
        const char* const ids[] { "c_thr", "c_rat", "c_rel", "c_gain" };
        const int ys[] { 486, 524, 562, 600 };

        for (int i = 0; i < 4; ++i)
            bars[ids[i]]->slider.setBounds (580, ys[i], 166, 34);
    }

    pills["ch_tol"]->button.setBounds (944, 457, 92, 24);
    seedButton.setBounds (1040, 457, 114, 24);
    engineButtons[0].setBounds (782, 488, 84, 24);
    engineButtons[1].setBounds (870, 488, 122, 24);
    engineButtons[2].setBounds (996, 488, 100, 24);

    {
        // Two columns share the rows: left[i] and right[i] stand side by side, 782 to 960 and 976
        // to 1154. The last row ends at 634, above the rail at 644.
        const char* const left[] { "ch_drive", "ch_bloom", "ch_pers" };
        const char* const right[] { "ch_push", "ch_depth", "ch_hard" };
        const int ys[] { 524, 562, 600 };

        for (int i = 0; i < 3; ++i)
        {
            bars[left[i]]->slider.setBounds (782, ys[i], 178, 34);
            bars[right[i]]->slider.setBounds (976, ys[i], 178, 34);
        }
    }
}

//==============================================================================
void StripPanel::paint (juce::Graphics& g)
{
    // This wipes the whole clip region, even in a small repaint, so all that the panel draws there
    // has to be drawn again over it.
    g.fillAll (kqs::bg);
    // Read from the slider while painting. No reading area covers this text, so it relies on a
    // wider repaint, such as the tick's after a parameter change.
    const auto fader = stripui::faderText (faderSlider.getValue());

    if (meterOnly)
        paintMeterOnly (g, fader);
    else
        paintFull (g, fader);
}

// Meter, rail, link and track values come from the members that repaintWhatMoved() stores, not
// from the processor. What is on screen is thus the value the dead bands compare with. The order
// matters: cards first, then what lies on them.
void StripPanel::paintFull (juce::Graphics& g, const juce::String& faderText)
{
    using J = juce::Justification;
    auto& state = processor.parameters;

    // Header: logo, host track, console link.
    if (const auto header = headerOf (false, fromConsole); shown (g, header.area))
        kqs::logo (g, header.area, header.caption);
    g.setColour (kqs::card);
    g.fillRoundedRectangle (fullAreas::trackCard, 8.0f);

    // A fully transparent colour means there is no track colour to show: the dot is left out, and
    // the name keeps its place.
    if (juce::Colour (shownTrackColour).getAlpha() != 0)
    {
        g.setColour (juce::Colour (shownTrackColour));
        g.fillEllipse (311.0f, 24.0f, 10.0f, 10.0f);
    }

    text (g, shownTrackName.isEmpty() ? juce::String ("Channel") : shownTrackName, { 330.0f, 14.0f, 270.0f, 30.0f },
          kqs::text, 14.0f, true, J::centredLeft);

    // A panel shown from the console counts as linked whatever the stored link state is.
    g.setColour (linked || fromConsole ? kqs::mGreen : idleDot());
    g.fillEllipse (fullAreas::linkDot);
    text (g, fromConsole ? "dalla console" : (linked ? "console collegata" : "console non aperta"),
          fullAreas::linkText, kqs::text3, 12.0f, false, J::centredLeft);

    card (g, { 12.0f, 60.0f, 888.0f, 380.0f }, "EQUALISER", kqs::cOut);
    card (g, { 908.0f, 60.0f, 260.0f, 380.0f }, "OUTPUT", kqs::cOut);
    card (g, { 12.0f, 448.0f, 210.0f, 280.0f }, "INPUT  -  FILTERS", kqs::section (kqs::cFilter));
    card (g, { 230.0f, 448.0f, 210.0f, 280.0f }, "GATE", kqs::section (kqs::cGate));
    card (g, { 448.0f, 448.0f, 312.0f, 280.0f }, "COMPRESSOR", kqs::section (kqs::cComp));
    card (g, { 768.0f, 448.0f, 400.0f, 280.0f }, "CHARACTER", kqs::section (kqs::cChar));

    // The gate's state beside its caption.
    g.setColour (gateGainDb > -1.0f ? kqs::section (kqs::cGate) : idleDot());
    // Lit while the gate takes away less than 1 dB: -0.5 is lit, -20 is not. With the gate
    // switched off the tick stores -100, so the dot is idle then too.
    g.fillEllipse (gateDot());

    // One line per EQ band: name, frequency and gain, in the warning colour beyond its range.
    const bool eqOn = kqs::rawValue (state, "eq_on") > 0.5f;
    // The clip test covers the whole row, four columns of 216 px, so a repaint elsewhere ends the
    // loop at once and builds no strings.
    for (int j = 0; j < 4 && shown (g, { 26.0f, 402.0f, 864.0f, 20.0f }); ++j)
    {
        const float x = 26.0f + 216.0f * (float) j;
        const double gain = trc::bandGainDb (juce::jlimit (0.0, 1.0, (double) kqs::rawValue (state, gainIds[j])));
        juce::String freq;

        // If the parameter is not found the frequency stays empty and the rest of the line is
        // still drawn.
        if (auto* f = state.getParameter (freqIds[j]))
            freq = f->getCurrentValueAsText();

        const auto line = juce::String (bandNames[j]) + "  " + freq + "  " + stripui::bandGainText (gain);

        g.setColour (kqs::section (EqGraph::bandColour[j]));
        g.fillEllipse (x, 409.0f, 6.0f, 6.0f);

        // The limits come from showProgram(). For a preset with +4 dB on this band they are +7 and
        // -6; for the "Console" category they are +8 and -12. With the EQ off nothing is marked.
        const bool warn = eqOn && stripui::outOfRange (gain, eqGraph.bandMax[j], eqGraph.bandMin[j]);
        const bool selected = eqGraph.selectedBand == j;
        const auto colour = warn ? kqs::section (kqs::cDanger) : (selected ? kqs::text2 : kqs::text3);
        text (g, line, { x + 12.0f, 402.0f, 200.0f, 20.0f }, colour, 11.5f, warn || selected, J::centredLeft);
    }

    // Compressor reduction: a bar that grows leftwards from its right end, full at 20 dB.
    text (g, "Riduzione", { 462.0f, 650.0f, 80.0f, 16.0f }, kqs::text3, 11.0f, false, J::centredLeft);
    g.setColour (kqs::track);
    g.fillRoundedRectangle (fullAreas::reductionBar, 2.0f);
    const float f = juce::jlimit (0.0f, 1.0f, compGrDb / 20.0f);

    if (f > 0.0f)
    {
        g.setColour (kqs::section (kqs::cComp));
        // 682 is the right end of reductionBar (462 + 220). At 5 dB f is 0.25, so the fill is 55
        // px wide and starts at 627.
        g.fillRoundedRectangle (682.0f - 220.0f * f, 674.0f, 220.0f * f, 4.0f, 2.0f);
    }

    text (g, stripui::reductionText (compGrDb), fullAreas::reductionText, reductionColour (compGrDb), 13.0f, true,
          J::centredRight);

    // The shared power rail.
    g.setColour (kqs::well);
    g.fillRoundedRectangle (fullAreas::rail, 6.0f);
    g.setColour (railLive ? kqs::mGreen : kqs::mRed);
    g.fillEllipse (792.5f, 658.5f, 7.0f, 7.0f);
    text (g, railLive ? "Alimentazione condivisa" : "Nessun Mix Bus sul master", { 808.0f, 644.0f, 170.0f, 36.0f },
          kqs::text2, 11.5f, true, J::centredLeft);
    text (g, stripui::railText (railLive, railSagDb, railDriveDb), { 980.0f, 644.0f, 166.0f, 36.0f },
          railLive && railSagDb >= 0.05f ? kqs::section (kqs::cChar) : kqs::text3, 11.5f, false, J::centredRight);

    // Read straight from the parameter: it has no reading area, and needs none, because any
    // parameter change repaints the whole panel.
    text (g, stripui::seedText (kqs::rawValue (state, "ch_seed")),
          { 782.0f, 690.0f, 120.0f, 20.0f }, kqs::text3, 11.0f, false, J::centredLeft);
    text (g, "motori Airwindows (MIT)", { 1000.0f, 690.0f, 154.0f, 20.0f }, kqs::text4, 11.0f, false,
          J::centredRight);

    // Meters: scale, captions, peak readings; then the fader's reading.
    meterLabels (g, { 11.0f, 12.0f, 10.5f, fullAreas::inPeak, fullAreas::outPeak, 11.0f },
                 inputMeter.getBounds().toFloat(), outputMeter.getBounds().toFloat(), inPeakDb, outPeakDb);

    text (g, faderText + " dB", { 994.0f, 352.0f, 160.0f, 28.0f }, kqs::text, 22.0f, true, J::centred);
    text (g, "0 dBFS = +18 dBu", { 994.0f, 378.0f, 160.0f, 14.0f }, kqs::text4, 10.5f, false, J::centred);
}

void StripPanel::paintMeterOnly (juce::Graphics& g, const juce::String& faderText)
{
    using J = juce::Justification;

    if (const auto header = headerOf (true, fromConsole); shown (g, header.area))
        kqs::logo (g, header.area, header.caption);

    g.setColour (kqs::card);
    g.fillRoundedRectangle (meterAreas::trackCard, 12.0f);

    if (juce::Colour (shownTrackColour).getAlpha() != 0)
    {
        g.setColour (juce::Colour (shownTrackColour));
        g.fillEllipse (22.0f, 59.0f, 10.0f, 10.0f);
    }

    g.setColour (kqs::text);
    g.setFont (kqs::font (13.0f, true));
    // A long name is squeezed on its single line to no less than 80 % of its width before it is
    // cut short. Its box ends at 198, the card's right edge.
    g.drawFittedText (shownTrackName.isEmpty() ? juce::String ("Channel") : shownTrackName, 38, 52, 160, 24,
                      J::centredLeft, 1, 0.8f);

    meterLabels (g, { 8.0f, 14.0f, 11.0f, meterAreas::inPeak, meterAreas::outPeak, 11.5f },
                 inputMeter.getBounds().toFloat(), outputMeter.getBounds().toFloat(), inPeakDb, outPeakDb);

    text (g, faderText + " dB", { 122.0f, 436.0f, 166.0f, 28.0f }, kqs::text, 24.0f, true, J::centred);

    text (g, "Riduzione", { 14.0f, 472.0f, 90.0f, 16.0f }, kqs::text3, 11.5f, false, J::centredLeft);
    text (g, "Alimentazione", { 154.0f, 472.0f, 120.0f, 16.0f }, kqs::text3, 11.5f, false, J::centredLeft);
    text (g, stripui::reductionText (compGrDb), meterAreas::reductionText, reductionColour (compGrDb), 15.0f, true,
          J::centredLeft);
    // The colour needs no test of railLive, because the tick stores a sag of 0 when the rail is
    // not live. A sag of 2.34 reads "sag -2.3 dB".
    text (g, railLive ? "sag -" + juce::String (railSagDb, 1) + " dB" : juce::String ("senza Mix Bus"),
          meterAreas::rail, railSagDb >= 0.05f ? kqs::section (kqs::cChar) : kqs::text3, 15.0f,
          true, J::centredLeft);
}

// The values fill ReadingAreas by position: input peak, output peak, reduction, gate, rail, link,
// track. In the meter-only layout gate and link are empty, so the tick still stores their new
// values but repaints nothing for them.
StripPanel::ReadingAreas StripPanel::readingAreas() const
{
    // A pixel of slack around each: the texts' and shapes' edges are anti-aliased.
    auto around = [] (R r) { return r.getSmallestIntegerContainer().expanded (1); };

    if (meterOnly)
        return { around (meterAreas::inPeak), around (meterAreas::outPeak), around (meterAreas::reductionText), {},
                 around (meterAreas::rail), {}, around (meterAreas::trackCard) };

    // Bar and number show the same reading, so they are joined in one area; the link's dot and
    // text likewise.
    return { around (fullAreas::inPeak), around (fullAreas::outPeak), around (fullAreas::reductionBar.getUnion (fullAreas::reductionText)),
             around (gateDot()), around (fullAreas::rail), around (fullAreas::linkDot.getUnion (fullAreas::linkText)),
             around (fullAreas::trackCard) };
}

// The result is in the panel's unscaled pixels; TREditor::placeLogo adds its margin and then
// scales it.
float StripPanel::headerTextEnd() const
{
    const auto header = headerOf (meterOnly, fromConsole);
    // The text cannot count as ending beyond its header area: at most 16 + 260 = 276 in the full
    // layout, 14 + 200 = 214 in the meter-only one.
    return header.area.getX() + juce::jmin (header.area.getWidth(), kqs::logoTextWidth (header.caption));
}
