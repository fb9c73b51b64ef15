#include <gtest/gtest.h>
#include "common/BareProcessor.h"
#include "engine/Parameters.h"
#include "engine/Presets.h"
#include "engine/PluginProcessor.h"
#include <map>
#include <set>

namespace
{
    // A processor with the strip's parameters, one meter parameter after them (as the strip
    // publishes its meters) and the program operations wired as the strip wires them.
    struct ProgramHost : BareProcessor
    {
        ProgramHost() : state (*this, nullptr, "PARAMS", trc::createStripLayout())
        {
            meter = new juce::AudioParameterFloat (juce::ParameterID { "m_in", 1 }, "METER Input",
                                                   juce::NormalisableRange<float> (0.0f, 1.0f), 0.25f,
                                                   juce::AudioParameterFloatAttributes().withCategory (
                                                       juce::AudioProcessorParameter::inputMeter));
            addParameter (meter);
        }

        int getNumPrograms() override { return (int) kPresets.size(); }
        int getCurrentProgram() override { return currentProgram; }
        void setCurrentProgram (int index) override
        {
            currentProgram = trc::clampProgram (index, getNumPrograms());
            trc::applyProgram (*this, state, currentProgram);
        }
        const juce::String getProgramName (int index) override { return trc::programName (index); }

        juce::AudioProcessorValueTreeState state;
        juce::AudioParameterFloat* meter = nullptr;
        int currentProgram = 0;
    };

    // Counts gestures and notifications per parameter id.
    struct GestureLog : juce::AudioProcessorParameter::Listener
    {
        explicit GestureLog (juce::AudioProcessor& p) : processor (p)
        {
            for (auto* param : processor.getParameters())
                param->addListener (this);
        }
        ~GestureLog() override
        {
            for (auto* param : processor.getParameters())
                param->removeListener (this);
        }
        void parameterValueChanged (int index, float) override { ++changes[idOf (index)]; }
        void parameterGestureChanged (int index, bool starting) override
        {
            ++(starting ? begins : ends)[idOf (index)];
        }
        juce::String idOf (int index) const
        {
            return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->getParameterID();
        }

        juce::AudioProcessor& processor;
        std::map<juce::String, int> begins, ends, changes;
    };

    const std::set<juce::String> keptIds { "fader", "bypass", "cut", "link", "ch_seed", "quality", "ch_tol" };

