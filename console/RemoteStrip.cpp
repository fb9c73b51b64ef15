/*
 * Draws one channel of the desk from a connection's value vector and meter fields, and sends
 * changes made on its controls back through that connection. An edit is written into
 * connection.values and sent; refresh() runs the other way, setting the controls without
 * notification and copying what it saw into the shown fields. The painting code draws the meter
 * readouts from those shown fields, and readoutChange() compares old and new readouts so that few
 * pixels are repainted. The readout rectangles in the comparing and the painting code therefore
 * have to agree. Solo goes through connection.soloed and the console instead of a parameter.
 */
#include "console/RemoteStrip.h"
#include "console/Console.h"
#include "dsp/StripSettings.h"
#include <cmath>
#include <complex>

namespace
{
    // The colour travels as hex text with its alpha first, so opaque 0xffff8000 becomes
    // "ffff8000".
    juce::String accentText (juce::Colour c)
    {
        return juce::String::toHexString ((int) c.getARGB());
    }

    juce::String oneDecimal (double v)
    {
        return juce::String (v, 1);
    }

    // The 0.05 limit keeps a plus sign off values that print as zero: 0.04 gives "0.0", 0.06 gives
    // "+0.1". Negative values bring their own sign.
    juce::String signedOneDecimal (double v)
    {
        return (v > 0.05 ? "+" : "") + oneDecimal (v);
    }

    // shownPeak starts at -100, so the readout says "pk -inf" until a refresh brings a real peak.
    juce::String peakText (float peak)
    {
        return peak < -99.0f ? juce::String ("pk -inf") : "pk " + oneDecimal (juce::jmin (peak, kqs::meterTopDb));
    }

    juce::Colour peakColour (float peak)
    {
        // The limit sits half a printed step below zero, so the colour turns where the one-decimal
        // text reaches zero: -0.04 is red, -0.1 is not.
        return peak > -0.05f ? kqs::mRed : kqs::text4;
    }

    juce::String vuText (float vu)
    {
        return vu < -40.0f ? juce::String ("--") : signedOneDecimal (juce::jmin (vu, kqs::meterTopVu));
    }

    // The gain-reduction readout: "-x.x" (" dB" on the master) from 0.1 dB, else "0".
    juce::String grText (float gr, bool master)
    {
        if (gr >= 0.1f)
            return "-" + oneDecimal (gr) + (master ? " dB" : "");
        return master ? "0 dB" : "0";
    }

    // The reduction bar is full at 20 dB: 5 dB gives 0.25, and 25 dB is held at 1.
    float grFraction (float gr)
    {
        return juce::jlimit (0.0f, 1.0f, gr / 20.0f);
    }

    // The margin of 2 pixels equals the expansion in readoutChange(), so an area marked there
    // passes this test when it is painted.
    bool touches (juce::Rectangle<int> clip, int x, int y, int w, int h)
    {
        return clip.intersects (juce::Rectangle<int> (x - 2, y - 2, w + 4, h + 4));
    }

    constexpr float cardCorner = 10.0f;

    // True when the region lies where a rounded plate is flat colour: away from its edges by
    // more than the pixel the smoothing of an edge takes at the desk's smallest scale. There
    // every pixel is wholly inside the plate, so a plain rectangle paints it the same.
    bool isInsideFlatPart (juce::Rectangle<float> plate, float corner, juce::Rectangle<int> region)
    {
        // Two overlapping rectangles make a cross that leaves out the four corners. For an 88 x
        // 470 strip the plate spans x 3 to 85, and the region must fit wholly in x 5 to 83, y 12
        // to 458, or in x 15 to 73, y 2 to 468.
        constexpr float margin = 2.0f;
        const auto r = region.toFloat();
        return plate.reduced (margin, corner + margin).contains (r)
            || plate.reduced (corner + margin, margin).contains (r);
    }
}

