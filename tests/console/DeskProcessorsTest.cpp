// Real channel strip and mix bus processors, each with its console link pointed
// at a test desk: they register, the desk's identities and buttons reach them
// and their parameter changes come back.
#include <gtest/gtest.h>
#include "console/Console.h"
#include "link/ConsoleLink.h"
#include "tests/console/DeskPeer.h"
#include "tests/console/ParamOf.h"

using desktest::paramOf;
using desktest::pumpUntil;

namespace
{
float paramValue (juce::AudioProcessor& p, const juce::String& id)
{
    auto* ranged = paramOf (p, id);
    return ranged != nullptr ? ranged->getValue() : -1.0f;
}
}

TEST (DeskWithProcessors, StripsAndMixBusRegisterAndFollowTheDesk)
{
    const int port = desktest::freePort();
    Console console (port);
    ASSERT_TRUE (console.startListening());
    console.setSize (1300, 700);
    console.startTimer (33);

    TRProcessor strip1, strip2;
    strip2.setConsoleId (strip1.getConsoleId());
    MBProcessor bus ("/kqconsole52.desktest.rail");

    auto link1 = std::make_unique<ConsoleLink> (strip1, port);
    ASSERT_TRUE (pumpUntil ([&] { return console.getNumViews() == 1; }, 5000));
    auto link2 = std::make_unique<ConsoleLink> (strip2, port);
    auto busLink = std::make_unique<ConsoleLink> (bus, port);

    ASSERT_TRUE (pumpUntil ([&] { return console.getNumViews() == 2 && console.getMasterView() != nullptr; }, 5000));

    // The second strip came with the first one's id and was given a new one.
    ASSERT_TRUE (pumpUntil ([&] { return strip2.getConsoleId() != strip1.getConsoleId(); }));
    ASSERT_TRUE (pumpUntil ([&] { return console.getStrips()[1]->id == strip2.getConsoleId(); }));
    EXPECT_EQ (console.getStrips()[0]->id, strip1.getConsoleId());
    EXPECT_EQ (console.getStrips()[0]->values.size(), (size_t) link1->getParamIds().size());
    EXPECT_EQ (console.idsOf (false), link1->getParamIds());
    EXPECT_EQ (console.idsOf (true), busLink->getParamIds());

    // The mix bus hears how many strips there are.
    ASSERT_TRUE (pumpUntil ([&] { return bus.consoleCount.load() == 2; }));

    // A change on the instance reaches the desk's values.
    auto* fader = paramOf (strip1, "fader");
    ASSERT_NE (fader, nullptr);
    fader->setValueNotifyingHost (0.3f);
    const int faderIndex = console.idsOf (false).indexOf ("fader");
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (console.getStrips()[0]->values[(size_t) faderIndex] - 0.3f) < 1.0e-6f; }));

    // The desk-wide oversampling button switches every instance to 4x.
    for (auto* child : console.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child))
            if (b->getButtonText() == "Oversampling 2x")
                b->triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return paramValue (strip1, "quality") == 1.0f
                                      && paramValue (strip2, "quality") == 1.0f
                                      && paramValue (bus, "quality") == 1.0f; }));

    // A strip that goes away leaves the desk, and the mix bus hears the new count.
    link2.reset();
    EXPECT_TRUE (pumpUntil ([&] { return console.getNumViews() == 1 && bus.consoleCount.load() == 1; }, 5000));

    busLink.reset();
    link1.reset();
    EXPECT_TRUE (pumpUntil ([&] { return console.getNumViews() == 0 && console.getMasterView() == nullptr
                                      && console.getNumConnections() == 0; }, 5000));
}
