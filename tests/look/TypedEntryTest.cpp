#include <gtest/gtest.h>
#include "look/ValueSlider.h"
#include "look/Palette.h"
#include "look/TRLook.h"
#include "TestProcessor.h"
#include "common/Pixels.h"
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

    /** Lets the message loop run until the box's text field has the keyboard focus, or 2 s. */
    bool waitForFocus (juce::AlertWindow& box)
    {
        auto* editor = box.getTextEditor ("v");

        for (int i = 0; i < 100 && ! editor->hasKeyboardFocus (false); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        return editor->hasKeyboardFocus (false);
    }

    /** Delivers keys to the box's window as its peer hands on what the keyboard sends. */
    void press (juce::AlertWindow& box, const juce::String& typed)
    {
        for (auto c : typed)
            box.getPeer()->handleKeyPress (juce::KeyPress (c, {}, c));
    }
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

TEST_F (TypedEntry, TypedNumberSetsThatNumberAndAWordItsEnd)
{
    // The texts step by a tenth of a dB, a percent, 10 ms...: a typed number in range sets
    // itself, not the lower edge of the step that shows it, so it reads back as typed.
    struct Case { const char* id; const char* typed; float expected; float tolerance; const char* reads; };
    const Case cases[] {
        { "trim", "-2.5", -2.5f, 1.0e-5f, "-2.5 dB" },
        { "trim", "-2.53 dB", -2.53f, 1.0e-5f, "-2.5 dB" },
        { "trim", "+3", 3.0f, 1.0e-5f, "+3.0 dB" },
        { "trim", "-5", -5.0f, 1.0e-5f, "-5.0 dB" },
        { "fader", "-2.5", -2.5f, 1.0e-4f, "-2.5 dB" },
        { "down", "-12.5", 12.5f, 1.0e-4f, "-12.5 dB" },
        { "down", "-12.54", 12.54f, 2.0e-3f, "-12.5 dB" },
        { "up", "1.5 s", 1500.0f, 0.05f, "1.50 s" },
        { "up", "250 ms", 250.0f, 0.01f, "250.0 ms" },
        { "drive", "150%", 0.75f, 1.0e-5f, "150%" },
        { "freq", "10k", 10000.0f, 30.0f, "10.0 kHz" },
        { "count", "24", 24.0f, 0.0f, "24" },
        { "ratio", "4:1", 3.0f, 1.0e-4f, "4.0:1" },
        // Words: the end whose text carries the word, wherever else the word shows.
        { "ratio", "limit", 10.0f, 0.0f, "Limit" },
        { "ratio", "LIMIT 20", 10.0f, 0.0f, "Limit" },
        { "count", "auto", 0.0f, 0.0f, "AUTO" },
        { "fader", "-inf", -90.0f, 0.0f, "-inf" },
        // A word that no end shows: the nearer end, as for a number beyond the range.
        { "trim", "auto", 10.0f, 0.0f, "+10.0 dB" },
    };

    for (const auto& c : cases)
    {
        auto* p = proc.state.getParameter (c.id);
        p->setValueNotifyingHost (p->getDefaultValue());

        typeValue (&owner, p);
        auto* box = openBox();
        ASSERT_NE (box, nullptr) << c.typed;
        confirm (*box, c.typed);

        EXPECT_NEAR (plain (*p), c.expected, c.tolerance) << c.id << " " << c.typed;
        EXPECT_EQ (p->getCurrentValueAsText(), juce::String (c.reads)) << c.id << " " << c.typed;
    }
}

TEST_F (TypedEntry, OkOnTheUnchangedTextChangesNothing)
{
    // Among them values whose text is rounded, and a box confirmed again and again.
    struct Case { const char* id; float value; };
    const Case cases[] { { "trim", 0.0f }, { "trim", 0.03f }, { "trim", -2.5f }, { "down", 33.3f },
                         { "ratio", 9.7f }, { "up", 1234.5f } };

    for (const auto& c : cases)
    {
        proc.set (c.id, c.value);
        auto* p = proc.state.getParameter (c.id);
        const float before = p->getValue();

        for (int round = 0; round < 3; ++round)
        {
            GestureCounter gestures;
            p->addListener (&gestures);
            typeValue (&owner, p);
            auto* box = openBox();
            ASSERT_NE (box, nullptr) << c.id;
            confirm (*box, box->getTextEditor ("v")->getText());
            p->removeListener (&gestures);

            EXPECT_EQ (p->getValue(), before) << c.id << " " << c.value << " round " << round;
            EXPECT_EQ (gestures.begins, 1) << c.id;
            EXPECT_EQ (gestures.ends, 1) << c.id;
        }
    }
}

namespace
{
    /** A window standing for the editor: the bar the box opens for sits in its input column
        (left edge) or its bottom right corner, in a panel scaled as the editors scale theirs. */
    struct EditorWindow
    {
        EditorWindow()
        {
            window.setBounds (200, 150, 700, 440);
            panel.setBounds (0, 0, 1180, 740);
            panel.setTransform (juce::AffineTransform::scale (700.0f / 1180.0f));
            window.addAndMakeVisible (panel);
            for (auto* bar : { &left, &right })
                panel.addAndMakeVisible (*bar);
            left.setBounds (26, 482, 182, 34);
            right.setBounds (976, 700, 182, 34);
            window.addToDesktop (0);
            window.setVisible (true);
        }

        ~EditorWindow() { window.removeFromDesktop(); }

        juce::Component window, panel;
        ValueSlider left, right;
    };
}

TEST_F (TypedEntry, BoxTakesTheKeyboardAndStaysInsideTheEditor)
{
    EditorWindow editor;
    auto* p = proc.state.getParameter ("trim");

    for (auto* bar : { &editor.left, &editor.right })
    {
        proc.set ("trim", 0.0f);
        bar->param = p;
        typeValue (bar, p);
        auto* box = openBox();
        ASSERT_NE (box, nullptr);

        // Inside the editor, as the screen sees both.
        const auto boxArea = box->getScreenBounds();
        EXPECT_TRUE (editor.window.getScreenBounds().contains (boxArea))
            << boxArea.toString() << " in " << editor.window.getScreenBounds().toString();

        // Typing goes into the field at once: the text is selected, so it is replaced.
        ASSERT_TRUE (waitForFocus (*box));
        press (*box, "-4.5");
        EXPECT_EQ (box->getTextEditor ("v")->getText(), "-4.5");
        box->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));

        // "OK" is clicked and the box's result delivered through posted messages.
        for (int i = 0; i < 100 && openBox() != nullptr; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        EXPECT_NEAR (plain (*p), -4.5f, 1.0e-5f);
        EXPECT_EQ (openBox(), nullptr);
    }
}

TEST_F (TypedEntry, BoxWearsTheThemeOfItsPanel)
{
    for (const bool dark : { true, false })
    {
        kqs::applyTheme (dark);
        TRLook look;
        juce::Component panel;
        panel.setLookAndFeel (&look);
        ValueSlider bar;
        panel.addAndMakeVisible (bar);
        bar.param = proc.state.getParameter ("trim");

        typeValue (&bar, bar.param);
        auto* box = openBox();
        ASSERT_NE (box, nullptr);
        auto* field = box->getTextEditor ("v");

        const auto image = box->createComponentSnapshot (box->getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (pixels::near (image.getPixelAt (4, box->getHeight() / 2), kqs::card, 2)) << dark;
        const auto f = field->getBounds();
        EXPECT_TRUE (pixels::near (image.getPixelAt (f.getX() + 3, f.getCentreY()), kqs::well, 2)) << dark;

        box->exitModalState (0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        panel.setLookAndFeel (nullptr);
    }

    kqs::applyTheme (true);
}
