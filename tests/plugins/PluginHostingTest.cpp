#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <lilv/lilv.h>

#include <cmath>
#include <functional>

// Loads the built plug-in bundles as a host would, through JUCE's own hosting
// classes: scan, instantiate, process a block, and carry the state from one
// instance to another.

namespace
{
struct Bundle
{
    const char* formatName;
    const char* folder;   // where the bundle lies, below the build folder
    const char* file;     // the bundle itself, inside that folder
    const char* category; // what the host files it under
};

juce::String describe (const Bundle& b)
{
    return juce::String (b.formatName) + " " + b.file;
}

/** A test's name: the format and the bundle, letters and digits only. */
std::string testName (const ::testing::TestParamInfo<Bundle>& info)
{
    return describe (info.param).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                .toStdString();
}

void PrintTo (const Bundle& b, std::ostream* os)
{
    *os << describe (b);
}

std::vector<Bundle> builtBundles()
{
    std::vector<Bundle> list;
#ifdef KQ_CHANNEL_ARTEFACTS
    list.push_back ({ "VST3", KQ_CHANNEL_ARTEFACTS "/VST3", "KQ-Console 52 Channel.vst3", "Fx|EQ|Dynamics" });
    list.push_back ({ "LV2", KQ_CHANNEL_ARTEFACTS "/LV2", "KQ-Console 52 Channel.lv2", "Plugin" });
#endif
#ifdef KQ_MIXBUS_ARTEFACTS
    list.push_back ({ "VST3", KQ_MIXBUS_ARTEFACTS "/VST3", "KQ-Console 52 Mix Bus.vst3", "Fx|Dynamics" });
    list.push_back ({ "LV2", KQ_MIXBUS_ARTEFACTS "/LV2", "KQ-Console 52 Mix Bus.lv2", "Plugin" });
#endif
    return list;
}

class PluginHosting : public ::testing::TestWithParam<Bundle>
{
protected:
    void SetUp() override
    {
        formats.addDefaultFormats();
        format = formatOf (GetParam());
        ASSERT_NE (format, nullptr) << "host lacks the format " << GetParam().formatName;
        scan (GetParam(), types);
        ASSERT_EQ (types.size(), 1) << "plug-ins found in " << GetParam().folder;
    }

    juce::AudioPluginFormat* formatOf (const Bundle& b)
    {
        for (auto* f : formats.getFormats())
            if (f->getName() == b.formatName)
                return f;
        return nullptr;
    }

