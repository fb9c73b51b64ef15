/*
 * Checks the factory programs: the table itself, the clamping of program indices, and what
 * choosing a program does to the parameters. Choosing one resets the sound parameters to their
 * defaults and then writes the preset's values over them, while the ids in keptIds and the meters
 * stay as they were. Most of this is observed on a bare host whose listener counts gestures and
 * value changes per id; the last test repeats the essentials on the real strip processor.
 * Parameters are moved off their defaults before the program is selected, so that a missing reset
 * shows.
 */
#include <gtest/gtest.h>
#include "common/BareProcessor.h"
#include "engine/Parameters.h"
#include "engine/Presets.h"
#include "engine/PluginProcessor.h"
#include <cstdlib>
#include <map>
#include <set>

namespace
{
    // A processor with the strip's parameters, one meter parameter after them (as the strip
    // publishes its meters) and the program operations wired as the strip wires them.
    struct ProgramHost : BareProcessor
    {
        // The tree adds the layout's 53 parameters to the processor before the body runs, so the
        // meter that follows gets index 53.
        ProgramHost() : state (*this, nullptr, "PARAMS", trc::createStripLayout())
        {
            // addParameter takes ownership of the object; the member just borrows it for the
            // tests. With a range of 0 to 1 the plain and the normalised value are the same.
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
            // Clamped before it is stored, so that getCurrentProgram reports the program that was
            // really applied: 45 becomes 44.
            currentProgram = trc::clampProgram (index, getNumPrograms());
            trc::applyProgram (*this, state, currentProgram);
        }
        // The raw index is passed on; programName does the clamping itself, as the tests for -3
        // and 100 show.
        const juce::String getProgramName (int index) override { return trc::programName (index); }

        juce::AudioProcessorValueTreeState state;
        juce::AudioParameterFloat* meter = nullptr;
        int currentProgram = 0;
    };

    // Counts gestures and notifications per parameter id.
    struct GestureLog : juce::AudioProcessorParameter::Listener
    {
        // Counting starts with construction, so whatever is set up beforehand leaves no trace. The
        // log has to be gone before its processor, because the destructor walks the processor's
        // parameters.
        explicit GestureLog (juce::AudioProcessor& p) : processor (p)
        {
            for (auto* param : processor.getParameters())
                param->addListener (this);
        }
        ~GestureLog() override
        {
            // Unregisters from the same list, so that no parameter keeps a pointer to a dead log.
            for (auto* param : processor.getParameters())
                param->removeListener (this);
        }
        // operator[] creates a missing counter at 0. The tests rely on that too: an id that was
        // not touched reads as 0.
        void parameterValueChanged (int index, float) override { ++changes[idOf (index)]; }
        void parameterGestureChanged (int index, bool starting) override
        {
            // The conditional picks the map and the index then selects the counter in it: starting
            // = true counts a begin, false an end.
            ++(starting ? begins : ends)[idOf (index)];
        }
        juce::String idOf (int index) const
        {
            // Listeners get a position and not an id. The cast relies on the processor's
            // parameters being ranged ones, as those of the layout and the meter are.
            return dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index])->getParameterID();
        }

        juce::AudioProcessor& processor;
        std::map<juce::String, int> begins, ends, changes;
    };

    // The seven ids that choosing a program leaves alone. The same set is used to make sure that
    // no preset lists one of them.
    const std::set<juce::String> keptIds { "fader", "bypass", "cut", "link", "ch_seed", "quality", "ch_tol" };

    float plain (ProgramHost& host, const juce::String& id)
    {
        auto* p = host.state.getParameter (id);
        // getValue is normalised; the conversion brings it to the units in which the preset table
        // is written.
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
    // Fixes the number of programs and both ends of the list; the first program is empty, so it
    // amounts to a pure reset.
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
        // insert returns false in second for a name seen before, so names are unique over the
        // whole table and not just within a category. Cassa and Cassa (EQ) count as different.
        EXPECT_TRUE (names.insert (name).second) << "duplicate name";
        // The texts are plain ASCII: accented letters are written with an apostrophe, as in
        // nasalita'.
        for (auto text : { name, description, category })
            EXPECT_TRUE (text.toStdString().find_first_of ("\x80\xff") == std::string::npos
                         && juce::CharPointer_ASCII::isValidString (text.toRawUTF8(), 1000));

        // A heading is added just when it differs from the one before, so the nine Console rows
        // give one entry. A category that came back later would give a second entry and fail the
        // comparison below.
        if (headings.isEmpty() || headings[headings.size() - 1] != category)
            headings.add (category);

        for (const auto& [id, value] : preset.values)
        {
            SCOPED_TRACE (id);
            auto* p = host.state.getParameter (id);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (keptIds.count (id), 0u);
            // Presets may not set ch_ parameters, though the reset still returns those outside
            // keptIds to their defaults.
            EXPECT_FALSE (juce::String (id).startsWith ("ch_"));
            const auto& range = p->getNormalisableRange();
            // Values are plain ones, so the bounds are those of the parameter's own range; c_thr,
            // for example, must lie from -10 to 20.
            EXPECT_GE (value, range.start);
            EXPECT_LE (value, range.end);
            if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
            {
                // A switch has to hold exactly 0 or 1; the range check alone would let 0.5 pass.
                EXPECT_TRUE (value == 0.0f || value == 1.0f);
            }
        }
    }

    // Each category is one contiguous run in the menu.
    EXPECT_EQ (headings, juce::StringArray ({ "Console", "Batteria", "Basso", "Chitarre", "Ottoni", "Legni",
                                              "Archi", "Voce", "Pianoforte e tastiere", "Percussioni" }));
}

