// The channel strip processor as a host sees it: state, buses, programs, latency, link meters.
#include <gtest/gtest.h>
#include <thread>
#include "tests/common/OffThreadTeardown.h"
#include "tests/common/WrapperListener.h"
#include "tests/engine/StripTestKit.h"

using striptest::get;
using striptest::set;

namespace
{
    // Saves the strip through getStateInformation, the call a host makes, so the tests work on the
    // same bytes a session would hold.
    juce::MemoryBlock stateOf (TRProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // Decodes the saved block back to XML so a test can alter single attributes before restoring
    // it. The caller owns the result. JUCE gives null for bytes that aren't its binary XML, and
    // the tests dereference the pointer unchecked, relying on a strip's own state always decoding.
    std::unique_ptr<juce::XmlElement> xmlOf (TRProcessor& p)
    {
        const auto block = stateOf (p);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    // The way back from xmlOf: the edited tree is packed into JUCE's binary form and handed to
    // setStateInformation, so a doctored state takes the same route as one from a host.
    void restore (TRProcessor& p, const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    bool hasUuidForm (const juce::String& s)
    {
        // The length test is needed because containsOnly is also true for an empty string.
        // Upper-case hex digits and dashes fail the second test.
        return s.length() == 32 && s.containsOnly ("0123456789abcdef");
    }

    // Finds a parameter's element by its "id" attribute among the direct children of the root. The
    // pointer belongs to xml and is valid only as long as that tree; an unknown id gives nullptr,
    // which the callers don't check for.
    juce::XmlElement* paramElement (juce::XmlElement& xml, const char* id)
    {
        for (auto* child : xml.getChildIterator())
            if (child->getStringAttribute ("id") == id)
                return child;
        return nullptr;
    }
}

//==============================================================================
TEST (Processor, NewStripsDifferInSeedAndConsoleId)
{
    TRProcessor a, b;

    EXPECT_EQ (a.getName(), juce::String ("KQ-Console 52 Channel"));
    EXPECT_FALSE (a.hasEditor());
    EXPECT_FALSE (a.isSoloCut());
    EXPECT_FALSE (a.isLinkConnected());
    EXPECT_TRUE (hasUuidForm (a.getConsoleId()));
    EXPECT_NE (a.getConsoleId(), b.getConsoleId());
    EXPECT_NE (get (a, "ch_seed"), get (b, "ch_seed"));
    // The seed stays below 1: the upper end is 0.9999999, not 1 itself.
    EXPECT_LE (get (a, "ch_seed"), 0.9999999f);

    // 53 strip parameters, then the four meters.
    const auto& params = a.getParameters();
    // An assertion, not an expectation, because the loop below indexes 53 to 56 and dereferences
    // what it finds. With another count it would check the wrong parameters or hit a null one.
    ASSERT_EQ (params.size(), 57);
    const char* meters[] { "m_comp_gr", "m_gate_gr", "m_in", "m_out" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[53 + i])->getParameterID(), meters[i]);
}

TEST (Processor, StateRoundTripKeepsParametersProgramAndId)
{
    TRProcessor a;
    // The program comes before the edits because choosing one resets sound parameters such as
    // c_thr; the other way round, 3.25 would be lost before the save.
    a.setCurrentProgram (7);
    set (a, "fader", -7.5f);
    set (a, "c_thr", 3.25f);
    set (a, "quality", 1.0f);
    a.setConsoleId ("0123456789abcdef0123456789abcdef");

    const auto block = stateOf (a);

    TRProcessor b;
    b.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (b.getCurrentProgram(), 7);
    EXPECT_EQ (b.getConsoleId(), juce::String ("0123456789abcdef0123456789abcdef"));

    // Compares normalised values bit for bit, looked up by ID, not by position. The two strips
    // start with different seeds, so a match on ch_seed also shows that the seed travels with the
    // state. Parameters whose ID starts with "m_", the meters, are left out.
    for (auto* param : a.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        if (ranged->getParameterID().startsWith ("m_"))
            continue;
        EXPECT_EQ (ranged->getValue(), b.parameters.getParameter (ranged->getParameterID())->getValue())
            << ranged->getParameterID();
    }
}

TEST (Processor, StateRootTagIsMatchedWithoutCaseAndOthersIgnored)
{
    TRProcessor a;
    set (a, "trim", 4.0f);
    auto xml = xmlOf (a);

    TRProcessor b;
    // A root tag in lower case must still load, bringing trim to 4. The same tree under the tag
    // "OTHER" must leave the second strip at its default of 0.
    xml->setTagName ("params");
    restore (b, *xml);
    EXPECT_FLOAT_EQ (get (b, "trim"), 4.0f);

    TRProcessor c;
    xml->setTagName ("OTHER");
    restore (c, *xml);
    EXPECT_FLOAT_EQ (get (c, "trim"), 0.0f);

    // Bytes that are no state at all change nothing.
    const char junk[] = "not a state block at all";
    // sizeof counts the closing zero, so 25 bytes go in here. The next call passes just 4, too few
    // even for the header that JUCE puts before its binary XML.
    c.setStateInformation (junk, (int) sizeof (junk));
    c.setStateInformation (junk, 4);
    EXPECT_FLOAT_EQ (get (c, "trim"), 0.0f);
}

TEST (Processor, RestoredProgramIsClampedToTheTable)
{
    // The index is stored as text, so it can hold anything. With 45 programs the valid range is 0
    // to 44: "-3" goes to 0, "45" and "100000" go to 44, and "abc" reads as the integer 0.
    struct Case { const char* stored; int expected; };
    const Case cases[] { { "12", 12 }, { "-3", 0 }, { "45", 44 }, { "100000", 44 }, { "abc", 0 } };

    for (const auto& c : cases)
    {
        TRProcessor a;
        auto xml = xmlOf (a);
        xml->setAttribute ("program", c.stored);

        TRProcessor b;
        restore (b, *xml);
        EXPECT_EQ (b.getCurrentProgram(), c.expected) << c.stored;
        // The clamped index must be usable at once for a lookup in the program table.
        EXPECT_FALSE (b.getProgramName (b.getCurrentProgram()).isEmpty());

        // What is saved again is the clamped index.
        EXPECT_EQ (xmlOf (b)->getIntAttribute ("program"), c.expected);
    }
}

// Three outcomes are kept apart: a 32-digit lower-case hex id is adopted, a malformed one is
// replaced by a newly made id, and a missing attribute leaves the strip's id alone.
TEST (Processor, RestoredConsoleIdIsTakenOnlyInUuidForm)
{
    const char* wellFormed = "00112233445566778899aabbccddeeff";
    const char* malformed[] {
        "00112233445566778899AABBCCDDEEFF",          // upper case
        "00112233-4455-6677-8899-aabbccddeeff",      // dashes
        "0011223344556677",                          // short
        "00112233445566778899aabbccddeeff00",        // long
        "00112233445566778899aabbccddeefg",          // not hex
        "",
        "\"/><x/>../../etc/passwd",
    };

    {
        TRProcessor a;
        auto xml = xmlOf (a);
        xml->setAttribute ("consoleId", wellFormed);
        TRProcessor b;
        restore (b, *xml);
        EXPECT_EQ (b.getConsoleId(), juce::String (wellFormed));
    }

    for (auto* bad : malformed)
    {
        TRProcessor a;
        auto xml = xmlOf (a);
        xml->setAttribute ("consoleId", bad);
        TRProcessor b;
        // Taken before the restore to show that a rejected id doesn't simply leave the old one
        // standing: the strip must end with an id that is neither the bad text, nor the saving
        // strip's, nor its own earlier one.
        const auto before = b.getConsoleId();
        restore (b, *xml);
        EXPECT_TRUE (hasUuidForm (b.getConsoleId())) << bad;
        EXPECT_NE (b.getConsoleId(), juce::String (bad));
        EXPECT_NE (b.getConsoleId(), a.getConsoleId()) << "a rejected id gives a fresh one";
        EXPECT_NE (b.getConsoleId(), before);
        // The replacement is what gets saved next, so the id in the session and the one in the
        // running strip agree.
        EXPECT_EQ (xmlOf (b)->getStringAttribute ("consoleId"), b.getConsoleId());
    }

    // A state without an id keeps the strip's own.
    TRProcessor a;
    auto xml = xmlOf (a);
    xml->removeAttribute ("consoleId");
    TRProcessor b;
    const auto own = b.getConsoleId();
    restore (b, *xml);
    EXPECT_EQ (b.getConsoleId(), own);
}

TEST (Processor, RestoredNonFiniteValuesGoBackToDefaults)
{
    TRProcessor a;
    // All four are moved off their defaults (0, 0, 10 and -10) before saving, so the other values
    // in the tree can't be mistaken for a fallback to defaults.
    set (a, "trim", 5.0f);
    set (a, "fader", -20.0f);
    set (a, "c_thr", 0.0f);
    set (a, "g_thr", 0.0f);
    auto xml = xmlOf (a);
    paramElement (*xml, "trim")->setAttribute ("value", "nan");
    paramElement (*xml, "fader")->setAttribute ("value", "inf");
    paramElement (*xml, "c_thr")->setAttribute ("value", "-inf");
    paramElement (*xml, "g_thr")->setAttribute ("value", "1e60"); // finite as text, not as a float

    TRProcessor b;
    // Starting from 3 separates the possible results: 3 would mean the bad value was skipped, 5
    // that the saved number survived, and 0 that the default was applied.
    set (b, "trim", 3.0f);
    restore (b, *xml);

    EXPECT_FLOAT_EQ (get (b, "trim"), 0.0f);
    EXPECT_FLOAT_EQ (get (b, "fader"), 0.0f);
    EXPECT_FLOAT_EQ (get (b, "c_thr"), 10.0f);
    EXPECT_FLOAT_EQ (get (b, "g_thr"), -10.0f);

    // Checks the normalised values of the whole list, meters included, since one bad entry must
    // not spread to another parameter.
    for (auto* param : b.getParameters())
        EXPECT_TRUE (std::isfinite (param->getValue()));
}

TEST (Processor, ProgramFromAHostThreadYieldsToTheStateRestoredAfterIt)
{
    // Saved: "Voce" chosen, then the threshold and the engine changed.
    TRProcessor a;
    // Program 1 sets c_thr to -6 and ch_engine to 0. Saving -5 and 2 over them makes it visible
    // later whether the program or the restored state had the last word.
    a.setCurrentProgram (1);
    set (a, "c_thr", -5.0f);
    set (a, "ch_engine", 2.0f);
    const auto saved = stateOf (a);

    // Joining guarantees that setCurrentProgram has returned, but not that its parameter edits are
    // done: those wait for the message thread, which here is the test's own and runs only inside
    // runDispatchLoopUntil.
    const auto fromHostThread = [] (TRProcessor& p, int program)
    {
        std::thread host ([&p, program] { p.setCurrentProgram (program); });
        host.join();
    };

    // Reopened as Ardour does it: the host's program control first, from its own thread,
    // then the state.
    TRProcessor b;
    fromHostThread (b, 1);
    // The index changes at once, before any message is dispatched; only the parameter values lag
    // behind.
    EXPECT_EQ (b.getCurrentProgram(), 1);
    b.setStateInformation (saved.getData(), (int) saved.getSize());
    // Gives a program edit still waiting the chance to run. If the restore had not cancelled it,
    // c_thr would now go to -6 and ch_engine to 0.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FLOAT_EQ (get (b, "c_thr"), -5.0f);
    EXPECT_FLOAT_EQ (get (b, "ch_engine"), 2.0f);
    EXPECT_EQ (b.getCurrentProgram(), 1);

    // A program chosen from a host thread with no restore after it applies on the message thread.
    fromHostThread (b, 0);
    // Same split again: the new index can be read straight away, while c_thr moves from -5 to 10
    // only after the dispatch loop has run.
    EXPECT_EQ (b.getCurrentProgram(), 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FLOAT_EQ (get (b, "c_thr"), 10.0f);
    EXPECT_FLOAT_EQ (get (b, "ch_engine"), 0.0f);
    fromHostThread (b, 1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FLOAT_EQ (get (b, "c_thr"), -6.0f);
}

// With the message thread running, a host thread that chooses a program and restores a state
// a moment later: the restore drops the program, whose edits never reach the host (it would
// otherwise hear some of them, as many as the message thread applied before the restore).
TEST (Processor, ProgramFromAHostThreadRightBeforeARestoreNeverReachesTheHost)
{
    TRProcessor a;
    set (a, "c_thr", -5.0f);
    const auto saved = stateOf (a);

    // Counts only the start of edit gestures. Plain value changes are ignored, so what a restore
    // reports that way doesn't disturb the count. The counter is atomic because JUCE calls
    // listeners on whichever thread makes the change.
    struct Gestures : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
        std::atomic<int> begun { 0 };
    };

    TRProcessor b;
    Gestures heard;
    b.addListener (&heard);
    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        b.setCurrentProgram (1);
        // The pause leaves the message thread time to pick up the program before the restore
        // arrives, which is the overlap under test.
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        b.setStateInformation (saved.getData(), (int) saved.getSize());
        done = true;
    });
    // Dispatches in slices of 1 ms so that messages are handled while the other thread is still
    // working, and done is looked at between slices.
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    host.join();
    // Catches edits posted late, after the restore has returned. The listener is then removed
    // because heard is destroyed before b, which would otherwise keep a dangling pointer.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    b.removeListener (&heard);

    EXPECT_EQ (heard.begun.load(), 0);
    EXPECT_FLOAT_EQ (get (b, "c_thr"), -5.0f);
}

TEST (Processor, RestoredSwitchHoldsItsExactPosition)
{
    // A host may leave a switch anywhere between its positions: 0.2 and 0.4 both read as off.
    TRProcessor p;
    auto* sw = p.parameters.getParameter ("lpf_on");
    sw->setValueNotifyingHost (0.2f);
    const auto off = stateOf (p);
    // Saved at 0.2, now at 0.4: both mean off, so a restore that compared only the on/off reading
    // would see nothing to change and leave 0.4 for the host to read. The expected value is
    // exactly 0.
    sw->setValueNotifyingHost (0.4f);

    p.setStateInformation (off.getData(), (int) off.getSize());
    EXPECT_EQ (sw->getValue(), 0.0f) << "what the host reads after the restore is the saved position";

    // The same on the upper side: 0.7 is saved and 0.9 is live, both on, and the restore must land
    // on exactly 1.
    sw->setValueNotifyingHost (0.7f);
    const auto on = stateOf (p);
    sw->setValueNotifyingHost (0.9f);
    p.setStateInformation (on.getData(), (int) on.getSize());
    EXPECT_EQ (sw->getValue(), 1.0f);
}

TEST (Processor, InsideLv2EveryValueReachesTheWrapperOnPreparingAndRestoring)
{
    // JUCE's LV2 wrapper tells the host only what it hears; the VST3 host reads the values itself.
    expectEveryValueReachesTheLv2Wrapper<TRProcessor> (striptest::railName);
}

// JUCE's LV2 wrapper destroys the strip on the host's thread while the plug-in's message thread
// runs the parameter tree's and the console link's timers: the strip holds that thread off
// until it is gone.
TEST (Processor, DestroyedOnAHostThreadWaitsForTheMessageThread)
{
    EXPECT_TRUE (destructionWaitsForTheMessageThread (
        makeWrapped<TRProcessor> (juce::AudioProcessor::wrapperType_LV2, striptest::railName)));
}

TEST (Processor, ConsoleIdReadersNeverSeeATornString)
{
    TRProcessor p;
    // Each id repeats a single letter, so a string mixed from two writes would equal neither.
    const juce::String ids[] { "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb" };
    std::atomic<bool> stop { false };
    // Set before the writer starts; otherwise the reader could still meet the id the strip was
    // made with and count it as torn.
    p.setConsoleId (ids[0]);

    std::thread writer ([&]
    {
        for (int i = 0; i < 20000; ++i)
            p.setConsoleId (ids[i & 1]);
        stop = true;
    });

    int bad = 0;
    while (! stop)
    {
        const auto id = p.getConsoleId();
        if (id != ids[0] && id != ids[1])
            ++bad;

        // Saving runs against the writer as well, so the state path is exercised during id
        // changes. Its result isn't inspected; only the ids read directly are counted.
        juce::MemoryBlock block;
        p.getStateInformation (block);
    }

    writer.join();
    EXPECT_EQ (bad, 0);
}

//==============================================================================
TEST (Processor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out, key; bool ok; };
    // The accepted rows share a rule: input and output have the same width, mono or stereo, and
    // the key is off, mono or stereo. The key needn't match the main width, so mono with a stereo
    // key passes, while mono into stereo doesn't.
    const Case cases[] {
        { Set::stereo(), Set::stereo(), Set::disabled(), true },
        { Set::mono(), Set::mono(), Set::disabled(), true },
        { Set::stereo(), Set::stereo(), Set::mono(), true },
        { Set::mono(), Set::mono(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), Set::disabled(), false },
        { Set::stereo(), Set::mono(), Set::disabled(), false },
        { Set::createLCR(), Set::createLCR(), Set::disabled(), false },
        { Set::stereo(), Set::stereo(), Set::createLCR(), false },
        { Set::disabled(), Set::disabled(), Set::disabled(), false },
    };

    TRProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // Order matters: the first input bus is the main one and the second is the side-chain key.
        layout.inputBuses.add (c.in);
        layout.inputBuses.add (c.key);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok)
            << c.in.getDescription() << " / " << c.out.getDescription() << " / key " << c.key.getDescription();
    }

    // Fresh strips start stereo with the side-chain present but off.
    EXPECT_EQ (p.getBusCount (true), 2);
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    // Input bus 1 is the key. It counts towards the two input buses above even while disabled.
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
}

//==============================================================================
TEST (Processor, ProgramsResetSoundAndKeepOutputStage)
{
    TRProcessor p;
    set (p, "fader", -6.0f);
    set (p, "bypass", 1.0f);
    set (p, "quality", 1.0f);
    set (p, "link", 0.0f);
    set (p, "ch_tol", 0.0f);
    // The seed differs from strip to strip, so it is recorded here instead of being compared with
    // a fixed number.
    const float seed = get (p, "ch_seed");
    // These three belong to the sound and must not survive the program change, unlike the settings
    // above them.
    set (p, "g_on", 1.0f);
    set (p, "ch_engine", 2.0f);
    set (p, "lg", 0.9f);

    p.setCurrentProgram (1); // "Voce"
    EXPECT_EQ (p.getCurrentProgram(), 1);
    EXPECT_EQ (p.getProgramName (1), juce::String ("Voce"));
    EXPECT_FLOAT_EQ (get (p, "c_thr"), -6.0f);
    EXPECT_FLOAT_EQ (get (p, "hpf"), 0.4f);
    EXPECT_FLOAT_EQ (get (p, "lg"), 0.45f);
    EXPECT_FLOAT_EQ (get (p, "g_on"), 0.0f) << "reset first";
    EXPECT_FLOAT_EQ (get (p, "ch_engine"), 0.0f);

    // Kept across programs.
    EXPECT_FLOAT_EQ (get (p, "fader"), -6.0f);
    EXPECT_FLOAT_EQ (get (p, "bypass"), 1.0f);
    EXPECT_FLOAT_EQ (get (p, "quality"), 1.0f);
    EXPECT_FLOAT_EQ (get (p, "link"), 0.0f);
    EXPECT_FLOAT_EQ (get (p, "ch_tol"), 0.0f);
    EXPECT_FLOAT_EQ (get (p, "ch_seed"), seed);

    p.setCurrentProgram (0);
    EXPECT_FLOAT_EQ (get (p, "c_on"), 0.0f);
    EXPECT_FLOAT_EQ (get (p, "lg"), 0.5f);

    // Out-of-range indices are clamped, not refused: -1 selects 0 and 45 selects 44, the last of
    // 45. getProgramName clamps the same way, so 100 names the last program and -3 the first.
    p.setCurrentProgram (-1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.setCurrentProgram (45);
    EXPECT_EQ (p.getCurrentProgram(), 44);
    EXPECT_EQ (p.getNumPrograms(), 45);
    EXPECT_EQ (p.getProgramName (100), juce::String ("Vibrafono / marimba"));
    EXPECT_EQ (p.getProgramName (-3), juce::String ("Line-up (tutto piatto)"));
}

//==============================================================================
TEST (Processor, QualitySwitchReportsLatencyLaterOnTheMessageThread)
{
    auto p = striptest::makeStrip();

    // Reference oversamplers supply the expected latencies. The second argument is a power of two:
    // 1 gives 2x and 2 gives 4x. Integer latency is off, so the figure can be fractional and is
    // rounded below.
    juce::dsp::Oversampling<float> os2 (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    juce::dsp::Oversampling<float> os4 (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    const int latency2 = juce::roundToInt (os2.getLatencyInSamples());
    const int latency4 = juce::roundToInt (os4.getLatencyInSamples());
    // If both latencies were equal, the checks below couldn't tell an old report from a new one.
    ASSERT_NE (latency2, latency4);

    EXPECT_EQ (p->getLatencySamples(), latency2);
    EXPECT_EQ (p->getOversamplingFactor(), 2);

    set (*p, "quality", 1.0f);
    auto buffer = striptest::sine (2, 256, 1000.0, 48000.0, 0.25f);
    juce::MidiBuffer midi;
    // Processing a block is what takes up the new quality. The factor changes here, while the
    // latency report is left for the message thread.
    p->processBlock (buffer, midi);

    EXPECT_EQ (p->getOversamplingFactor(), 4) << "the next block runs at 4x";
    EXPECT_EQ (p->getLatencySamples(), latency2) << "the host hears of it from the message thread";

    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (p->getLatencySamples(), latency4);

    // Preparing again at 4x sets the latency at once.
    TRProcessor q;
    set (q, "quality", 1.0f);
    // No dispatch loop follows, so the latency must be set within prepareToPlay itself. The figure
    // from os4 holds at 44100 Hz too, because it is counted in samples and the oversampler is
    // built without a sample rate.
    q.prepareToPlay (44100.0, 128);
    EXPECT_EQ (q.getLatencySamples(), latency4);
}

//==============================================================================
TEST (Processor, LinkMetersMonoReportsChannelZeroStereoCombines)
{
    // Fills both channels even for a mono strip, so a mono reading that included channel 1 would
    // show. The larger input peak is on channel 1 and the larger output peak on channel 0, which
    // proves each is picked separately.
    auto fill = [] (TRProcessor& p)
    {
        auto& m0 = p.channels[0].meters;
        auto& m1 = p.channels[1].meters;
        m0.linkInPeak = 0.25f; m0.linkOutPeak = 0.5f; m0.compGr = 3.0f; m0.gateGain = -2.0f;
        m1.linkInPeak = 0.75f; m1.linkOutPeak = 0.125f; m1.compGr = 6.0f; m1.gateGain = -9.0f;
    };

    struct Case { int channels; double in, out, gr, gate; };
    // Stereo takes the larger peaks, max(0.25, 0.75) = 0.75 and max(0.5, 0.125) = 0.5, the larger
    // reduction, max(3, 6) = 6, and the lower gate gain, min(-2, -9) = -9. Mono passes channel 0
    // through.
    const Case cases[] { { 1, 0.25, 0.5, 3.0, -2.0 }, { 2, 0.75, 0.5, 6.0, -9.0 } };

    for (const auto& c : cases)
    {
        auto p = striptest::makeStrip (c.channels);
        fill (*p);

        juce::ValueTree meters ("meters");
        p->readLinkMeters (meters);
        EXPECT_DOUBLE_EQ ((double) meters["in"], c.in) << c.channels;
        EXPECT_DOUBLE_EQ ((double) meters["out"], c.out);
        EXPECT_DOUBLE_EQ ((double) meters["gr"], c.gr);
        EXPECT_DOUBLE_EQ ((double) meters["gate"], c.gate);

        // Peaks are taken, reduction and gate gain stay for the editor.
        juce::ValueTree again ("meters");
        // No audio runs between the two reads, so zero peaks here mean the first read cleared
        // them.
        p->readLinkMeters (again);
        EXPECT_DOUBLE_EQ ((double) again["in"], 0.0);
        EXPECT_DOUBLE_EQ ((double) again["out"], 0.0);
        EXPECT_DOUBLE_EQ ((double) again["gr"], c.gr);
    }

    // Values outside their side of zero are clamped.
    auto p = striptest::makeStrip (1);
    // Reduction may not go below zero and gate gain may not go above it, so -1 and 2 both come out
    // as 0.
    p->channels[0].meters.compGr = -1.0f;
    p->channels[0].meters.gateGain = 2.0f;
    juce::ValueTree meters ("meters");
    p->readLinkMeters (meters);
    EXPECT_DOUBLE_EQ ((double) meters["gr"], 0.0);
    EXPECT_DOUBLE_EQ ((double) meters["gate"], 0.0);
}

TEST (Processor, TrackPropertiesAndSeedRegeneration)
{
    TRProcessor p;
    EXPECT_TRUE (p.getTrackName().isEmpty());
    EXPECT_EQ (p.getTrackColour().getARGB(), 0u);

    juce::AudioProcessor::TrackProperties props;
    props.name = "Voce solista";
    props.colour = juce::Colour (0xff336699);
    p.updateTrackProperties (props);
    EXPECT_EQ (p.getTrackName(), juce::String ("Voce solista"));
    EXPECT_EQ (p.getTrackColour().getARGB(), 0xff336699u);

    // Empty properties clear the name and colour; the earlier ones aren't kept.
    p.updateTrackProperties ({});
    EXPECT_TRUE (p.getTrackName().isEmpty());
    EXPECT_EQ (p.getTrackColour().getARGB(), 0u);

    EXPECT_EQ (juce::String (p.linkKind()), juce::String ("strip"));
    // Addresses are compared: the link must work on the strip's own parameter tree and processor,
    // not on copies.
    EXPECT_EQ (&p.linkState(), &p.parameters);
    EXPECT_EQ (&p.linkProcessor(), &p);

    const float before = get (p, "ch_seed");
    // A regenerated seed must differ from the last one and keep to the same upper limit as that of
    // a new strip.
    p.linkRegenSeed();
    EXPECT_NE (get (p, "ch_seed"), before);
    EXPECT_LE (get (p, "ch_seed"), 0.9999999f);
}