    /** The descriptions of the bundle's plug-in, as a host's scan finds them. */
    void scan (const Bundle& b, juce::OwnedArray<juce::PluginDescription>& into)
    {
        auto* bundleFormat = formatOf (b);
        const juce::File folder (juce::String::fromUTF8 (b.folder));
        const auto bundle = folder.getChildFile (juce::String::fromUTF8 (b.file));
        if (bundleFormat == nullptr || ! bundle.exists())
            return;

        // LV2 plug-ins are found by URI through a search of their folder, which also lists
        // whatever LV2 plug-ins the machine has installed: ours is the one of our name.
        for (const auto& id : bundleFormat->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), true))
        {
            juce::OwnedArray<juce::PluginDescription> found;
            bundleFormat->findAllTypesForFile (found, id);
            for (auto* d : found)
                if (d->fileOrIdentifier.contains (bundle.getFileName())
                    || d->name == bundle.getFileNameWithoutExtension())
                    into.add (new juce::PluginDescription (*d));
        }
    }

    std::unique_ptr<juce::AudioPluginInstance> create()
    {
        juce::String error;
        auto instance = formats.createPluginInstance (*types[0], 48000.0, 256, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    /** A prepared instance with every bus on, as a DAW's track holds it. */
    std::unique_ptr<juce::AudioPluginInstance> createRunning()
    {
        auto instance = create();
        if (instance != nullptr)
        {
            // LV2 hosts connect every port, the side chain's too: so does this one.
            instance->enableAllBuses();
            instance->setRateAndBufferSizeDetails (48000.0, blockSize);
            instance->prepareToPlay (48000.0, blockSize);
        }
        return instance;
    }

    /** Runs a few silent blocks and the message loop: VST3 plug-ins take the host's values with
        the next block, LV2 plug-ins also report theirs back while they run. */
    static void settle (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (1, instance.getTotalNumInputChannels(),
                                                     instance.getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; block < 4; ++block)
        {
            buffer.clear();
            instance.processBlock (buffer, midi);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        for (int block = 0; block < 2; ++block)
        {
            buffer.clear();
            instance.processBlock (buffer, midi);
        }
    }

    /** The parameters a host lets the user set: not the meters, not the program change (a
        program sets many others at once). */
    static std::vector<juce::AudioProcessorParameter*> settable (juce::AudioPluginInstance& instance)
    {
        std::vector<juce::AudioProcessorParameter*> list;
        for (auto* p : instance.getParameters())
        {
            const auto name = p->getName (64);
            if (! name.startsWith ("METER") && name != "Program")
                list.push_back (p);
        }
        return list;
    }

    /** Where the plug-in's own block lies in the host's state: VST3 keeps it in base64 under
        "IComponent", LV2 in the plug-in's "StateString". */
    juce::String blockBase64 (const juce::MemoryBlock& hostState) const
    {
        if (juce::String (GetParam().formatName) == "VST3")
        {
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
                if (auto* component = xml->getChildByName ("IComponent"))
                    return component->getAllSubText();
            return {};
        }

        return hostState.toString().fromFirstOccurrenceOf ("StateString>", false, false)
                                   .fromFirstOccurrenceOf ("\"", false, false)
                                   .upToFirstOccurrenceOf ("\"", false, false);
    }

    /** The block the plug-in itself saved. */
    juce::MemoryBlock savedBlock (juce::AudioPluginInstance& instance) const
    {
        juce::MemoryBlock hostState, block;
        instance.getStateInformation (hostState);
        if (! block.fromBase64Encoding (blockBase64 (hostState)))
            return {};
        return block;
    }

    /** The host's state of the instance with the plug-in's block replaced. */
    juce::MemoryBlock hostStateWith (juce::AudioPluginInstance& instance, const juce::MemoryBlock& block) const
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        const auto encoded = block.toBase64Encoding();

        if (juce::String (GetParam().formatName) == "VST3")
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
            if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
                return {};
            auto* component = xml->getChildByName ("IComponent");
            component->deleteAllChildElements();
            component->addTextElement (encoded);
            juce::MemoryBlock result;
            juce::AudioProcessor::copyXmlToBinary (*xml, result);
            return result;
        }

        const auto text = hostState.toString().replace (blockBase64 (hostState), encoded);
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    /** The parameter tree the plug-in itself saved, taken out of the host's state. */
    juce::ValueTree savedTree (juce::AudioPluginInstance& instance) const
    {
        const auto block = savedBlock (instance);
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
            return juce::ValueTree::fromXml (*xml);
        return {};
    }

    static juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (64) == name)
                return p;
        return nullptr;
    }

    /** The value a plug-in holds after the host set the control to its current value: the
        nearest step of a stepped control, the value itself otherwise. */
    static float heldValue (const juce::AudioProcessorParameter& p)
    {
        const auto steps = p.getNumSteps();
        if (! p.isDiscrete() || steps < 2)
            return p.getValue();
        return (float) juce::roundToInt (p.getValue() * (float) (steps - 1)) / (float) (steps - 1);
    }

    static constexpr int blockSize = 256;

    juce::AudioPluginFormatManager formats;
    juce::AudioPluginFormat* format = nullptr;
    juce::OwnedArray<juce::PluginDescription> types;
};
} // namespace

TEST_P (PluginHosting, SaysWhoMadeItAndWhatItIs)
{
    EXPECT_EQ (types[0]->manufacturerName, "KQ Studio");
    EXPECT_EQ (types[0]->category, juce::String (GetParam().category));
}

TEST_P (PluginHosting, ProcessesAudioAndCarriesItsState)
{
    auto first = create();
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->getName().startsWith ("KQ-Console 52"));

    ASSERT_GE (first->getBusCount (true), 1);
    // LV2 hosts connect every port, the side chain's too: so does this one.
    first->enableAllBuses();
    first->setRateAndBufferSizeDetails (48000.0, 256);
    first->prepareToPlay (48000.0, 256);

    const int channels = juce::jmax (first->getTotalNumInputChannels(), first->getTotalNumOutputChannels());
    ASSERT_GE (channels, 1);
    juce::AudioBuffer<float> buffer (channels, 256);
    juce::MidiBuffer midi;
    double energy = 0.0;
    for (int block = 0; block < 40; ++block)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (block * 256 + i) / 48000.0));
        first->processBlock (buffer, midi);
        for (int ch = 0; ch < first->getTotalNumOutputChannels(); ++ch)
            for (int i = 0; i < 256; ++i)
            {
                const float s = buffer.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (s));
                energy += (double) s * s;
            }
    }
    EXPECT_GT (energy, 0.0) << "a 1 kHz tone through the default settings comes out";

    // Move a few host parameters away from their defaults, then restore the
    // state into a fresh instance.
    auto& params = first->getParameters();
    ASSERT_GT (params.size(), 0);
    std::vector<std::pair<int, float>> moved;
    for (int i = 0; i < params.size() && moved.size() < 4; ++i)
    {
        auto* p = params[i];
        if (p == first->getBypassParameter() || ! p->isAutomatable() || p->isMetaParameter()
            || (p->getCategory() >> 16) == 2)
            continue;
        const float v = p->getValue() < 0.5f ? 1.0f : 0.0f;
        p->setValueNotifyingHost (v);
        moved.push_back ({ i, p->getValue() });
    }
    ASSERT_FALSE (moved.empty());

    // LV2 plug-ins take parameter changes with the next block they run.
    first->processBlock (buffer, midi);
    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);
    first->releaseResources();

    auto second = create();
    ASSERT_NE (second, nullptr);
    second->enableAllBuses();
    second->setStateInformation (state.getData(), (int) state.getSize());
    // LV2 hosts learn parameter values from the plug-in while it runs.
    second->prepareToPlay (48000.0, 256);
    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        second->processBlock (buffer, midi);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    for (auto [index, value] : moved)
        EXPECT_NEAR (second->getParameters()[index]->getValue(), value, 1.0e-4f)
            << second->getParameters()[index]->getName (64);
}

