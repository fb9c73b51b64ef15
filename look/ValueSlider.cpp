#include "look/ValueSlider.h"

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
    // The normalised value whose text reads as target, found by bisection over
    // the parameter's own text function (which may rise or fall with the value).
    float bisect (juce::RangedAudioParameter& p, double target)
    {
        const double top = parseNumber (p.getText (1.0f, 32));
        const double bottom = parseNumber (p.getText (0.0f, 32));
        const bool descending = ! (bottom <= top);

        float lo = 0.0f, hi = 1.0f;

        for (int i = 0; i < 40; ++i)
        {
            const float mid = (lo + hi) * 0.5f;
            const double v = parseNumber (p.getText (mid, 32));

            if ((v < target) != descending)
                lo = mid;
            else
                hi = mid;
        }

        return (lo + hi) * 0.5f;
    }
}

void typeValue (juce::Component* owner, juce::RangedAudioParameter* p)
{
    if (p == nullptr)
        return;

    auto* box = new juce::AlertWindow (p->getName (40),
                                       "Scrivi il valore (doppio clic sul cursore = valore di partenza)",
                                       juce::MessageBoxIconType::NoIcon, owner);
    box->addTextEditor ("v", p->getCurrentValueAsText(), {});
    box->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    box->addButton ("Annulla", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The box may outlive the panel (and with it the processor that owns p):
    // act only while the control that opened it still exists.
    juce::Component::SafePointer<juce::Component> alive (owner);
    juce::Component::SafePointer<juce::AlertWindow> safeBox (box);
    const bool owned = owner != nullptr;

    box->enterModalState (true, juce::ModalCallbackFunction::create ([alive, safeBox, owned, p] (int result)
    {
        if (result != 1 || (owned && alive == nullptr))
            return;

        juce::String typed;

        if (safeBox != nullptr)
            if (auto* editor = safeBox->getTextEditor ("v"))
                typed = editor->getText();

        const float value = bisect (*p, parseNumber (typed));
        p->beginChangeGesture();
        p->setValueNotifyingHost (value);
        p->endChangeGesture();
    }), true);
}
