#pragma once
// A desk listening on a free loopback port with its tick running, for tests
// that connect peers or real processors to it.
#include <gtest/gtest.h>
#include "console/Console.h"
#include "tests/console/DeskPeer.h"

namespace desktest
{

struct DeskFixture : ::testing::Test
{
    int port = freePort();
    std::unique_ptr<Console> console;
    std::vector<std::unique_ptr<DeskPeer>> peers;

    void SetUp() override
    {
        console = std::make_unique<Console> (port);
        ASSERT_TRUE (console->startListening());
        console->setSize (1300, 700);
        console->startTimer (33);
    }

    void TearDown() override
    {
        peers.clear();
        console.reset();
    }
};

} // namespace desktest
