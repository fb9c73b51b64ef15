#pragma once
// A strip's parameter tree on a bare processor, and an equaliser graph on it at the size the
// strip panel gives it.
#include <gtest/gtest.h>
#include <cmath>
#include "common/BareProcessor.h"
#include "engine/PluginProcessor.h"
#include "look/Palette.h"
#include "strip_editor/EqGraph.h"

namespace graphtest
{
    /** The strip's 53 parameters without the strip's audio. */
    struct StripTree : BareProcessor
    {
        StripTree() : state (*this, nullptr, "PARAMS", TRProcessor::createLayout()) {}

        /** Sets a parameter to a plain value, as a host would. */
        void set (const char* id, float plain)
        {
            auto* p = state.getParameter (id);
            ASSERT_NE (p, nullptr) << id;
            p->setValueNotifyingHost (p->convertTo0to1 (plain));
        }

        float get (const char* id) const { return state.getRawParameterValue (id)->load(); }

        juce::AudioProcessorValueTreeState state;
    };

    constexpr int graphWidth = 864, graphHeight = 250;   // its place in the full layout
    constexpr float plotX = 10.0f, plotY = 8.0f, plotW = graphWidth - 20.0f, plotH = graphHeight - 16.0f;

    inline float xOf (double f) { return plotX + plotW * (float) (std::log (f / 20.0) / std::log (1000.0)); }
    inline float yOf (double db) { return plotY + plotH / 2.0f - (float) (db / 21.0) * plotH / 2.0f; }
    inline double freqAt (double x) { return 20.0 * std::pow (1000.0, (x - plotX) / plotW); }

    /** Band centre frequency of a knob position, written out from the pot network. */
    inline double bandFrequency (int band, double p)
    {
        const double caps[] { 4.7e-7, 8.2e-8, 2e-8, 1e-8 };
        const double u = (1.0 - p) * 2200.0, l = p * 2200.0 + 270.0, shunt = 910.0 * l / (l + 910.0);
        const double r = u > 0.0 ? shunt / (u + shunt) : 1.0;
        return r / (caps[band] * 5717.698629533424);
    }

    /** Peak gain of a band's gain knob position through the gain network. */
    inline double bandGain (double g)
    {
        double boost = 1.0, cut = 0.0;
        if (g <= 0.0) { boost = 0.0; cut = 1.0; }
        else if (g < 1.0)
        {
            const double r1 = (1.0 - g) * 10000.0, r2 = g * 10000.0;
            const double k1 = (r1 + 4700.0) / (4700.0 * r1), k2 = (r2 + 4700.0) / (4700.0 * r2);
            boost = k1 / (k1 + k2 + 1e-4);
            cut = k2 / (k1 + k2 + 1e-4);
        }
        return 20.0 * std::log10 (std::max (1e-12, (1.0 + 6.409090909090909 * boost) / (1.0 + 6.409090909090909 * cut)));
    }

    /** The gain knob position that gives the gain in dB. */
    inline double gainPosition (double db)
    {
        double lo = 0.0, hi = 1.0;
        for (int i = 0; i < 60; ++i)
            (bandGain ((lo + hi) / 2.0) < db ? lo : hi) = (lo + hi) / 2.0;
        return (lo + hi) / 2.0;
    }

    /** A graph on its own tree, sized as in the panel, palette dark with section colours. */
    class Graph : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            kqs::mono = false;
            kqs::darkTheme = true;
            kqs::applyTheme (true);
            graph.setSize (graphWidth, graphHeight);
        }

        void TearDown() override
        {
            kqs::mono = false;
            kqs::darkTheme = true;
            kqs::applyTheme (true);
        }

        juce::MouseEvent event (juce::Point<float> p, int clicks = 1)
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            return juce::MouseEvent (source, p, juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                                     0.0f, 0.0f, 0.0f, 0.0f, &graph, &graph, juce::Time::getCurrentTime(), p,
                                     juce::Time::getCurrentTime(), clicks, false);
        }

        void press (juce::Point<float> p) { graph.mouseDown (event (p)); }
        void drag (juce::Point<float> from, juce::Point<float> to)
        {
            graph.mouseDown (event (from));
            graph.mouseDrag (event (to));
            graph.mouseUp (event (to));
        }

        StripTree tree;
        EqGraph graph { tree.state };
    };
}