RemoteStrip::RemoteStrip (Console& c, ClientConnection& conn, bool master)
    : connection (conn), console (c), isMaster (master)
{
    setLookAndFeel (&look);

    addToggle (compButton, "c_on", kqs::cComp, false);
    addToggle (cutButton, "cut", kqs::cDanger, true);
    if (isMaster)
        cutButton.setButtonText ("Cut");
    else
        addToggle (eqButton, "eq_on", kqs::cBrand, false);

    // Solo is desk state: it is stored on the connection and the console is told, with no
    // parameter value set or sent.
    if (! isMaster)
    {
        soloButton.setClickingTogglesState (true);
        soloButton.getProperties().set ("accent", accentText (kqs::cComp));
        soloButton.onClick = [this]
        {
            if (updating)
                return;
            connection.soloed = soloButton.getToggleState();
            console.soloChanged();
        };
        addAndMakeVisible (soloButton);
    }

    // Looked up once because refresh() reads them on each call. An id that is not in the list
    // gives -1, which valueAt() turns into 0.
    faderIndex = console.idsOf (isMaster).indexOf ("fader");
    compIndex = indexOf ("c_on");
    cutIndex = indexOf ("cut");
    eqIndex = indexOf ("eq_on");
    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The wheel scrolls the desk here as everywhere else on it: a scroll gesture across a
    // row of faders must not move the tracks' levels. The slider hands the wheel on to its
    // parents, up to the desk's viewport.
    fader.setScrollWheelEnabled (false);

    // The slider's callbacks keep this pointer, so the parameter has to outlive the view. Without
    // a fader parameter the slider gets a plain linear range and sends nothing.
    if (auto* law = faderIndex >= 0 ? console.paramsOf (isMaster)[(size_t) faderIndex] : nullptr)
    {
        // The slider's travel follows the parameter's own law, so thumb position and normalised
        // value are the same number. The range ends passed to the lambdas are ignored, since the
        // law already contains them.
        juce::NormalisableRange<double> range (
            -90.0, 10.0,
            [law] (double, double, double proportion) { return (double) law->convertFrom0to1 ((float) proportion); },
            [law] (double, double, double v)          { return (double) law->convertTo0to1 ((float) v); });
        fader.setNormalisableRange (range);
        fader.setDoubleClickReturnValue (true, 0.0);
        fader.setValue (law->convertFrom0to1 (connection.values.size() > (size_t) faderIndex
                                                  ? connection.values[(size_t) faderIndex] : law->getDefaultValue()),
                        juce::dontSendNotification);

        fader.onValueChange = [this, law]
        {
            // The updating flag is set while refresh() writes to the controls, so a value that
            // came from the instance is not sent back to it.
            if (updating || (size_t) faderIndex >= connection.values.size())
                return;
            const auto normalised = law->convertTo0to1 ((float) fader.getValue());
            // Storing the value at once keeps the next refresh() from putting the thumb back to
            // the older one.
            connection.values[(size_t) faderIndex] = normalised;
            connection.sendSet ("fader", normalised, false);
            repaint();
        };
        // Only the outermost of JUCE's nested drag notifications reaches the instance.
        fader.onDragStart = [this]
        {
            if (faderHold.begin())
                connection.sendGesture ("fader", true);
        };
        fader.onDragEnd = [this]
        {
            if (faderHold.end())
                connection.sendGesture ("fader", false);
        };
    }
    else
    {
        fader.setRange (-90.0, 10.0);
        fader.setValue (0.0, juce::dontSendNotification);
    }

    addAndMakeVisible (fader);
    addAndMakeVisible (meterA);
    if (isMaster)
        addAndMakeVisible (meterB);

    // Setting the size runs resized(), which gives the controls their first bounds.
    setSize (isMaster ? 184 : 88, 470);
}