// A host that sets every control, saves, sets them all again and restores shows the saved
// values afterwards, for every control, changed by the restore or not.
TEST_P (PluginHosting, RestoreShowsEverySavedValueInTheHost)
{
    for (const int seed : { 1, 2, 3, 4 })
    {
        SCOPED_TRACE (seed);
        auto instance = createRunning();
        ASSERT_NE (instance, nullptr);
        const auto params = settable (*instance);
        ASSERT_GT (params.size(), 10u);

        juce::Random random (seed);
        for (auto* p : params)
            p->setValueNotifyingHost (random.nextFloat());
        settle (*instance);

        // What the plug-in holds: a stepped control takes the step nearest to the host's value.
        std::vector<float> saved;
        for (auto* p : params)
            saved.push_back (heldValue (*p));
        juce::MemoryBlock state;
        instance->getStateInformation (state);

        for (auto* p : params)
            p->setValueNotifyingHost (random.nextFloat());
        settle (*instance);

        instance->setStateInformation (state.getData(), (int) state.getSize());
        settle (*instance);

        for (size_t i = 0; i < params.size(); ++i)
            EXPECT_NEAR (params[i]->getValue(), saved[i], 0.1f) << params[i]->getName (64);
    }
}

// A session that a user saved after choosing a program and then editing reopens with the edits,
// whether the host restores its program control before the state (as Ardour does) or after;
// choosing a program still applies it.
TEST_P (PluginHosting, ReopenedSessionKeepsEditsMadeAfterAProgram)
{
    // LV2 hosts keep programs as presets apart from the session's state.
    if (juce::String (GetParam().formatName) != "VST3")
        GTEST_SKIP() << "programs are presets in LV2";
    auto first = createRunning();
    ASSERT_NE (first, nullptr);
    if (first->getNumPrograms() < 2)
        GTEST_SKIP() << "no programs";

    const auto programNamed = [&first] (const char* name)
    {
        for (int i = 0; i < first->getNumPrograms(); ++i)
            if (first->getProgramName (i) == name)
                return i;
        return -1;
    };
    const int voce = programNamed ("Voce"), flat = programNamed ("Line-up (tutto piatto)");
    ASSERT_GE (voce, 0);
    ASSERT_GE (flat, 0);
    first->setCurrentProgram (voce);
    settle (*first);
    auto* threshold = byName (*first, "DYN Comp Threshold");
    auto* engine = byName (*first, "CHR Engine");
    ASSERT_NE (threshold, nullptr);
    ASSERT_NE (engine, nullptr);
    EXPECT_NEAR (threshold->getValue(), 4.0f / 30.0f, 1.0e-4f) << "the program's -6 dBu";

    threshold->setValueNotifyingHost (5.0f / 30.0f); // -5 dBu
    engine->setValueNotifyingHost (1.0f);            // "Tarnrland"
    settle (*first);
    juce::MemoryBlock state;
    first->getStateInformation (state);
    const auto params = settable (*first);
    std::vector<float> saved;
    for (auto* p : params)
        saved.push_back (heldValue (*p));
    // Gone before the reopened ones share its console id: a desk running on the machine
    // would give a duplicate a new id and a new seed.
    first.reset();

    for (const bool programFirst : { true, false })
    {
        SCOPED_TRACE (programFirst ? "program control restored before the state" : "after the state");
        auto reopened = createRunning();
        ASSERT_NE (reopened, nullptr);
        if (programFirst)
            reopened->setCurrentProgram (voce);
        reopened->setStateInformation (state.getData(), (int) state.getSize());
        if (! programFirst)
            reopened->setCurrentProgram (voce);
        settle (*reopened);
        settle (*reopened);

        EXPECT_EQ (reopened->getCurrentProgram(), voce);
        const auto again = settable (*reopened);
        ASSERT_EQ (again.size(), saved.size());
        for (size_t i = 0; i < again.size(); ++i)
            EXPECT_NEAR (again[i]->getValue(), saved[i], 1.0e-3f) << again[i]->getName (64);

        // Choosing programs applies them.
        reopened->setCurrentProgram (flat);
        settle (*reopened);
        EXPECT_NEAR (byName (*reopened, "DYN Comp Threshold")->getValue(), 20.0f / 30.0f, 1.0e-4f) << "flat: 10 dBu";
        EXPECT_EQ (byName (*reopened, "CHR Engine")->getValue(), 0.0f);
        reopened->setCurrentProgram (voce);
        settle (*reopened);
        EXPECT_NEAR (byName (*reopened, "DYN Comp Threshold")->getValue(), 4.0f / 30.0f, 1.0e-4f);
    }
}