    float plain (ProgramHost& host, const juce::String& id)
    {
        auto* p = host.state.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    void setPlain (ProgramHost& host, const juce::String& id, float value)
    {
        auto* p = host.state.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
}

TEST (FactoryPresets, TableIsWellFormed)
{
    ASSERT_EQ (kPresets.size(), 45u);
    EXPECT_EQ (juce::String (kPresets.front().name), "Line-up (tutto piatto)");
    EXPECT_TRUE (kPresets.front().values.empty());
    EXPECT_EQ (juce::String (kPresets.back().name), "Vibrafono / marimba");

    ProgramHost host;
    std::set<juce::String> names;
    juce::StringArray headings;
    for (const auto& preset : kPresets)
    {
        SCOPED_TRACE (preset.name);
        const juce::String name (preset.name), description (preset.description), category (preset.category);
        EXPECT_TRUE (name.isNotEmpty() && description.isNotEmpty() && category.isNotEmpty());
        EXPECT_TRUE (names.insert (name).second) << "duplicate name";
        for (auto text : { name, description, category })
            EXPECT_TRUE (text.toStdString().find_first_of ("\x80\xff") == std::string::npos
                         && juce::CharPointer_ASCII::isValidString (text.toRawUTF8(), 1000));

        if (headings.isEmpty() || headings[headings.size() - 1] != category)
            headings.add (category);

        for (const auto& [id, value] : preset.values)
        {
            SCOPED_TRACE (id);
            auto* p = host.state.getParameter (id);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (keptIds.count (id), 0u);
            EXPECT_FALSE (juce::String (id).startsWith ("ch_"));
            const auto& range = p->getNormalisableRange();
            EXPECT_GE (value, range.start);
            EXPECT_LE (value, range.end);
            if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
            {
                EXPECT_TRUE (value == 0.0f || value == 1.0f);
            }
        }
    }

    // Each category is one contiguous run in the menu.
    EXPECT_EQ (headings, juce::StringArray ({ "Console", "Batteria", "Basso", "Chitarre", "Ottoni", "Legni",
                                              "Archi", "Voce", "Pianoforte e tastiere", "Percussioni" }));
}

TEST (FactoryPresets, ProgramIndexAndNamesAreClamped)
{
    ProgramHost host;
    EXPECT_EQ (host.getNumPrograms(), 45);
    EXPECT_EQ (host.getProgramName (-3), juce::String ("Line-up (tutto piatto)"));
    EXPECT_EQ (host.getProgramName (100), juce::String ("Vibrafono / marimba"));
    EXPECT_EQ (host.getProgramName (8), juce::String ("De-esser (EQ nel sidechain)"));
    for (int i = -1; i <= 46; ++i)
        EXPECT_TRUE (host.getProgramName (i).isNotEmpty()) << i;

    host.setCurrentProgram (-1);
    EXPECT_EQ (host.getCurrentProgram(), 0);
    host.setCurrentProgram (45);
    EXPECT_EQ (host.getCurrentProgram(), 44);
    host.setCurrentProgram (7);
    EXPECT_EQ (host.getCurrentProgram(), 7);
}

TEST (FactoryPresets, ProgramResetsSoundButKeepsOutputAndHousekeeping)
{
    ProgramHost host;

    // The user's output stage and housekeeping, and some sound settings to be reset.
    const std::map<juce::String, float> kept { { "fader", -6.0f }, { "bypass", 1.0f }, { "cut", 1.0f },
                                               { "link", 0.0f }, { "ch_seed", 0.25f }, { "quality", 1.0f },
                                               { "ch_tol", 0.0f } };
    for (const auto& [id, v] : kept)
        setPlain (host, id, v);
    for (const auto& [id, v] : std::map<juce::String, float> { { "eq_on", 1.0f }, { "c_thr", 0.0f },
                                                               { "ch_drive", 0.9f }, { "ch_engine", 2.0f },
                                                               { "hpf_on", 1.0f }, { "lf", 0.9f } })
        setPlain (host, id, v);
    host.meter->setValueNotifyingHost (0.75f);

    {
        GestureLog log (host);
        host.setCurrentProgram (0);

        int reset = 0;
        for (auto* p : host.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto id = ranged->getParameterID();
            SCOPED_TRACE (id);
            if (keptIds.count (id) > 0 || p == host.meter)
            {
                EXPECT_EQ (log.begins[id], 0);
                EXPECT_EQ (log.changes[id], 0);
                continue;
            }
            ++reset;
            // One gesture each, even for parameters that already held their default.
            EXPECT_EQ (log.begins[id], 1);
            EXPECT_EQ (log.ends[id], 1);
            EXPECT_EQ (ranged->getValue(), ranged->getDefaultValue());
        }
        EXPECT_EQ (reset, 46);
    }

    for (const auto& [id, v] : kept)
        EXPECT_FLOAT_EQ (plain (host, id), v) << id;
    EXPECT_FLOAT_EQ (host.meter->get(), 0.75f);
}

TEST (FactoryPresets, ProgramAppliesItsValuesOverTheDefaults)
{
    ProgramHost host;
    setPlain (host, "g_on", 1.0f);      // not part of "Pianoforte": must go back to off
    setPlain (host, "lf", 0.9f);
    setPlain (host, "fader", -3.0f);

    const int index = 6;
    const auto& preset = kPresets[(size_t) index];
    ASSERT_EQ (juce::String (preset.name), "Pianoforte");

    GestureLog log (host);
    host.setCurrentProgram (index);

    std::map<juce::String, float> expected;
    for (const auto& [id, v] : preset.values)
        expected[id] = v;

    for (auto* p : host.getParameters())
    {
        if (p == host.meter)
            continue;
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto id = ranged->getParameterID();
        SCOPED_TRACE (id);
        if (auto it = expected.find (id); it != expected.end())
        {
            EXPECT_NEAR (plain (host, id), it->second, 1e-5f * (1.0f + std::abs (it->second)));
            EXPECT_EQ (log.begins[id], 2);   // once for the reset, once for the preset value
            EXPECT_EQ (log.ends[id], 2);
        }
        else if (keptIds.count (id) == 0)
        {
            EXPECT_EQ (ranged->getValue(), ranged->getDefaultValue());
        }
    }

    EXPECT_FLOAT_EQ (plain (host, "fader"), -3.0f);
    auto* release = host.state.getParameter ("c_rel");
    EXPECT_EQ (release->getCurrentValueAsText(), juce::String ("AUTO"));
}

TEST (FactoryPresets, StripProcessorProgramsLeaveMetersAndOutputAlone)
{
    TRProcessor strip;
    auto& state = strip.linkState();
    auto setStripPlain = [&state] (const char* id, float v)
    {
        auto* p = state.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    };
    setStripPlain ("fader", -20.0f);
    setStripPlain ("bypass", 1.0f);
    setStripPlain ("quality", 1.0f);
    setStripPlain ("ch_push", 6.0f);
    const auto seed = state.getParameter ("ch_seed")->getValue();

    std::map<juce::String, float> meters;
    for (auto* p : strip.getParameters())
        if (((int) p->getCategory() >> 16) == 2)
            meters[dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID()] = p->getValue();
    ASSERT_EQ (meters.size(), 4u);

    strip.setCurrentProgram (100);
    EXPECT_EQ (strip.getCurrentProgram(), 44);
    EXPECT_EQ (strip.getProgramName (strip.getCurrentProgram()), juce::String ("Vibrafono / marimba"));

    EXPECT_EQ (state.getParameter ("eq_on")->getValue(), 1.0f);
    EXPECT_EQ (state.getParameter ("ch_push")->getValue(), state.getParameter ("ch_push")->getDefaultValue());
    EXPECT_FLOAT_EQ (state.getParameter ("fader")->convertFrom0to1 (state.getParameter ("fader")->getValue()), -20.0f);
    EXPECT_EQ (state.getParameter ("bypass")->getValue(), 1.0f);
    EXPECT_EQ (state.getParameter ("quality")->getValue(), 1.0f);
    EXPECT_EQ (state.getParameter ("ch_seed")->getValue(), seed);
    for (auto* p : strip.getParameters())
    {
        if (((int) p->getCategory() >> 16) == 2)
        {
            EXPECT_EQ (p->getValue(), meters[dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID()]);
        }
    }
}