RemoteStrip::~RemoteStrip()
{
    // A drag cut short by a rebuild must not leave the instance inside a gesture.
    if (faderHold.release())
        connection.sendGesture ("fader", false);

    // The slider ends its own drag as it goes; nothing of this view may hear it.
    fader.onDragStart = nullptr;
    fader.onDragEnd = nullptr;

    // The look is a member and is destroyed before the Component base, which must not be left
    // pointing at it.
    setLookAndFeel (nullptr);
}

// The click handler keeps the button by reference and paramId as a bare pointer, so the button
// must live as long as the view and the id must be a string literal or equally long-lived.
void RemoteStrip::addToggle (juce::TextButton& button, const char* paramId, juce::Colour accent, bool red)
{
    button.setClickingTogglesState (true);
    button.getProperties().set ("accent", accentText (accent));
    button.getProperties().set ("red", red);
    button.onClick = [this, &button, paramId]
    {
        if (updating)
            return;
        const float v = button.getToggleState() ? 1.0f : 0.0f;
        const auto index = indexOf (paramId);
        if (index >= 0 && (size_t) index < connection.values.size())
            connection.values[(size_t) index] = v;
        connection.sendSet (paramId, v, true);
    };
    addAndMakeVisible (button);
}

int RemoteStrip::indexOf (const char* paramId) const
{
    return console.idsOf (isMaster).indexOf (paramId);
}

float RemoteStrip::value (const char* paramId) const
{
    return valueAt (indexOf (paramId));
}

// The connection holds normalised values and the parameter converts them to its own units. Both
// lengths are checked because the value vector can be shorter than the parameter list, for
// instance while it is still empty.
float RemoteStrip::valueAt (int index) const
{
    if (index < 0 || (size_t) index >= connection.values.size())
        return 0.0f;

    const auto& params = console.paramsOf (isMaster);
    if ((size_t) index >= params.size())
        return 0.0f;

    return params[(size_t) index]->convertFrom0to1 (connection.values[(size_t) index]);
}

// Evaluates the transfer function on the unit circle, with z1 as one sample of delay and the
// leading denominator coefficient taken as 1. At 24000 Hz the angle is a quarter turn, so z1 is -i
// and z2 is -1. The floor of 1e-12 limits the result to -240 dB and keeps the logarithm away from
// zero.
double RemoteStrip::biquadDb (const trc::Biquad& b, double frequency)
{
    const double w = -2.0 * juce::MathConstants<double>::pi * frequency / 96000.0;
    const std::complex<double> z1 (std::cos (w), std::sin (w));
    const auto z2 = z1 * z1;
    const auto h = (b.b0 + b.b1 * z1 + b.b2 * z2) / (1.0 + b.a1 * z1 + b.a2 * z2);
    return 20.0 * std::log10 (juce::jmax (1.0e-12, std::abs (h)));
}

//==============================================================================
bool RemoteStrip::inView() const
{
    // Strips sit in the desk's scrolling area; the master is always shown.
    auto* viewport = findParentComponentOfClass<juce::Viewport>();
    if (viewport == nullptr || getParentComponent() != viewport->getViewedComponent())
        return true;

    // The strip is a direct child of the viewed component here, so its bounds and the view area
    // are in the same coordinates.
    return getBoundsInParent().intersects (viewport->getViewArea());
}

// Lies between the buttons and the meters: y 146 to 160 on a strip, whose buttons end at 140 and
// whose meter starts at 172. It serves both painting and invalidation.
juce::Rectangle<int> RemoteStrip::peakArea() const noexcept
{
    return { 8, isMaster ? 168 : 146, 70, 14 };
}