// The plug-in's own "Bypass" is the one a host bypasses with. In VST3 it is the host's bypass
// (JUCE would add a second one otherwise); in LV2 it keeps working while the host leaves the
// "enabled" port alone (JUCE's LV2 wrapper would write the host's bypass from that port into
// it on every block).
// A saved state comes from a session file, a downloaded preset or a host's undo history.
// Restored through the host, one nested too deep, too large or not valid UTF-8 leaves every
// value as it was (and the host running), as any unreadable state does; the same state
// unspoilt is taken.
TEST_P (PluginHosting, HostileStatesLeaveThePlugInAsItWas)
{
    auto instance = createRunning();
    auto other = createRunning();
    ASSERT_NE (instance, nullptr);
    ASSERT_NE (other, nullptr);

    juce::Random random (7);
    for (auto* p : settable (*other))
        p->setValueNotifyingHost (random.nextFloat());
    settle (*other);
    const auto block = savedBlock (*other);
    ASSERT_GT (block.getSize(), 9u);
    const std::string text (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
    ASSERT_NE (text.find ("consoleId=\""), std::string::npos);
    other.reset();

    settle (*instance);
    const auto params = settable (*instance);
    std::vector<float> before;
    for (auto* p : params)
        before.push_back (p->getValue());

    // The other instance's state in copyXmlToBinary's form, with its text changed.
    const auto spoilt = [&text] (const std::function<void (std::string&)>& change)
    {
        auto t = text;
        change (t);
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) t.size());
        out.write (t.data(), t.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    };
    const auto nestedInside = [] (int levels)
    {
        return [levels] (std::string& t)
        {
            std::string inside;
            for (int i = 0; i < levels; ++i)
                inside += "<a>";
            for (int i = 0; i < levels; ++i)
                inside += "</a>";
            t.insert (t.rfind ("</"), inside);
        };
    };
    const auto inConsoleId = [] (const char* bytes)
    {
        return [bytes] (std::string& t) { t.insert (t.find ("consoleId=\"") + 11, bytes); };
    };

    const std::vector<std::pair<const char*, std::function<void (std::string&)>>> cases {
        { "100000 levels deep", nestedInside (100000) },
        { "20000 levels deep", nestedInside (20000) },
        { "33 levels deep", nestedInside (32) },
        { "over 1 MB", [] (std::string& t) { t.insert (t.find ("?>") + 2, std::string (1 << 20, ' ')); } },
        { "a lead byte that starts no sequence", inConsoleId ("\xf9") },
        { "a lone continuation byte", inConsoleId ("\x80") },
        { "an overlong form", inConsoleId ("\xc0\xaf") },
        { "a surrogate", inConsoleId ("\xed\xa0\x80") },
        { "above U+10FFFF", inConsoleId ("\xf4\x90\x80\x80") },
        { "a sequence cut short", inConsoleId ("\xe2\x82") },
    };

    for (const auto& [what, change] : cases)
    {
        SCOPED_TRACE (what);
        const auto hostState = hostStateWith (*instance, spoilt (change));
        ASSERT_GT (hostState.getSize(), 0u);
        instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
        settle (*instance);
        for (size_t i = 0; i < params.size(); ++i)
            ASSERT_EQ (params[i]->getValue(), before[i]) << params[i]->getName (64);
    }

    // The same state unspoilt is taken: what the cases refused did reach the plug-in.
    const auto unspoilt = hostStateWith (*instance, spoilt ([] (std::string&) {}));
    instance->setStateInformation (unspoilt.getData(), (int) unspoilt.getSize());
    settle (*instance);
    size_t changed = 0;
    for (size_t i = 0; i < params.size(); ++i)
        changed += params[i]->getValue() != before[i] ? 1u : 0u;
    EXPECT_GT (changed, params.size() / 2);
}