// Every program as the factory list gives it: heading, name, description and its values in
// the order they are applied, each the float nearest to the decimal written here.
TEST (FactoryPresets, EveryProgramIsAsListed)
{
    // values is a comma-separated list of id=value pairs, taken apart in the loop after the table.
    struct Program { const char* category; const char* name; const char* description; const char* values; };
    // The row number is the program index, so the order counts: other tests expect Pianoforte at 6
    // and the De-esser at 8. The values are in the parameters' own units, not the Hz and dB of the
    // description: an lg of 0.5 reads +0.0 dB and one of 0.25 reads -3.6 dB, while c_thr is given
    // in dBu directly.
    const Program programs[] {
        { "Console", "Line-up (tutto piatto)",
          "Tutte le sezioni fuori, EQ a 0 dB: il suono del solo percorso del canale",
          "" },
        { "Console", "Voce",
          "HP a 80 Hz, compressione 3:1 morbida, presenza a 3,6 kHz, aria a 11 kHz",
          "hpf_on=1, hpf=0.4, c_on=1, c_thr=-6, c_rat=4, c_rel=4, c_gain=4, eq_on=1, lf=0.6, lg=0.45, "
          "m1f=0.55, m1g=0.43, m1q=0.35, m2f=0.6, m2g=0.6, m2q=0.35, hf=0.8, hg=0.62, h_shelf=1" },
        { "Console", "Cassa",
          "Gate stretto, colpo a 63 Hz, svuotata a 360 Hz, attacco a 3 kHz",
          "g_on=1, g_thr=-14, g_range=40, g_rel=2, g_hyst=6, eq_on=1, lf=0.2, lg=0.7, l_hiq=1, m1f=0.2, "
          "m1g=0.3, m1q=0.6, m2f=0.35, m2g=0.62, m2q=0.5" },
        { "Console", "Rullante",
          "Gate, corpo a 240 Hz, schiocco a 5 kHz, compressione veloce",
          "hpf_on=1, hpf=0.5, g_on=1, g_thr=-16, g_range=25, g_rel=3, c_on=1, c_thr=-4, c_rat=6, "
          "c_rel=2.5, c_gain=3, eq_on=1, lf=0.8, lg=0.6, m2f=0.75, m2g=0.63, m2q=0.4, hf=0.7, hg=0.58, "
          "h_shelf=1" },
        { "Console", "Basso",
          "Limiter dolce, tenuta a 100 Hz, definizione a 870 Hz",
          "hpf_on=1, hpf=0.05, c_on=1, c_thr=-8, c_rat=5, c_rel=5, c_gain=5, eq_on=1, lf=0.4, lg=0.6, "
          "l_shelf=1, m1f=0.6, m1g=0.6, m1q=0.4" },
        { "Console", "Chitarre",
          "HP a 150 Hz, scavo a 400 Hz, morso a 2,3 kHz",
          "hpf_on=1, hpf=0.6, eq_on=1, m1f=0.42, m1g=0.38, m1q=0.5, m2f=0.4, m2g=0.6, m2q=0.3, c_on=1, "
          "c_thr=-4, c_rat=3, c_rel=4, c_gain=2" },
        { "Console", "Pianoforte",
          "Compressione leggera AUTO, aria in shelving",
          "c_on=1, c_thr=-6, c_rat=3, c_rel=10, c_gain=2, eq_on=1, m1f=0.3, m1g=0.45, m1q=0.3, hf=0.75, "
          "hg=0.6, h_shelf=1" },
        { "Console", "Synth / VI",
          "Per i virtual instrument: LP a 13 kHz, pulizia sotto, compressione AUTO",
          "hpf_on=1, hpf=0.15, lpf_on=1, lpf=0.8, c_on=1, c_thr=-6, c_rat=3, c_rel=10, c_gain=2, eq_on=1, "
          "lf=0.35, lg=0.56, l_shelf=1, m2f=0.45, m2g=0.56, m2q=0.2" },
        { "Console", "De-esser (EQ nel sidechain)",
          "L'EQ entra nel sidechain del limiter (tasto DYN): comprime solo le sibilanti",
          "c_on=1, c_thr=0, c_rat=8, c_fast=1, c_rel=1, eq_on=1, eq_dyn=1, m2f=0.72, m2g=1, m2q=0.7, lg=0, "
          "l_shelf=1, lf=1" },
        { "Batteria", "Cassa (EQ)",
          "Corpo a 63 Hz, scatolato tolto a 330 Hz, click a 3,5 kHz",
          "eq_on=1, lf=0.1659, lg=0.7149, m1f=0.1342, m1g=0.2325, m1q=0.305, m2f=0.6048, m2g=0.7149, "
          "m2q=0.305" },
        { "Batteria", "Rullante (EQ)",
          "HP 80 Hz, corpo a 200 Hz, scatolato tolto a 600 Hz, schiocco a 3,5 kHz, cordiera in shelf a 8 kHz",
          "eq_on=1, hpf_on=1, hpf=0.4, lf=0.7578, lg=0.6519, m1f=0.4067, m1g=0.2851, m1q=0.305, "
          "m2f=0.6048, m2g=0.6847, m2q=0.1852, hf=0.6767, hg=0.6519, h_shelf=1" },
        { "Batteria", "Tom",
          "HP 50 Hz, corpo a 110 Hz, scatolato tolto a 450 Hz, attacco a 4 kHz",
          "eq_on=1, hpf_on=1, hpf=0.2, lf=0.4344, lg=0.6519, m1f=0.2583, m1g=0.2851, m1q=0.305, "
          "m2f=0.6767, m2g=0.6847, m2q=0.305" },
        { "Batteria", "Hi-hat e piatti",
          "HP 240 Hz, definizione a 4,5 kHz, aria in shelf a 10 kHz",
          "eq_on=1, hpf_on=1, hpf=0.8, m2f=0.7366, m2g=0.6165, m2q=0.1074, hf=0.787, hg=0.6847, h_shelf=1" },
        { "Basso", "Basso (EQ)",
          "Sub a 60 Hz, fango tolto a 300 Hz, growl a 850 Hz, attacco a 3,5 kHz",
          "eq_on=1, hpf_on=1, hpf=0, lf=0.1483, lg=0.6519, m1f=0.1043, m1g=0.2851, m1q=0.305, m2f=0.0191, "
          "m2g=0.6847, m2q=0.1852, hf=0.2342, hg=0.6165" },
        { "Chitarre", "Chitarra elettrica",
          "HP 80 Hz, fango tolto a 400 Hz, presenza a 2,5 kHz, fizz attenuato a 6,5 kHz",
          "eq_on=1, hpf_on=1, hpf=0.4, lf=0.7056, lg=0.579, m1f=0.2062, m1g=0.2851, m1q=0.305, m2f=0.4157, "
          "m2g=0.6847, m2q=0.1852, hf=0.5636, hg=0.3153" },
        { "Chitarre", "Chitarra acustica",
          "HP 80 Hz, rimbombo tolto a 100 Hz, legnoso tolto a 300 Hz, definizione a 3,5 kHz, sparkle a 11 kHz",
          "eq_on=1, hpf_on=1, hpf=0.4, lf=0.3816, lg=0.3153, m1f=0.1043, m1g=0.3481, m1q=0.305, "
          "m2f=0.6048, m2g=0.6519, m2q=0.1852, hf=0.8299, hg=0.6847, h_shelf=1" },
        { "Chitarre", "Chitarra classica",
          "HP 80 Hz, calore a 150 Hz, rimbombo tolto a 250 Hz, attacco a 3 kHz, aria leggera a 7 kHz",
          "eq_on=1, hpf_on=1, hpf=0.4, lf=0.6087, lg=0.579, m1f=0.0569, m1g=0.3481, m1q=0.305, m2f=0.5185, "
          "m2g=0.6165, m2q=0.1852, hf=0.6048, hg=0.579, h_shelf=1" },
        { "Ottoni", "Tromba",
          "HP 150 Hz, corpo a 300 Hz, squillo a 2 kHz, asprezza tolta a 4 kHz, aria a 9 kHz",
          "eq_on=1, hpf_on=1, hpf=0.6, lf=0.9286, lg=0.6165, m1f=0.98, m1g=0.6519, m1q=0.1852, m2f=0.6767, "
          "m2g=0.3481, m2q=0.305, hf=0.7366, hg=0.579, h_shelf=1" },
        { "Ottoni", "Trombone",
          "HP 80 Hz, corpo a 180 Hz, zona confusa tolta a 450 Hz, presenza a 1,6 kHz",
          "eq_on=1, hpf_on=1, hpf=0.4, lf=0.7056, lg=0.579, m1f=0.2583, m1g=0.3481, m1q=0.305, m2f=0.1961, "
          "m2g=0.6165, m2q=0.1852" },
        { "Ottoni", "Corno",
          "HP 80 Hz, corpo morbido a 300 Hz, definizione leggera a 1,5 kHz",
          "eq_on=1, hpf_on=1, hpf=0.4, lf=0.9286, lg=0.579, m2f=0.1708, m2g=0.579, m2q=0.1074" },
        { "Ottoni", "Tuba",
          "Fondamentale a 70 Hz, fango tolto a 220 Hz, definizione delle note a 800 Hz",
          "eq_on=1, hpf_on=1, hpf=0, lf=0.2075, lg=0.6165, m1f=0.03, m1g=0.3481, m1q=0.305, m2f=0.0088, "
          "m2g=0.6519, m2q=0.1852" },
        { "Legni", "Flauto",
          "HP 240 Hz, corpo a 500 Hz, soffio a 4,5 kHz, aria a 10 kHz",
          "eq_on=1, hpf_on=1, hpf=0.8, m1f=0.3096, m1g=0.579, m1q=0.1074, m2f=0.7366, m2g=0.579, "
          "m2q=0.1852, hf=0.787, hg=0.6165, h_shelf=1" },
        { "Legni", "Ottavino",
          "HP 315 Hz, zona stridula attenuata a 3 kHz",
          "eq_on=1, hpf_on=1, hpf=1, m2f=0.5185, m2g=0.3153, m2q=0.305" },
        { "Legni", "Oboe",
          "HP 150 Hz, corpo a 350 Hz, nasalita' tolta a 1,2 kHz, asprezza tolta a 4 kHz",
          "eq_on=1, hpf_on=1, hpf=0.6, lf=0.981, lg=0.579, m1f=0.7795, m1g=0.3153, m1q=0.5011, m2f=0.6767, "
          "m2g=0.3481, m2q=0.305" },
        { "Legni", "Clarinetto",
          "HP 120 Hz, calore a 250 Hz, presenza a 2,5 kHz, aria a 6,5 kHz",
          "eq_on=1, hpf_on=1, hpf=0.529, lf=0.8579, lg=0.579, m2f=0.4157, m2g=0.6519, m2q=0.1852, "
          "hf=0.5636, hg=0.579, h_shelf=1" },
        { "Legni", "Fagotto",
          "HP 50 Hz, gravi a 90 Hz, corpo pulito a 300 Hz, ancia a 1,5 kHz",
          "eq_on=1, hpf_on=1, hpf=0.2, lf=0.3256, lg=0.579, m1f=0.1043, m1g=0.3481, m1q=0.305, m2f=0.1708, "
          "m2g=0.6519, m2q=0.1852" },
        { "Legni", "Sax",
          "HP 80 Hz, corpo a 250 Hz, nasalita' tolta a 1 kHz, asprezza tolta a 4 kHz, aria a 10 kHz",
          "eq_on=1, hpf_on=1, hpf=0.4, lf=0.8579, lg=0.579, m1f=0.6895, m1g=0.3153, m1q=0.5011, "
          "m2f=0.6767, m2g=0.3481, m2q=0.305, hf=0.787, hg=0.6519, h_shelf=1" },
        { "Archi", "Violino",
          "HP 180 Hz, corpo a 350 Hz, nasalita' tolta a 1,2 kHz, crine attenuato a 5 kHz, aria a 10 kHz",
          "eq_on=1, hpf_on=1, hpf=0.6776, lf=0.981, lg=0.579, m1f=0.7795, m1g=0.3481, m1q=0.5011, "
          "m2f=0.787, m2g=0.3481, m2q=0.305, hf=0.787, hg=0.6165, h_shelf=1" },
        { "Archi", "Viola",
          "HP 100 Hz, corpo scuro a 300 Hz, nasalita' tolta a 1 kHz, presenza a 3 kHz",
          "eq_on=1, hpf_on=1, hpf=0.471, lf=0.9286, lg=0.579, m1f=0.6895, m1g=0.3481, m1q=0.5011, "
          "m2f=0.5185, m2g=0.6165, m2q=0.1852" },
        { "Archi", "Violoncello",
          "HP 60 Hz, calore a 180 Hz, fango tolto a 330 Hz, presenza a 2 kHz, crine attenuato a 5 kHz",
          "eq_on=1, hpf_on=1, hpf=0.2776, lf=0.7056, lg=0.579, m1f=0.1342, m1g=0.3481, m1q=0.305, "
          "m2f=0.2972, m2g=0.6165, m2q=0.1852, hf=0.4157, hg=0.3835" },
        { "Archi", "Contrabbasso",
          "Fondamentale a 60 Hz, fango tolto a 400 Hz, definizione a 900 Hz",
          "eq_on=1, hpf_on=1, hpf=0, lf=0.1483, lg=0.6165, m1f=0.2062, m1g=0.3153, m1q=0.305, m2f=0.0296, "
          "m2g=0.6519, m2q=0.1852" },
        { "Archi", "Sezione archi",
          "HP 50 Hz, fango tolto a 350 Hz, seta in shelf a 12 kHz",
          "eq_on=1, hpf_on=1, hpf=0.2, m1f=0.1545, m1g=0.3481, m1q=0.1852, hf=0.8666, hg=0.6519, "
          "h_shelf=1" },
        { "Voce", "Voce maschile (EQ)",
          "HP 80 Hz, corpo a 150 Hz, prossimita' tolta a 300 Hz, presenza a 3,5 kHz, aria a 12 kHz",
          "eq_on=1, hpf_on=1, hpf=0.4, lf=0.6087, lg=0.579, m1f=0.1043, m1g=0.3481, m1q=0.305, m2f=0.6048, "
          "m2g=0.6519, m2q=0.1852, hf=0.8666, hg=0.6847, h_shelf=1" },
        { "Voce", "Voce femminile (EQ)",
          "HP 120 Hz, corpo a 200 Hz, nasalita' tolta a 1 kHz, presenza a 4 kHz, aria a 12 kHz",
          "eq_on=1, hpf_on=1, hpf=0.529, lf=0.7578, lg=0.579, m1f=0.6895, m1g=0.3835, m1q=0.5011, "
          "m2f=0.6767, m2g=0.6519, m2q=0.1852, hf=0.8666, hg=0.6847, h_shelf=1" },
        { "Pianoforte e tastiere", "Pianoforte pop (EQ)",
          "HP 80 Hz, rimbombo tolto a 300 Hz, presenza a 2,5 kHz, aria a 11 kHz",
          "eq_on=1, hpf_on=1, hpf=0.4, m1f=0.1043, m1g=0.3481, m1q=0.1852, m2f=0.4157, m2g=0.6165, "
          "m2q=0.1852, hf=0.8299, hg=0.6165, h_shelf=1" },
        { "Pianoforte e tastiere", "Rhodes / Wurlitzer",
          "HP 50 Hz, calore a 150 Hz, fango tolto a 400 Hz, campana a 3 kHz",
          "eq_on=1, hpf_on=1, hpf=0.2, lf=0.6087, lg=0.579, m1f=0.2062, m1g=0.3481, m1q=0.305, m2f=0.5185, "
          "m2g=0.6519, m2q=0.1852" },
        { "Pianoforte e tastiere", "Organo Hammond",
          "HP 80 Hz, corpo a 150 Hz, grinta del Leslie a 1,2 kHz",
          "eq_on=1, hpf_on=1, hpf=0.4, lf=0.6087, lg=0.579, m2f=0.0972, m2g=0.6519, m2q=0.1852" },
        { "Pianoforte e tastiere", "Pad di synth",
          "HP 180 Hz, fango tolto a 350 Hz, aria a 10 kHz",
          "eq_on=1, hpf_on=1, hpf=0.6776, m1f=0.1545, m1g=0.3153, m1q=0.1074, hf=0.787, hg=0.6165, "
          "h_shelf=1" },
        { "Pianoforte e tastiere", "Synth bass",
          "Sub a 60 Hz, armoniche a 1,2 kHz per i piccoli speaker",
          "eq_on=1, hpf_on=1, hpf=0, lf=0.1483, lg=0.6519, m1f=0.7795, m1g=0.6519, m1q=0.1852" },
        { "Percussioni", "Shaker / tamburello",
          "HP 315 Hz, brillantezza a 7 kHz",
          "eq_on=1, hpf_on=1, hpf=1, hf=0.6048, hg=0.6165" },
        { "Percussioni", "Congas",
          "HP 50 Hz, corpo a 150 Hz, slap a 4 kHz",
          "eq_on=1, hpf_on=1, hpf=0.2, lf=0.6087, lg=0.6165, m2f=0.6767, m2g=0.6847, m2q=0.305" },
        { "Percussioni", "Bongos",
          "HP 100 Hz, corpo a 300 Hz, attacco a 4,5 kHz",
          "eq_on=1, hpf_on=1, hpf=0.471, lf=0.9286, lg=0.579, m2f=0.7366, m2g=0.6847, m2q=0.305" },
        { "Percussioni", "Timpani",
          "Fondamentale a 90 Hz, attacco del battente a 3 kHz",
          "eq_on=1, hpf_on=1, hpf=0, lf=0.3256, lg=0.6165, m2f=0.5185, m2g=0.6519, m2q=0.305" },
        { "Percussioni", "Glockenspiel / celesta",
          "HP 315 Hz, zona tagliente attenuata a 3,5 kHz",
          "eq_on=1, hpf_on=1, hpf=1, m2f=0.6048, m2g=0.3153, m2q=0.305" },
        { "Percussioni", "Vibrafono / marimba",
          "HP 80 Hz, risonanza tolta a 350 Hz, attacco a 3 kHz",
          "eq_on=1, hpf_on=1, hpf=0.4, m1f=0.1545, m1g=0.3481, m1q=0.1852, m2f=0.5185, m2g=0.6165, "
          "m2q=0.1852" },
    };

    // Fatal, since the loop indexes both tables with the same i.
    ASSERT_EQ (kPresets.size(), std::size (programs));
    for (size_t i = 0; i < std::size (programs); ++i)
    {
        const auto& expected = programs[i];
        const auto& preset = kPresets[i];
        SCOPED_TRACE (juce::String ((int) i) + " " + expected.name);
        EXPECT_STREQ (preset.category, expected.category);
        EXPECT_STREQ (preset.name, expected.name);
        EXPECT_STREQ (preset.description, expected.description);

        // Splits at the commas, which leaves a space in front of the later pairs for trim to
        // remove: "hpf_on=1, hpf=1" becomes "hpf_on=1" and " hpf=1".
        const auto pairs = juce::StringArray::fromTokens (expected.values, ",", "");
        // An empty list counts as 0 without asking the tokeniser. The check is fatal because pairs
        // is read at the preset's positions below.
        ASSERT_EQ (preset.values.size(), (size_t) (juce::String (expected.values).isEmpty() ? 0 : pairs.size()));
        // Compared position by position, so the order within a preset is fixed as well as its
        // contents.
        for (size_t k = 0; k < preset.values.size(); ++k)
        {
            const auto pair = pairs[(int) k].trim();
            EXPECT_STREQ (preset.values[k].first, pair.upToFirstOccurrenceOf ("=", false, false).toRawUTF8());
            // strtof rounds the decimal straight to float, without a detour through double that
            // could round twice, so exact equality can be asked for. It takes the decimal point
            // from the C locale, so the test needs one that uses a dot, as the default does.
            EXPECT_EQ (preset.values[k].second,
                       std::strtof (pair.fromFirstOccurrenceOf ("=", false, false).toRawUTF8(), nullptr))
                << pair;
        }
    }
}

