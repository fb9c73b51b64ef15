#include <gtest/gtest.h>
#include "look/ValueSlider.h"
#include "TestProcessor.h"
#include <dlfcn.h>

namespace
{
    // JUCE 7.0.5 looks up the window-manager atoms (WM_PROTOCOLS, _NET_WM_STATE...)
    // "only if they exist" when it opens the display, then uses them unchecked: on an
    // X server without a window manager the first window dies with BadAtom. Creating
    // them before JUCE connects lets the box open on a bare virtual display too. The
    // connection stays open, since a server with no clients left resets its atoms; it is
    // held here, so a leak checker sees it kept rather than lost.
    struct WindowManagerAtoms
    {
        WindowManagerAtoms()
        {
            auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

            if (x11 == nullptr)
                return;

            using OpenDisplay = void* (*) (const char*);
            using InternAtom = unsigned long (*) (void*, const char*, int);
            auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
            auto intern = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));
            display = open != nullptr && intern != nullptr ? open (nullptr) : nullptr;

            if (display == nullptr)
                return;

            for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                "_NET_WM_STATE_HIDDEN" })
                intern (display, name, 0);
        }

        void* display = nullptr;
    };

    const WindowManagerAtoms windowManagerAtoms;

    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
        int begins = 0, ends = 0;
    };

    juce::AlertWindow* openBox()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    }

    // Types text into the open box and presses "OK"; the box's callback runs asynchronously.
    void confirm (juce::AlertWindow& box, const juce::String& text)
    {
        box.getTextEditor ("v")->setText (text);
        box.exitModalState (1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    float plain (juce::RangedAudioParameter& p)  { return p.convertFrom0to1 (p.getValue()); }
}

class TypedEntry : public ::testing::Test
{
protected:
    TestProcessor proc;
    juce::Slider owner;
};

TEST_F (TypedEntry, FindsTypedValueOnAscendingAndDescendingTexts)
{
    struct Case { const char* id; const char* typed; float expected; float tolerance; };
    const Case cases[] {
        { "up", "250 ms", 250.0f, 0.06f },     // texts carry 0.1 ms steps
        { "up", "1.5 s", 1500.0f, 5.0f },      // texts above 1 s carry 10 ms steps
        { "up", "5 s", 3000.0f, 0.01f },       // beyond the range: the nearer end
        { "down", "-35 dB", 35.0f, 0.06f },    // texts fall while the value rises
        { "down", "-12.5", 12.5f, 0.06f },
        { "down", "-100", 80.0f, 0.01f },
        { "down", "10", 0.0f, 0.01f },
    };

    for (const auto& c : cases)
    {
        auto* p = proc.state.getParameter (c.id);
        GestureCounter gestures;
        p->addListener (&gestures);

        typeValue (&owner, p);
        auto* box = openBox();
        ASSERT_NE (box, nullptr) << c.typed;
        EXPECT_EQ (box->getTextEditor ("v")->getText(), p->getCurrentValueAsText());
        confirm (*box, c.typed);

        EXPECT_NEAR (plain (*p), c.expected, c.tolerance) << c.id << " " << c.typed;
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        p->removeListener (&gestures);
    }
}

TEST_F (TypedEntry, CurrentTextKeepsValueAndCancelChangesNothing)
{
    auto* p = proc.state.getParameter ("down");
    proc.set ("down", 33.3f);

    typeValue (&owner, p);
    auto* box = openBox();
    ASSERT_NE (box, nullptr);
    confirm (*box, box->getTextEditor ("v")->getText());
    EXPECT_NEAR (plain (*p), 33.3f, 0.06f);

    typeValue (&owner, p);
    box = openBox();
    ASSERT_NE (box, nullptr);
    box->getTextEditor ("v")->setText ("-70");
    box->exitModalState (0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_NEAR (plain (*p), 33.3f, 0.06f);
}

TEST_F (TypedEntry, OkAfterTheControlWasDeletedDoesNothing)
{
    auto* p = proc.state.getParameter ("up");
    const float before = p->getValue();
    GestureCounter gestures;
    p->addListener (&gestures);

    auto slider = std::make_unique<ValueSlider>();
    slider->param = p;
    typeValue (slider.get(), p);
    auto* box = openBox();
    ASSERT_NE (box, nullptr);

    slider.reset();  // the panel went away while the box was open
    confirm (*box, "2 s");

    EXPECT_EQ (p->getValue(), before);
    EXPECT_EQ (gestures.begins, 0);
    p->removeListener (&gestures);
}