TEST_P (PluginHosting, OwnBypassIsTheOneBypass)
{
    auto instance = createRunning();
    ASSERT_NE (instance, nullptr);
    const bool vst3 = juce::String (GetParam().formatName) == "VST3";

    std::vector<juce::AudioProcessorParameter*> bypasses;
    for (auto* p : instance->getParameters())
        if (p->getName (64) == "Bypass")
            bypasses.push_back (p);

    // LV2: the host's bypass is its inverted "enabled" port, beside the plug-in's own.
    ASSERT_EQ (bypasses.size(), vst3 ? 1u : 2u);
    auto* hostBypass = instance->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    auto* own = bypasses[0] != hostBypass || vst3 ? bypasses[0] : bypasses[1];
    EXPECT_EQ (own == hostBypass, vst3);
    EXPECT_EQ (hostBypass->getValue(), 0.0f);

    // The fader closed: only a bypassed plug-in lets the tone through.
    auto* fader = byName (*instance, "OUT Fader");
    ASSERT_NE (fader, nullptr);
    fader->setValueNotifyingHost (0.0f);

    const auto energyOut = [&instance]
    {
        juce::AudioBuffer<float> buffer (juce::jmax (instance->getTotalNumInputChannels(),
                                                     instance->getTotalNumOutputChannels()), blockSize);
        juce::MidiBuffer midi;
        double energy = 0.0;
        for (int block = 0; block < 40; ++block)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (block * blockSize + i) / 48000.0));
            instance->processBlock (buffer, midi);
            if (block >= 20)
                for (int ch = 0; ch < instance->getTotalNumOutputChannels(); ++ch)
                    energy += buffer.getRMSLevel (ch, 0, blockSize);
        }
        return energy;
    };

    own->setValueNotifyingHost (1.0f);
    settle (*instance);
    EXPECT_GT (energyOut(), 1.0) << "bypassed: the tone passes";
    EXPECT_EQ (own->getValue(), 1.0f);

    own->setValueNotifyingHost (0.0f);
    settle (*instance);
    EXPECT_LT (energyOut(), 1.0e-3) << "in: the closed fader stops it";
}

// The meters are outputs: a VST3 host gets them read-only (not automatable); an LV2 host finds
// them readable only, so JUCE's LV2 host, which makes parameters of the writable ones, has none.
TEST_P (PluginHosting, MetersAreReadOnly)
{
    auto instance = createRunning();
    ASSERT_NE (instance, nullptr);
    const bool vst3 = juce::String (GetParam().formatName) == "VST3";

    int meters = 0;
    for (auto* p : instance->getParameters())
    {
        if (! p->getName (64).startsWith ("METER"))
            continue;
        ++meters;
        EXPECT_FALSE (p->isAutomatable()) << p->getName (64);
    }
    EXPECT_EQ (meters > 0, vst3) << meters << " meters among the host's parameters";
}

// Every new strip draws its own seed: the host shows it from the start, not the default of the
// plug-in's description (the other parameters start at their defaults, which the host knows).
TEST_P (PluginHosting, NewStripShowsItsOwnSeed)
{
    auto instance = createRunning();
    ASSERT_NE (instance, nullptr);
    auto* seed = byName (*instance, "CHR Seed");
    if (seed == nullptr)
        GTEST_SKIP() << "no seed: not the strip";

    settle (*instance);
    const auto tree = savedTree (*instance);
    ASSERT_TRUE (tree.isValid());
    const auto held = (float) tree.getChildWithProperty ("id", "ch_seed").getProperty ("value");
    EXPECT_NE (held, 0.5f) << "a drawn seed";
    EXPECT_NEAR (seed->getValue(), held, 1.0e-6f);
}

TEST_P (PluginHosting, RunsWithTheOptionalBusesLeftUnconnected)
{
    // Hosts that leave an optional bus off connect nothing to its ports (JUCE's own LV2 host
    // passes a null pointer for the strip's side chain). The strip then plays as if it had no
    // key: with the gate keyed, the gate hears the main signal and opens for this tone.
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    for (int bus = 1; bus < instance->getBusCount (true); ++bus)
        ASSERT_FALSE (instance->getBus (true, bus)->isEnabled());

    for (const auto* name : { "DYN Gate In", "DYN Gate Key" })
        if (auto* p = byName (*instance, name))
            p->setValueNotifyingHost (1.0f);

    instance->setRateAndBufferSizeDetails (48000.0, 256);
    instance->prepareToPlay (48000.0, 256);
    const int channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    ASSERT_GE (channels, 1);
    juce::AudioBuffer<float> buffer (channels, 256);
    juce::MidiBuffer midi;
    double in = 0.0, out = 0.0;
    for (int block = 0; block < 80; ++block)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, 0.25f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (block * 256 + i) / 48000.0));
        const bool late = block >= 40;
        if (late)
            in += (double) buffer.getRMSLevel (0, 0, 256);
        instance->processBlock (buffer, midi);
        if (late)
            out += (double) buffer.getRMSLevel (0, 0, 256);
    }
    EXPECT_GT (out, 0.5 * in) << "the tone comes out, the gate open";
    instance->releaseResources();
}