void RemoteStrip::refresh (int position, int count)
{
    {
        const juce::ScopedValueSetter<bool> svs (updating, true);

        // While the mouse is down the thumb belongs to the user; an older value from the
        // connection would pull it away.
        if (faderIndex >= 0 && (size_t) faderIndex < connection.values.size() && ! fader.isMouseButtonDown())
            fader.setValue (console.paramsOf (isMaster)[(size_t) faderIndex]->convertFrom0to1 (connection.values[(size_t) faderIndex]),
                            juce::dontSendNotification);

        compButton.setToggleState (valueAt (compIndex) > 0.5f, juce::dontSendNotification);
        cutButton.setToggleState (valueAt (cutIndex) > 0.5f, juce::dontSendNotification);
        if (! isMaster)
        {
            eqButton.setToggleState (valueAt (eqIndex) > 0.5f, juce::dontSendNotification);
            soloButton.setToggleState (connection.soloed, juce::dontSendNotification);
        }
    }

    // The panels' ballistics; only the rows that moved, and nothing while the strip is
    // scrolled away.
    const bool visible = inView();

    // The meters are fed even when the strip is out of view, with the flag passed along. This
    // comes before the peak is read below, so the readout uses the peaks just fed.
    if (isMaster)
    {
        kqs::feedMeter (meterA, connection.pkL, visible);
        kqs::feedMeter (meterB, connection.pkR, visible);
    }
    else
    {
        kqs::feedMeter (meterA, connection.outLevel, visible);
    }

    // With the compressor off the reduction counts as 0, whatever level the connection still
    // holds.
    const float gr = valueAt (compIndex) > 0.5f ? connection.grLevel : 0.0f;
    const float pk = juce::jmax (meterA.peak, meterB.peak);

    // What the values, the position, the count, the name and the colour show is spread over
    // the whole view; the meters' readouts each have a place of their own.
    const bool valuesMoved = connection.values != shownValues;
    const bool whole = valuesMoved || position != shownPosition || count != shownCount
                    || connection.name != shownName || connection.colour != shownColour;

    // The comparison is with the values last taken, not with the previous call, so slow drift is
    // not lost: from 3.0 a reduction of 3.06 is passed over, and 3.12 is then taken. shownGr
    // starts at -1, so the first call gets past this test.
    const bool unchanged = ! whole
                        && std::abs (gr - shownGr) <= 0.1f
                        && std::abs (pk - shownPeak) <= 0.05f
                        && std::abs (connection.vuL - shownVuL) <= 0.1f
                        && std::abs (connection.vuR - shownVuR) <= 0.1f;
    if (unchanged)
        return;

    const float oldGr = shownGr, oldPeak = shownPeak, oldVuL = shownVuL, oldVuR = shownVuR;

    if (valuesMoved)
        shownValues = connection.values;
    shownPosition = position;
    shownCount = count;
    shownGr = gr;
    shownName = connection.name;
    shownColour = connection.colour;
    shownPeak = pk;
    shownVuL = connection.vuL;
    shownVuR = connection.vuR;

    // The shown fields are already up to date here, so a paint after the strip is scrolled back
    // draws current readouts.
    if (! visible)
        return;

    if (whole)
        repaint();
    else
        for (auto area : readoutChange (oldGr, oldPeak, oldVuL, oldVuR))
            repaint (area);
}

juce::RectangleList<int> RemoteStrip::readoutChange (float oldGr, float oldPeak, float oldVuL, float oldVuR) const
{
    juce::RectangleList<int> areas;
    auto add = [&areas] (juce::Rectangle<int> r) { areas.add (r.expanded (2)); };

    // Texts are compared, not numbers: a peak going from -12.44 to -12.38 still reads "-12.4" and
    // needs no repaint.
    if (peakText (oldPeak) != peakText (shownPeak) || peakColour (oldPeak) != peakColour (shownPeak))
        add (peakArea());

    // The bar moves in finer steps than the printed number, so its fraction is compared as well.
    // The strip's rectangle covers both bar and number.
    if (grText (oldGr, isMaster) != grText (shownGr, isMaster) || grFraction (oldGr) != grFraction (shownGr))
        add (isMaster ? juce::Rectangle<int> (176 - 90, 143, 90, 18) : juce::Rectangle<int> (8, 99, getWidth() - 16, 15));

    if (isMaster && vuText (oldVuL) != vuText (shownVuL))
        add ({ 12, 60, 84, 28 });
    if (isMaster && vuText (oldVuR) != vuText (shownVuR))
        add ({ 96, 60, 84, 28 });

    return areas;
}

