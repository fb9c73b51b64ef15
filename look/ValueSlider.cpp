#include "look/ValueSlider.h"
#include "look/TRLook.h"
#include <cmath>

ValueSlider::~ValueSlider() = default;

void ValueSlider::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && param != nullptr)
    {
        typeValue (this, param);
        return;
    }

    juce::Slider::mouseDown (e);
}

double parseNumber (juce::String text)
{
    auto s = text.trim().toLowerCase();

    if (s.contains ("auto") || s.contains ("limit"))
        return 1.0e9;

    if (s.contains ("inf"))
        return -1.0e9;

    double m = 1.0;

    if (s.contains ("khz") || s.endsWith ("k"))
        m = 1000.0;
    else if (s.contains ("ms") || s.contains ("db"))
        m = 1.0;
    else if (s.endsWith (" s") || s.endsWith ("s"))
        m = 1000.0;

    if (s.contains (":"))
        s = s.upToFirstOccurrenceOf (":", false, false);

    s = s.retainCharacters ("0123456789.-+");

    auto p = s.getCharPointer();
    return m * juce::CharacterFunctions::readDoubleValue (p);
}

namespace
{
    // What parseNumber makes of "auto", "limit" and "inf".
    constexpr double wordValue = 1.0e9;

    bool isWord (double v)  { return std::abs (v) >= wordValue; }

    /** A parameter's own value texts read as numbers, ranked so that they rise with the
        value (negated for texts that fall while the value rises). */
    struct Texts
    {
        explicit Texts (juce::RangedAudioParameter& param) : p (param)
        {
            // A word at an end ("-inf", "Limit", "AUTO") says nothing of the direction the
            // numbers take, so the middle stands in for it.
            const double middle = read (0.5f);
            double top = read (1.0f), bottom = read (0.0f);

            if (isWord (top))
                top = middle;

            if (isWord (bottom))
                bottom = middle;

            descending = ! (bottom <= top);
        }

        double read (float position) const   { return parseNumber (p.getText (position, 32)); }
        double rank (double v) const         { return descending ? -v : v; }
        double at (float position) const     { return rank (read (position)); }

        /** The lowest position whose text ranks at least r; 1 when none does. */
        float lowestFrom (double r) const
        {
            float lo = 0.0f, hi = 1.0f;

            for (int i = 0; i < 40; ++i)
            {
                const float mid = (lo + hi) * 0.5f;
                (at (mid) < r ? lo : hi) = mid;
            }

            return hi;
        }

        /** The highest position whose text ranks at most r; 0 when none does. */
        float highestUpTo (double r) const
        {
            float lo = 0.0f, hi = 1.0f;

            for (int i = 0; i < 40; ++i)
            {
                const float mid = (lo + hi) * 0.5f;
                (at (mid) <= r ? lo : hi) = mid;
            }

            return lo;
        }

        /** The middle of the positions whose text ranks r. */
        float middleOf (double r) const  { return (lowestFrom (r) + highestUpTo (r)) * 0.5f; }

        juce::RangedAudioParameter& p;
        bool descending = false;
    };

    // The normalised value for a typed number: the number itself where the parameter's
    // values are what its texts show, else the middle of the positions whose text reads
    // it, else a point between the two texts either side of it. The edge of a step would
    // show the neighbouring text as soon as the value moved by a hair.
    float positionForNumber (juce::RangedAudioParameter& p, double target)
    {
        const Texts texts (p);
        const double r = texts.rank (target);
        const float from = texts.lowestFrom (r), upTo = texts.highestUpTo (r);

        // Beyond every text: the nearer end.
        if (upTo == 0.0f && texts.at (0.0f) > r)
            return 0.0f;

        if (from == 1.0f && texts.at (1.0f) < r)
            return 1.0f;

        const double below = texts.at (upTo), above = texts.at (from);
        const auto& range = p.getNormalisableRange();

        if (target >= (double) range.start && target <= (double) range.end)
        {
            const float asValue = p.convertTo0to1 ((float) target);
            const double shown = texts.at (asValue);

            if (shown >= below && shown <= above)
                return asValue;
        }

        if (above == r)
            return (from + upTo) * 0.5f;

        if (isWord (below) || isWord (above) || ! (below < r && r < above))
            return from;

        const double a = texts.middleOf (below), b = texts.middleOf (above);
        return (float) juce::jlimit (0.0, 1.0, a + (b - a) * (r - below) / (above - below));
    }