TEST_P (PluginHosting, OpensItsEditor)
{
    // An LV2 editor reaches its plug-in through the host's instance handle, which the
    // Channel's own LV2 entry points wrap.
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);
    if (! instance->hasEditor())
        GTEST_SKIP() << "the plug-in has no editor of its own yet";
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_GT (editor->getWidth(), 100);
    EXPECT_GT (editor->getHeight(), 100);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    editor.reset();
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Bundles, PluginHosting, ::testing::ValuesIn (builtBundles()),
                          testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (PluginHosting);

//==============================================================================
// The mix bus's editor, opened in a window, resized and closed as a host does it.
namespace
{
/** The built bundles of one plug-in. */
std::vector<Bundle> bundlesOf (const char* product)
{
    std::vector<Bundle> list;
    for (const auto& b : builtBundles())
        if (juce::String (b.file).contains (product))
            list.push_back (b);
    return list;
}

std::vector<Bundle> mixBusBundles() { return bundlesOf ("Mix Bus"); }

class MixBusEditorHosting : public PluginHosting {};

void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
} // namespace

TEST_P (MixBusEditorHosting, OpensResizesWithinItsLimitsAndCloses)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    instance->enableAllBuses();
    instance->prepareToPlay (48000.0, 256);

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        pump (300);
        EXPECT_EQ (editor->getWidth(), 900) << "round " << round;
        EXPECT_EQ (editor->getHeight(), 650);

        // A VST3 host asks the plug-in for its size constraint. JUCE's LV2 UI fills whatever
        // window the host gives it and fits the editor inside with the editor's own
        // constrainer, so the host window itself keeps an outside size there.
        const bool hostFollowsLimits = juce::String (GetParam().formatName) == "VST3";

        struct Ask { int w, h; bool inside; };
        for (const auto& a : { Ask { 540, 390, true }, Ask { 1440, 1040, true }, Ask { 300, 200, false },
                               Ask { 2400, 1200, false }, Ask { 900, 650, true } })
        {
            editor->setSize (a.w, a.h);
            pump (200);
            const int w = editor->getWidth(), h = editor->getHeight();

            if (! a.inside && ! hostFollowsLimits)
                continue;

            EXPECT_GE (w, 540) << a.w << " x " << a.h;
            EXPECT_LE (w, 1440) << a.w << " x " << a.h;
            EXPECT_GE (h, 390) << a.w << " x " << a.h;
            EXPECT_LE (h, 1040) << a.w << " x " << a.h;
            EXPECT_NEAR ((double) w / h, 900.0 / 650.0, 0.02) << a.w << " x " << a.h << " gave " << w << " x " << h;
        }

        editor.reset();
        pump (100);
    }

    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Bundles, MixBusEditorHosting, ::testing::ValuesIn (mixBusBundles()),
                          testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (MixBusEditorHosting);

//==============================================================================
// Both editors in an LV2 host's window of any size. JUCE's LV2 host embeds the plug-in's own
// X window, whose components this program cannot reach: the panel is found on the screen,
// as the part of the host's window that is not the wrapper's black. Xlib's plainest macros are
// dropped again, so that they meet none of the code below.
#include <algorithm>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Bool
#undef Status
#undef None
#undef True
#undef False
#undef Success
#undef Always

namespace
{
class LV2EditorFit : public PluginHosting {};

std::vector<Bundle> lv2Bundles()
{
    std::vector<Bundle> list;
    for (const auto& b : builtBundles())
        if (juce::String (b.formatName) == "LV2")
            list.push_back (b);
    return list;
}

/** The bounds, relative to area's top left, of the pixels of a screen area that are not black. */
juce::Rectangle<int> litBounds (Display* display, juce::Rectangle<int> area)
{
    juce::Rectangle<int> lit;
    if (auto* img = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                               (unsigned) area.getWidth(), (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        int left = area.getWidth(), top = area.getHeight(), right = -1, bottom = -1;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                if ((XGetPixel (img, x, y) & 0xffffff) != 0)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }
        XDestroyImage (img);
        if (right >= left && bottom >= top)
            lit = { left, top, right - left + 1, bottom - top + 1 };
    }
    return lit;
}
} // namespace