// Values within 0.05 of zero return early, so -0.04 reads "0.0" without a minus sign. The bottom
// of the travel, -90, falls under the "-inf" limit.
juce::String RemoteStrip::faderText (double v)
{
    if (v <= -89.9)
        return "-inf";
    if (std::abs (v) < 0.05)
        return "0.0";
    return (v > 0 ? "+" : "") + oneDecimal (v);
}

juce::String RemoteStrip::channelCountText() const
{
    // With "chans" at 0 and 12 strips at the last refresh the line reads "12 canali".
    int n = juce::roundToInt (value ("chans"));
    if (n <= 0)
        n = shownCount > 0 ? shownCount : 24;
    return juce::String (n) + " canali" + (value ("noise") > 0.5f ? ", rumore on" : "");
}

void RemoteStrip::mouseUp (const juce::MouseEvent& e)
{
    // Only a click on the header and text area opens the channel; a drag does not.
    if (e.mouseWasDraggedSinceMouseDown() || e.getPosition().y >= (isMaster ? 136 : 114))
        return;

    console.openDetail (connection);
}

//==============================================================================
void RemoteStrip::resized()
{
    // The controls in the middle take the height that is left, held at 0 when the view is too
    // short. At 470 a strip's meter spans y 172 to 412 and its fader 166 to 418, 6 pixels more at
    // either end; the fader readout follows at 414 and the bottom buttons at 440.
    const int h = getHeight();

    if (isMaster)
    {
        compButton.setBounds (10, 140, 70, 24);
        meterA.setBounds (14, 186, 8, juce::jmax (0, h - 244));
        meterB.setBounds (26, 186, 8, juce::jmax (0, h - 244));
        fader.setBounds (44, 180, 132, juce::jmax (0, h - 232));
        cutButton.setBounds (10, h - 30, 164, 24);
    }
    else
    {
        eqButton.setBounds (6, 118, 37, 22);
        compButton.setBounds (45, 118, 37, 22);
        meterA.setBounds (10, 172, 7, juce::jmax (0, h - 230));
        fader.setBounds (19, 166, 67, juce::jmax (0, h - 218));
        soloButton.setBounds (6, h - 30, 37, 24);
        cutButton.setBounds (45, h - 30, 37, 24);
    }
}

// Most repaints are a meter's few moved rows or one readout: parts that lie outside the
// region being painted are skipped, not only clipped.
void RemoteStrip::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto clip = g.getClipBounds();

    g.setColour (kqs::card);
    const juce::Rectangle<float> plate (3.0f, 0.0f, (float) (w - 6), (float) h);
    if (isInsideFlatPart (plate, cardCorner, clip))
        g.fillRect (clip);
    else
        g.fillRoundedRectangle (plate, cardCorner);

    if (isMaster)
        paintMaster (g, clip);
    else
        paintStrip (g, clip);

    // This text comes from the slider itself and not from a shown field, so it follows a drag
    // without waiting for refresh().
    if (touches (clip, 0, h - 56, w, 22))
    {
        g.setColour (kqs::text);
        g.setFont (kqs::font (isMaster ? 16.0f : 14.0f, true));
        g.drawText (faderText (fader.getValue()), 0, h - 56, w, 22, juce::Justification::centred);
    }

    const auto peak = peakArea();
    if (touches (clip, peak.getX(), peak.getY(), peak.getWidth(), peak.getHeight()))
    {
        g.setColour (peakColour (shownPeak));
        g.setFont (kqs::font (10.5f, false));
        g.drawText (peakText (shownPeak), peak, juce::Justification::centredLeft);
    }
}

