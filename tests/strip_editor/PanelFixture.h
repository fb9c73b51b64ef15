#pragma once
// What the strip editor's tests share: a strip on a rail of its own, preferences in a
// temporary home, and a panel painted into an image.
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include "engine/PluginProcessor.h"
#include "strip_editor/StripPanel.h"
#include "tests/engine/StripTestKit.h"
#include "common/Pixels.h"

namespace paneltest
{
    /** No mix bus on the machine owns this rail, so the panels see it dead unless a test writes it. */
    constexpr const char* railName = "/kqconsole52.rail.stripeditortest";

    inline juce::String envOrEmpty (const char* name)
    {
        auto* v = std::getenv (name);
        return v != nullptr ? juce::String (v) : juce::String();
    }

    using striptest::set;
    using striptest::get;

    /** A strip with stereo main buses, prepared at rate as a host does it (the rate set
        first, then prepareToPlay) unless rate is 0. */
    inline std::unique_ptr<TRProcessor> makeStrip (double rate = 48000.0)
    {
        auto p = std::make_unique<TRProcessor> (railName);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.inputBuses.add (juce::AudioChannelSet::disabled());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        p->setBusesLayout (layout);

        if (rate > 0.0)
        {
            p->setRateAndBufferSizeDetails (rate, 512);
            p->prepareToPlay (rate, 512);
        }

        return p;
    }

    /** Paints a component with its children into an RGB image at its own size (times scale). */
    inline juce::Image paint (juce::Component& c, float scale = 1.0f)
    {
        juce::Image image (juce::Image::RGB, juce::roundToInt ((float) c.getWidth() * scale),
                           juce::roundToInt ((float) c.getHeight() * scale), true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paintEntireComponent (g, false);
        return image;
    }

    using pixels::distance;
    using pixels::near;
    using pixels::towards;

    /** Every test runs with dark sections, a fresh preference record and a temporary HOME,
        so the analyser button and the menu write a file of their own. */
    class PanelTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            oldHome = envOrEmpty ("HOME");
            home = juce::File::createTempFile ("home");
            home.createDirectory();
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            resetPrefs();
        }

        void TearDown() override
        {
            home.deleteRecursively();
            setenv ("HOME", oldHome.toRawUTF8(), 1);
            resetPrefs();
        }

        /** Dark theme whatever the desktop says; no file, so nothing reloads it. */
        static void resetPrefs (int layout = 0, int analyzer = 0)
        {
            auto& prefs = kqs::Prefs::get();
            const int generation = prefs.generation;
            prefs = kqs::Prefs();
            prefs.theme = 2;
            prefs.layout = layout;
            prefs.analyzer = analyzer;
            prefs.generation = generation + 1;
            prefs.applied = true;
            kqs::mono = false;
            kqs::darkTheme = true;
            kqs::applyTheme (true);
        }

        juce::File home;
        juce::String oldHome;
    };
}