// Whatever size the host gives, the whole panel shows at the largest size of its aspect that
// fits (up to its maximum), in the window's top left corner.
TEST_P (LV2EditorFit, ShowsTheWholePanelInWhateverWindowTheHostGives)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        GTEST_SKIP() << "no X display";

    auto instance = createRunning();
    ASSERT_NE (instance, nullptr);
    auto run = [&] (int ms)
    {
        settle (*instance);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    };

    // The nominal sizes of the plug-in's layouts, each with its largest width.
    struct Layout { double aspect; int maxW; };
    const bool strip = juce::String (GetParam().file).contains ("Channel");
    const std::vector<Layout> layouts = strip ? std::vector<Layout> { { 1180.0 / 740.0, 1888 }, { 300.0 / 560.0, 480 } }
                                              : std::vector<Layout> { { 900.0 / 650.0, 1440 } };

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setTopLeftPosition (0, 0);
        editor->setVisible (true);
        run (500);

        // Wider, taller, larger and smaller than the limits; the screen is 1920 x 1080.
        struct Ask { int w, h; };
        for (const auto& a : { Ask { 1800, 700 }, Ask { 640, 1000 }, Ask { 1900, 1075 }, Ask { 420, 260 },
                               Ask { 1100, 1000 } })
        {
            editor->setSize (a.w, a.h);
            run (800);
            const int W = editor->getWidth(), H = editor->getHeight();
            const auto lit = litBounds (display, editor->getScreenBounds());
            const auto trace = juce::String (a.w) + " x " + juce::String (a.h) + " gave a window of " + juce::String (W)
                               + " x " + juce::String (H) + ", the panel at " + lit.toString();
            SCOPED_TRACE (trace.toStdString());

            ASSERT_FALSE (lit.isEmpty());
            EXPECT_EQ (lit.getPosition(), juce::Point<int> (0, 0));
            EXPECT_LE (lit.getRight(), W);
            EXPECT_LE (lit.getBottom(), H);

            const auto layout = std::find_if (layouts.begin(), layouts.end(), [&] (const Layout& l)
                                              { return std::abs ((double) lit.getWidth() / lit.getHeight() - l.aspect) < 0.01; });
            ASSERT_NE (layout, layouts.end()) << "no layout of the plug-in has the panel's aspect";
            const int largest = juce::jmin (layout->maxW, W, (int) std::floor (H * layout->aspect));
            EXPECT_GE (lit.getWidth(), largest - 2) << "the largest that fits";
        }

        editor.reset();
    }

    run (100);
    XCloseDisplay (display);
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Bundles, LV2EditorFit, ::testing::ValuesIn (lv2Bundles()), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (LV2EditorFit);

//==============================================================================
// The strip's editor in a host window.
namespace
{
class StripEditorHosting : public PluginHosting {};
}

// The strip's own window inside the host's (JUCE embeds it through X11): it opens at the
// strip's full size, follows the host's resizes, switches to its meters when made narrow and
// asks the host for its new size, and closes before the instance goes.
TEST_P (StripEditorHosting, OpensResizesAndClosesItsEditor)
{
    auto instance = createRunning();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    auto run = [&] (int ms)
    {
        settle (*instance);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    };

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    {
        juce::DocumentWindow window ("host", juce::Colours::black, juce::DocumentWindow::closeButton, true);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        run (400);

        ASSERT_TRUE (editor->isShowing());
        EXPECT_EQ (editor->getWidth(), 1180);
        EXPECT_EQ (editor->getHeight(), 740);

        editor->setSize (944, 592);
        run (300);
        EXPECT_EQ (editor->getWidth(), 944);
        EXPECT_EQ (editor->getHeight(), 592);

        // Narrower than 560: the plug-in switches to its meters at their own size.
        editor->setSize (500, 313);
        run (500);
        EXPECT_EQ (editor->getWidth(), 300);
        EXPECT_EQ (editor->getHeight(), 560);

        window.clearContentComponent();
    }

    editor.reset();
    run (100);
    instance->releaseResources();
    instance.reset();
}