void RemoteStrip::paintMaster (juce::Graphics& g, juce::Rectangle<int> clip)
{
    const int w = getWidth();
    const auto left = juce::Justification::centredLeft;

    if (touches (clip, 11, 6, w - 22, 28))
    {
        g.setColour (kqs::cBrand);
        g.setFont (kqs::font (14.0f, true));
        g.drawText ("MIX BUS", 11, 6, w - 22, 28, left);
    }

    if (touches (clip, 12, 46, 164, 14))
    {
        g.setColour (kqs::text3);
        g.setFont (kqs::font (11.0f, false));
        g.drawText ("VU L", 12, 46, 80, 14, left);
        g.drawText ("VU R", 96, 46, 80, 14, left);
    }

    if (touches (clip, 12, 60, 168, 28))
    {
        g.setColour (kqs::text);
        g.setFont (kqs::font (22.0f, true));
        g.drawText (vuText (shownVuL), 12, 60, 84, 28, left);
        g.drawText (vuText (shownVuR), 96, 60, 84, 28, left);
    }

    if (touches (clip, 12, 96, 170, 34))
    {
        g.setColour (kqs::text3);
        g.setFont (kqs::font (11.0f, false));
        g.drawText (channelCountText(), 12, 96, 170, 14, left);
        g.drawText ("Compressore del mix", 12, 116, 170, 14, left);
    }

    if (touches (clip, 176 - 90, 143, 90, 18))
    {
        g.setFont (kqs::font (13.0f, true));
        // The same 0.1 dB limit as in grText(), so the colour lights up together with the number.
        g.setColour (shownGr >= 0.1f ? kqs::cComp : kqs::text4);
        g.drawText (grText (shownGr, true), 176 - 90, 143, 90, 18, juce::Justification::centredRight);
    }
}

void RemoteStrip::paintStrip (juce::Graphics& g, juce::Rectangle<int> clip)
{
    const int w = getWidth();
    const auto left = juce::Justification::centredLeft;

    if (touches (clip, 11, 6, w - 22, 28))
    {
        g.setColour (kqs::text4);
        g.setFont (kqs::font (11.0f, false));
        g.drawText (juce::String (shownPosition), 11, 6, w - 22, 12, left);

        // A fully transparent colour, which is also the starting value, means that the track has
        // none, and no dot is drawn.
        if (shownColour.getAlpha() != 0)
        {
            g.setColour (shownColour);
            g.fillEllipse ((float) (w - 20), 8.0f, 8.0f, 8.0f);
        }

        g.setColour (kqs::text);
        g.setFont (kqs::font (12.5f, true));
        g.drawFittedText (shownName.isEmpty() ? "CH " + juce::String (shownPosition) : shownName,
                          11, 18, w - 22, 16, left, 1, 0.8f);
    }

    // Designing the filters and evaluating them for each point is the costly part of a strip's
    // painting. A repaint of the meter's rows, from y 172 down, does not reach this band and skips
    // it.
    if (touches (clip, 8, 42, w - 16, 56))
        paintCurveAndFilters (g);

    if (touches (clip, 8, 99, w - 16, 15))
        paintReduction (g);
}