    // The normalised value that a confirmed text asks for.
    float positionFor (juce::RangedAudioParameter& p, const juce::String& typed, const juce::String& shown)
    {
        // "OK" on the text the box opened with keeps the value it stands for.
        if (typed.trim() == shown.trim())
            return p.getValue();

        const double target = parseNumber (typed);

        // A word selects the end whose text carries it; one that no end shows is a number
        // beyond the texts, like any other.
        if (isWord (target))
            for (const float end : { 1.0f, 0.0f })
                if (parseNumber (p.getText (end, 32)) == target)
                    return end;

        return positionForNumber (p, target);
    }

    /** The typed-entry box. It draws with a look of its own in the panels' palette: the
        box may outlive the panel that opened it, and with it the panel's look. */
    class TypedEntryBox : public juce::AlertWindow
    {
    public:
        TypedEntryBox (const juce::String& title, juce::Component* owner)
            : juce::AlertWindow (title, "Scrivi il valore (doppio clic sul cursore = valore di partenza)",
                                 juce::MessageBoxIconType::NoIcon, owner)
        {
            setLookAndFeel (&look);
        }

        ~TypedEntryBox() override
        {
            setLookAndFeel (nullptr);
        }

        /** Moves the box into the bounds of the editor that owner lies in (the box is centred
            on the bar, which may sit at the editor's edge). */
        void keepInsideEditorOf (juce::Component& owner)
        {
            juce::Component* editor = owner.findParentComponentOfClass<juce::AudioProcessorEditor>();

            if (editor == nullptr)
                editor = owner.getTopLevelComponent();

            if (! editor->isShowing())
                return;

            // The box's own coordinates are screen coordinates over its desktop scale; a pixel
            // of margin keeps the rounding back to the screen inside too.
            const auto scale = getDesktopScaleFactor() / juce::Desktop::getInstance().getGlobalScaleFactor();
            const auto area = (editor->getScreenBounds().toFloat() / scale).toNearestIntEdges().reduced (1);

            auto fit = [] (int start, int size, int areaStart, int areaSize)
            {
                return size > areaSize ? areaStart + (areaSize - size) / 2
                                       : juce::jlimit (areaStart, areaStart + areaSize - size, start);
            };

            const auto b = getBounds();
            setTopLeftPosition (fit (b.getX(), b.getWidth(), area.getX(), area.getWidth()),
                                fit (b.getY(), b.getHeight(), area.getY(), area.getHeight()));
        }

    private:
        TRLook look;
    };
}

void typeValue (juce::Component* owner, juce::RangedAudioParameter* p)
{
    if (p == nullptr)
        return;

    const auto shown = p->getCurrentValueAsText();
    auto* box = new TypedEntryBox (p->getName (40), owner);
    box->addTextEditor ("v", shown, {});
    box->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    box->addButton ("Annulla", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The field comes first when the box is focused (the buttons carry focus order 1 and
    // would take the keys otherwise); it selects its text on focus, so typing replaces it.
    auto* field = box->getTextEditor ("v");
    field->setExplicitFocusOrder (1);

    if (owner != nullptr)
        box->keepInsideEditorOf (*owner);

    // The box may outlive the panel (and with it the processor that owns p):
    // act only while the control that opened it still exists.
    juce::Component::SafePointer<juce::Component> alive (owner);
    juce::Component::SafePointer<juce::AlertWindow> safeBox (box);
    const bool owned = owner != nullptr;

    box->enterModalState (true, juce::ModalCallbackFunction::create ([alive, safeBox, owned, p, shown] (int result)
    {
        if (result != 1 || (owned && alive == nullptr))
            return;

        juce::String typed;

        if (safeBox != nullptr)
            if (auto* editor = safeBox->getTextEditor ("v"))
                typed = editor->getText();

        const float value = positionFor (*p, typed, shown);
        p->beginChangeGesture();
        p->setValueNotifyingHost (value);
        p->endChangeGesture();
    }), true);

    // Where the window system focuses the new window at once; elsewhere the field takes the
    // focus when the window gets it.
    field->grabKeyboardFocus();
}