INSTANTIATE_TEST_SUITE_P (Bundles, StripEditorHosting, ::testing::ValuesIn (bundlesOf ("Channel")),
                          testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (StripEditorHosting);

//==============================================================================
// The labels an LV2 host offers for a choice or a switch.
namespace
{
struct ScalePoint
{
    juce::String label;
    float value;
};

/** A writable parameter that its description calls an enumeration, as lilv reads it. */
struct Enumeration
{
    juce::String id, name;
    float minimum = 0.0f, maximum = 1.0f;
    std::vector<ScalePoint> points;
};

/** Every enumeration that the bundle's description lists, read with lilv as LV2 hosts read it. */
std::vector<Enumeration> describedEnumerations (const juce::File& bundle)
{
    std::vector<Enumeration> list;
    auto* world = lilv_world_new();
    auto* bundleUri = lilv_new_file_uri (world, nullptr, (bundle.getFullPathName() + "/").toRawUTF8());
    lilv_world_load_bundle (world, bundleUri);

    const auto uri = [world] (const char* text) { return lilv_new_uri (world, text); };
    auto* writable = uri ("http://lv2plug.in/ns/ext/patch#writable");
    auto* portProperty = uri (LILV_NS_LV2 "portProperty");
    auto* enumeration = uri (LILV_NS_LV2 "enumeration");
    auto* scalePoint = uri (LILV_NS_LV2 "scalePoint");
    auto* minimum = uri (LILV_NS_LV2 "minimum");
    auto* maximum = uri (LILV_NS_LV2 "maximum");
    auto* label = uri (LILV_NS_RDFS "label");
    auto* value = uri (LILV_NS_RDF "value");

    const auto text = [world] (const LilvNode* subject, const LilvNode* predicate)
    {
        auto* node = lilv_world_get (world, subject, predicate, nullptr);
        const auto result = node != nullptr ? juce::String::fromUTF8 (lilv_node_as_string (node)) : juce::String();
        lilv_node_free (node);
        return result;
    };

    const auto* plugins = lilv_world_get_all_plugins (world);
    LILV_FOREACH (plugins, i, plugins)
    {
        const auto* plugin = lilv_plugins_get (plugins, i);
        if (! lilv_node_equals (lilv_plugin_get_bundle_uri (plugin), bundleUri))
            continue;
        lilv_world_load_resource (world, lilv_plugin_get_uri (plugin));

        auto* parameters = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr);
        LILV_FOREACH (nodes, p, parameters)
        {
            const auto* parameter = lilv_nodes_get (parameters, p);
            if (! lilv_world_ask (world, parameter, portProperty, enumeration))
                continue;
            Enumeration e;
            e.id = juce::String::fromUTF8 (lilv_node_as_uri (parameter)).fromLastOccurrenceOf (":", false, false);
            e.name = text (parameter, label);
            e.minimum = text (parameter, minimum).getFloatValue();
            e.maximum = text (parameter, maximum).getFloatValue();
            auto* points = lilv_world_find_nodes (world, parameter, scalePoint, nullptr);
            LILV_FOREACH (nodes, s, points)
            {
                const auto* point = lilv_nodes_get (points, s);
                e.points.push_back ({ text (point, label), text (point, value).getFloatValue() });
            }
            lilv_nodes_free (points);
            list.push_back (e);
        }
        lilv_nodes_free (parameters);
    }

    for (auto* node : { bundleUri, writable, portProperty, enumeration, scalePoint, minimum, maximum, label, value })
        lilv_node_free (node);
    lilv_world_free (world);
    return list;
}

class Lv2Enumerations : public PluginHosting {};
} // namespace

// A host that offers a choice's labels sends the value of the label's scale point: that value
// must select the item of that name in the plug-in. The plug-in's own names of its items are
// what its VST3 build shows for them.
TEST_P (Lv2Enumerations, EveryScalePointSelectsTheItemOfItsLabel)
{
    const juce::File lv2Bundle = juce::File (juce::String::fromUTF8 (GetParam().folder))
                                     .getChildFile (juce::String::fromUTF8 (GetParam().file));
    const auto enumerations = describedEnumerations (lv2Bundle);
    ASSERT_GE (enumerations.size(), 8u) << "the switches and choices of " << GetParam().file;

    const auto vst3Folder = juce::String (GetParam().folder).replace ("/LV2", "/VST3");
    const auto vst3File = juce::String (GetParam().file).replace (".lv2", ".vst3");
    const Bundle vst3 { "VST3", vst3Folder.toRawUTF8(), vst3File.toRawUTF8(), "" };
    juce::OwnedArray<juce::PluginDescription> vst3Types;
    scan (vst3, vst3Types);
    ASSERT_EQ (vst3Types.size(), 1);
    juce::String error;
    auto names = formats.createPluginInstance (*vst3Types[0], 48000.0, blockSize, error);
    ASSERT_NE (names, nullptr) << error;

    auto instance = createRunning();
    ASSERT_NE (instance, nullptr);

    bool sawThreeItems = false;
    for (const auto& e : enumerations)
    {
        SCOPED_TRACE (e.id);
        // Not the host's own bypass, which shares the plug-in's "Bypass" name in LV2.
        juce::AudioProcessorParameter* control = nullptr;
        for (auto* p : instance->getParameters())
            if (p->getName (64) == e.name && p != instance->getBypassParameter() && control == nullptr)
                control = p;
        auto* reference = byName (*names, e.name);
        ASSERT_NE (control, nullptr);
        ASSERT_NE (reference, nullptr);
        ASSERT_GT (e.maximum, e.minimum);

        // Every item has its label.
        const int items = reference->getNumSteps();
        EXPECT_EQ ((int) e.points.size(), items);
        sawThreeItems |= items == 3;

        for (const auto& point : e.points)
        {
            SCOPED_TRACE (point.label);
            control->setValueNotifyingHost ((point.value - e.minimum) / (e.maximum - e.minimum));
            settle (*instance);
            const auto tree = savedTree (*instance);
            ASSERT_TRUE (tree.isValid());
            const auto item = (int) tree.getChildWithProperty ("id", e.id).getProperty ("value", -1);
            ASSERT_TRUE (juce::isPositiveAndBelow (item, items)) << item;
            EXPECT_EQ (reference->getText ((float) item / (float) (items - 1), 64), point.label);
        }
    }
    EXPECT_TRUE (sawThreeItems) << "the engine's choice";
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Bundles, Lv2Enumerations, ::testing::ValuesIn (bundlesOf (".lv2")), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (Lv2Enumerations);