void RemoteStrip::paintCurveAndFilters (juce::Graphics& g)
{
    const int w = getWidth();
    const auto left = juce::Justification::centredLeft;

    // Curve well and the equaliser and filter response.
    g.setColour (kqs::well);
    g.fillRoundedRectangle (8.0f, 42.0f, (float) (w - 16), 40.0f, 5.0f);

    // The equaliser and channel are temporary objects used for their coefficients alone; no audio
    // passes through them. The on flag is set whatever "eq_on" says, because eqActive below
    // decides whether the bands count.
    trc::EqSettings eq;
    eq.on = true;
    eq.toSideChain = false;
    eq.freq[0] = value ("lf");  eq.gain[0] = value ("lg");
    eq.freq[1] = value ("m1f"); eq.gain[1] = value ("m1g");
    eq.freq[2] = value ("m2f"); eq.gain[2] = value ("m2g");
    eq.freq[3] = value ("hf");  eq.gain[3] = value ("hg");
    eq.q[0] = value ("m1q");    eq.q[1] = value ("m2q");
    eq.highQ[0] = value ("l_hiq") > 0.5f;   eq.highQ[1] = value ("h_hiq") > 0.5f;
    eq.shelf[0] = value ("l_shelf") > 0.5f; eq.shelf[1] = value ("h_shelf") > 0.5f;

    trc::Equaliser equaliser;
    equaliser.update (eq);

    trc::StripSettings settings;
    settings.hpfOn = value ("hpf_on") > 0.5f;
    settings.lpfOn = value ("lpf_on") > 0.5f;
    settings.hpf = value ("hpf");
    settings.lpf = value ("lpf");
    trc::Channel channel;
    channel.updateFilters (settings);

    // With "eq_dyn" on, the bands are left out as if the equaliser were off; the high-pass and
    // low-pass responses are still added.
    const bool eqActive = value ("eq_on") > 0.5f && value ("eq_dyn") <= 0.5f;
    const int span = w - 16;
    juce::Path curve;
    for (int x = 8; x <= 8 + span; x += 2)
    {
        // Frequency runs logarithmically over three decades: on an 88-pixel strip x 8 is 20 Hz, x
        // 44 about 632 Hz and x 80 is 20 kHz.
        const double f = 20.0 * std::pow (1000.0, (double) (x - 8) / (double) span);
        double db = 0.0;
        if (eqActive)
            for (auto& band : equaliser.band)
                db += biquadDb (band, f);
        if (settings.hpfOn) db += biquadDb (channel.hpf, f);
        if (settings.lpfOn) db += biquadDb (channel.lpf, f);

        // One pixel per dB with 0 dB at y 62, so +12 dB lands at 50. The limits cut the curve at
        // 18 dB either way and keep it 2 pixels inside the well.
        const auto y = (float) juce::jlimit (44.0, 80.0, 62.0 - db);
        if (x == 8) curve.startNewSubPath ((float) x, y);
        else        curve.lineTo ((float) x, y);
    }
    g.setColour (eqActive ? kqs::text : kqs::text4);
    g.strokePath (curve, juce::PathStrokeType (1.6f));

    g.setFont (kqs::font (10.5f, false));
    if (settings.hpfOn)
    {
        g.setColour (kqs::cFilter);
        g.drawText ("HP " + juce::String (juce::roundToInt (trc::hpfHz (value ("hpf")))), 8, 85, 50, 13, left);
    }
    else
    {
        g.setColour (kqs::text4);
        g.drawText ("HP off", 8, 85, 50, 13, left);
    }
    g.setColour (value ("g_on") > 0.5f ? kqs::cGate : kqs::text4);
    g.drawText ("Gate", w - 40, 85, 32, 13, juce::Justification::centredRight);
}

void RemoteStrip::paintReduction (juce::Graphics& g)
{
    const int w = getWidth();

    // Gain reduction bar, growing leftwards from its right end.
    const float barW = (float) (w - 46);
    g.setColour (kqs::track);
    g.fillRoundedRectangle (8.0f, 104.0f, barW, 5.0f, 2.5f);
    // On an 88-pixel strip the track is 42 wide and ends at x 50. A reduction of 5 dB gives q =
    // 0.25, so the fill starts at 39.5 and is 10.5 wide, ending with the track.
    const float q = grFraction (shownGr);
    if (q > 0.0f)
    {
        g.setColour (kqs::cComp);
        g.fillRoundedRectangle (8.0f + barW * (1.0f - q), 104.0f, q * barW, 5.0f, 2.5f);
    }

    g.setFont (kqs::font (10.5f, true));
    g.setColour (shownGr >= 0.1f ? kqs::cComp : kqs::text4);
    g.drawText (grText (shownGr, false), w - 38, 99, 30, 15, juce::Justification::centredRight);
}