TEST (FactoryPresets, ProgramIndexAndNamesAreClamped)
{
    ProgramHost host;
    EXPECT_EQ (host.getNumPrograms(), 45);
    EXPECT_EQ (host.getProgramName (-3), juce::String ("Line-up (tutto piatto)"));
    EXPECT_EQ (host.getProgramName (100), juce::String ("Vibrafono / marimba"));
    EXPECT_EQ (host.getProgramName (8), juce::String ("De-esser (EQ nel sidechain)"));
    // Runs from one below the first index to two past the last, 45 and 46.
    for (int i = -1; i <= 46; ++i)
        EXPECT_TRUE (host.getProgramName (i).isNotEmpty()) << i;

    // The same limits apply when a program is chosen: -1 gives 0, 45 gives 44, and 7 is in range
    // and stays.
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
    // These seven values all differ from the defaults, for instance link at 0 against 1 and fader
    // at -6 against 0, so a wrong reset would show up at the end.
    for (const auto& [id, v] : kept)
        setPlain (host, id, v);
    // Six parameters the program has to reset, moved off their defaults first; lf, for one, goes
    // from 0.4 to 0.9.
    for (const auto& [id, v] : std::map<juce::String, float> { { "eq_on", 1.0f }, { "c_thr", 0.0f },
                                                               { "ch_drive", 0.9f }, { "ch_engine", 2.0f },
                                                               { "hpf_on", 1.0f }, { "lf", 0.9f } })
        setPlain (host, id, v);
    // Away from the default of 0.25, so that a reset of the meter would be noticed.
    host.meter->setValueNotifyingHost (0.75f);

    {
        // Created after the set-up, so its counters hold just what the program does. The inner
        // block ends its life, and its listening, before the final checks.
        GestureLog log (host);
        // Program 0 has no values of its own, so what the log sees is the reset alone.
        host.setCurrentProgram (0);

        int reset = 0;
        for (auto* p : host.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto id = ranged->getParameterID();
            SCOPED_TRACE (id);
            // Kept parameters and the meter must not be touched at all: even writing the same
            // value back with a notification would count as a change.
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
        // 54 parameters with the meter, less the meter and the seven kept ones. The count also
        // shows that the loop did not skip everything.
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
    // lf is not in the preset either, while fader is a kept id: the first must return to its
    // default and the second must stay at -3 dB.
    setPlain (host, "lf", 0.9f);
    setPlain (host, "fader", -3.0f);

    const int index = 6;
    const auto& preset = kPresets[(size_t) index];
    // Guards the fixed index: if the table is reordered, the test stops here instead of checking a
    // different preset.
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
        // Three cases: ids in the preset hold its value, others outside keptIds hold their
        // default, and kept ids fall through unchecked except for fader, which is tested after the
        // loop.
        if (auto it = expected.find (id); it != expected.end())
        {
            // The value went to normalised and back, so a small error is allowed: c_thr = -6 may
            // be off by 7e-5.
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
    // The preset sets c_rel to 10, the top of its range, which the text function shows as AUTO.
    auto* release = host.state.getParameter ("c_rel");
    EXPECT_EQ (release->getCurrentValueAsText(), juce::String ("AUTO"));
}

TEST (FactoryPresets, StripProcessorProgramsLeaveMetersAndOutputAlone)
{
    // The real processor this time, so the wiring that ProgramHost copies is tested too.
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
    // Read back instead of assumed, so the test does not depend on the seed a new strip starts
    // with.
    const auto seed = state.getParameter ("ch_seed")->getValue();

    std::map<juce::String, float> meters;
    // JUCE keeps the group of a category in its upper 16 bits, and group 2 holds the meters:
    // inputMeter is 2 << 16, so the shift gives 2.
    for (auto* p : strip.getParameters())
        if (((int) p->getCategory() >> 16) == 2)
            meters[dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID()] = p->getValue();
    // Fatal, and needed for the last loop to mean something: without meters it would compare
    // nothing.
    ASSERT_EQ (meters.size(), 4u);

    // 100 is clamped to 44, a preset that sets eq_on and does not list ch_push; the first
    // therefore ends at 1 and the second, set to 6 above, at its default.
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
            // Compared exactly, as choosing a program must leave the meters at the values they
            // held before.
            EXPECT_EQ (p->getValue(), meters[dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID()]);
        }
    }
}
