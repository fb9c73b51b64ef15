#include <gtest/gtest.h>
#include "dsp/PowerRail.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

constexpr const char* childEnv = "KQ_RAIL_TEST_CHILD"; // "<mode>:<object name>", set for child runs only

// Every test works on its own object, so a running session's rail is never touched.
class PowerRailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int counter = 0;
        name = "/kqconsole52.rail.test-" + std::to_string (::getpid()) + "-" + std::to_string (++counter);
        ::shm_unlink (name.c_str());
    }

    void TearDown() override { ::shm_unlink (name.c_str()); }

    std::unique_ptr<trc::PowerRail> open() { return std::make_unique<trc::PowerRail> (name.c_str()); }

    // Creates the object beforehand as a given size and mode, optionally with a magic word.
    void precreate (off_t size, mode_t mode, std::uint32_t magic = 0, unsigned char fill = 0)
    {
        const int fd = ::shm_open (name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (0, ::ftruncate (fd, size));
        std::vector<unsigned char> bytes ((size_t) size, fill);
        if (size >= 4)
            std::memcpy (bytes.data(), &magic, 4);
        ASSERT_EQ ((ssize_t) size, ::pwrite (fd, bytes.data(), bytes.size(), 0));
        ASSERT_EQ (0, ::fchmod (fd, mode));
        ::close (fd);
    }

    struct stat statObject() const
    {
        struct stat st {};
        const int fd = ::shm_open (name.c_str(), O_RDONLY, 0);
        if (fd >= 0)
        {
            ::fstat (fd, &st);
            ::close (fd);
        }
        return st;
    }

    // Runs this binary's child test in a second process and returns its exit status.
    int runChild (const std::string& mode)
    {
        const std::string var = std::string (childEnv) + "=" + mode + ":" + name;
        std::vector<char*> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, childEnv, std::strlen (childEnv)) != 0)
                env.push_back (*e);
        env.push_back (const_cast<char*> (var.c_str()));
        env.push_back (nullptr);

        char exe[] = "/proc/self/exe";
        char filter[] = "--gtest_filter=PowerRailChild.Run";
        char* argv[] = { exe, filter, nullptr };

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);

        pid_t pid = 0;
        const int rc = ::posix_spawn (&pid, exe, &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy (&actions);
        if (rc != 0)
            return -1;

        int status = 0;
        ::waitpid (pid, &status, 0);
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    static int findSlotWithLoad (trc::PowerRail& rail, float load)
    {
        for (int i = 0; i < trc::PowerRail::numSlots; ++i)
            if (rail.slot (i).token.load() != 0 && rail.slot (i).railLoad.load() == load)
                return i;
        return -1;
    }

    std::string name;
};

} // namespace

//==============================================================================
// The other process of the two-process tests: does one thing and leaves without cleaning up,
// like a crashed host, so that what it left in the rail stays behind.
TEST (PowerRailChild, Run)
{
    const char* request = std::getenv (childEnv);
    if (request == nullptr)
        GTEST_SKIP() << "only runs as the second process of PowerRailTest";

    const std::string s (request);
    const auto colon = s.find (':');
    const std::string mode = s.substr (0, colon), objectName = s.substr (colon + 1);

    auto* rail = new trc::PowerRail (objectName.c_str()); // never destroyed: keeps slot and ownership
    bool ok = rail->isShared();

    if (mode == "claim")
    {
        rail->publishLoad (0.5f);
        ok = ok && rail->getSlotIndex() >= 0;
    }
    else if (mode == "owner")
    {
        auto o = rail->header().ownerToken.load();
        ok = ok && rail->header().ownerToken.compare_exchange_strong (o, rail->getToken());
        rail->header().railSag.exchange (3.0f);
        rail->header().railDrive.exchange (-2.5f);
        rail->header().activeStrips.exchange (1);
        rail->header().ownerHeartbeat.exchange (trc::PowerRail::now());
    }
    else if (mode == "release")
    {
        auto o = rail->header().ownerToken.load();
        ok = ok && rail->header().ownerToken.compare_exchange_strong (o, rail->getToken());
        rail->header().ownerHeartbeat.exchange (trc::PowerRail::now());
        delete rail;
    }
    ::_exit (ok ? 0 : 3);
}

TEST_F (PowerRailTest, CreatesPrivateObjectAndOddTokens)
{
    auto a = open(), b = open();
    ASSERT_TRUE (a->isShared());
    EXPECT_EQ (a->header().magic.load(), 0x4B513532u);

    const auto st = statObject();
    EXPECT_EQ (st.st_size, 4128);
    EXPECT_EQ (st.st_mode & 0777, 0600u);

    EXPECT_EQ (a->getToken() & 1u, 1u);
    EXPECT_NE (a->getToken(), b->getToken());
    EXPECT_EQ (a->getSlotIndex(), -1);

    // Both handles see the same memory.
    a->publishLoad (0.25f, 1000);
    EXPECT_EQ (b->slot (a->getSlotIndex()).railLoad.load(), 0.25f);
}

TEST_F (PowerRailTest, SlotClaimAndTakeoverWindow)
{
    auto a = open(), b = open(), c = open();
    const std::uint32_t t = 0xFFFFF000u; // windows work across the 32-bit wrap

    a->publishLoad (0.25f, t);
    ASSERT_EQ (a->getSlotIndex(), 0);
    EXPECT_EQ (a->slot (0).token.load(), a->getToken());
    EXPECT_EQ (a->slot (0).heartbeat.load(), t);

    b->publishLoad (0.5f, t + 1999);       // a's slot is 1999 ms old: still held
    EXPECT_EQ (b->getSlotIndex(), 1);

    c->publishLoad (0.75f, t + 2000);      // 2000 ms old: taken over
    EXPECT_EQ (c->getSlotIndex(), 0);
    EXPECT_EQ (c->slot (0).railLoad.load(), 0.75f);

    a->publishLoad (0.125f, t + 2001);     // a notices and claims a free slot
    EXPECT_EQ (a->getSlotIndex(), 2);
    EXPECT_EQ (a->slot (2).railLoad.load(), 0.125f);
    EXPECT_EQ (a->slot (2).heartbeat.load(), t + 2001);

    // A claimed slot that never published (heartbeat 0) is claimable too.
    a->slot (3).token.store (12345);
    a->slot (3).heartbeat.store (0);
    auto d = open();
    d->publishLoad (0.0f, t + 2002);
    EXPECT_EQ (d->getSlotIndex(), 3);

    // Release frees the token and keeps heartbeat and load.
    b.reset();
    EXPECT_EQ (a->slot (1).token.load(), 0u);
    EXPECT_EQ (a->slot (1).railLoad.load(), 0.5f);
    EXPECT_EQ (a->slot (1).heartbeat.load(), t + 1999);
}

TEST_F (PowerRailTest, FullRailPublishesNothingUntilASlotFrees)
{
    std::vector<std::unique_ptr<trc::PowerRail>> strips;
    for (int i = 0; i < trc::PowerRail::numSlots; ++i)
    {
        strips.push_back (open());
        strips.back()->publishLoad (1.0f, 5000);
    }
    auto late = open();
    late->publishLoad (0.5f, 5001);
    EXPECT_EQ (late->getSlotIndex(), -1);

    strips[17].reset();
    late->publishLoad (0.5f, 5002);
    EXPECT_EQ (late->getSlotIndex(), 17);
}

TEST_F (PowerRailTest, OwnerFreshnessAndBounds)
{
    auto rail = open();
    auto& h = rail->header();
    const std::uint32_t t = 0xFFFFFF00u;

    EXPECT_EQ (rail->readSag (t), 0.0f);   // never published
    h.railSag.store (3.0f);
    h.railDrive.store (-2.5f);
    h.ownerHeartbeat.store (t);

    EXPECT_EQ (rail->readSag (t + 1499), 3.0f);
    EXPECT_EQ (rail->readDrive (t + 1499), -2.5f);
    EXPECT_EQ (rail->readSag (t + 1500), 0.0f);
    EXPECT_EQ (rail->readDrive (t + 1500), 0.0f);

    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct { float header, sag, drive; } cases[] = {
        { 2.0f, 2.0f, 2.0f }, { -1.0f, 0.0f, -1.0f }, { 5.0f, 4.0f, 5.0f }, { 100.0f, 4.0f, 12.0f },
        { -100.0f, 0.0f, -6.0f }, { nan, 0.0f, 0.0f }, { inf, 0.0f, 0.0f }, { -inf, 0.0f, 0.0f },
    };
    for (auto c : cases)
    {
        h.railSag.store (c.header);
        h.railDrive.store (c.header);
        EXPECT_EQ (rail->readSag (t + 10), c.sag) << c.header;
        EXPECT_EQ (rail->readDrive (t + 10), c.drive) << c.header;
    }
}

TEST_F (PowerRailTest, DestroyedOwnerReleasesTheRail)
{
    auto owner = open(), other = open();
    auto& h = other->header();

    h.ownerToken.store (owner->getToken());
    h.ownerHeartbeat.store (777);
    owner.reset();
    EXPECT_EQ (h.ownerToken.load(), 0u);
    EXPECT_EQ (h.ownerHeartbeat.load(), 0u);

    // A handle that does not own leaves the owner alone.
    h.ownerToken.store (99);
    h.ownerHeartbeat.store (777);
    open().reset();
    EXPECT_EQ (h.ownerToken.load(), 99u);
    EXPECT_EQ (h.ownerHeartbeat.load(), 777u);
}

TEST_F (PowerRailTest, ExistingObjectIsKeptOrGrown)
{
    // Right size: contents stay.
    precreate (4128, 0600, 0x4B513532u, 0x11);
    {
        auto rail = open();
        ASSERT_TRUE (rail->isShared());
        EXPECT_EQ (rail->header().ownerHeartbeat.load(), 0x11111111u);
    }
    ::shm_unlink (name.c_str());

    // Smaller: grown to the full size, its first bytes kept.
    precreate (64, 0600, 0, 0x22);
    {
        auto rail = open();
        ASSERT_TRUE (rail->isShared());
        EXPECT_EQ (statObject().st_size, 4128);
        EXPECT_EQ (rail->header().magic.load(), 0x4B513532u);
        EXPECT_EQ (rail->header().ownerHeartbeat.load(), 0x22222222u);
        EXPECT_EQ (rail->slot (255).token.load(), 0u);
    }
}

TEST_F (PowerRailTest, UnsafeObjectsFallBackToTheLocalRail)
{
    struct Case { const char* what; mode_t mode; std::uint32_t magic; bool otherUser; };
    const Case cases[] = {
        { "readable by group and others", 0644, 0, false },
        { "writable by others",           0602, 0, false },
        { "foreign magic",                0600, 0x12345678u, false },
        { "another user's",               0600, 0, true },
    };

    for (const auto& c : cases)
    {
        precreate (4128, c.mode, c.magic, 0x33);
        if (c.otherUser)
        {
            if (::geteuid() != 0)
            {
                ::shm_unlink (name.c_str());
                continue; // only root can hand an object to another user
            }
            const int fd = ::shm_open (name.c_str(), O_RDWR, 0);
            ASSERT_EQ (0, ::fchown (fd, 65534, 65534));
            ::close (fd);
        }

        auto a = open(), b = open();
        EXPECT_FALSE (a->isShared()) << c.what;
        EXPECT_EQ (a->header().magic.load(), 0x4B513532u) << c.what;

        // The object is not written through.
        const int fd = ::shm_open (name.c_str(), O_RDONLY, 0);
        std::uint32_t word = 0;
        ASSERT_EQ (4, ::pread (fd, &word, 4, 16));
        ::close (fd);
        EXPECT_EQ (word, 0x33333333u) << c.what;

        // Handles of this process still share the local rail, and read sag 0 without an owner.
        a->publishLoad (0.5f, 100);
        EXPECT_EQ (b->slot (a->getSlotIndex()).railLoad.load(), 0.5f) << c.what;
        EXPECT_EQ (b->readSag(), 0.0f);
        ::shm_unlink (name.c_str());
    }
}

TEST_F (PowerRailTest, TwoProcessesShareSlotsAndOwner)
{
    auto strip = open();
    strip->publishLoad (0.25f);
    ASSERT_EQ (strip->getSlotIndex(), 0);

    // A strip in another process gets its own slot, and the slot outlives its crash.
    ASSERT_EQ (runChild ("claim"), 0);
    const int childSlot = findSlotWithLoad (*strip, 0.5f);
    ASSERT_EQ (childSlot, 1);
    const auto firstToken = strip->slot (1).token.load();
    EXPECT_NE (firstToken, strip->getToken());
    EXPECT_LT (trc::PowerRail::age (strip->slot (1).heartbeat.load(), trc::PowerRail::now()), 1000u);

    // While that slot is fresh the next process takes another one...
    strip->slot (1).heartbeat.store (trc::PowerRail::now() - 1000);
    ASSERT_EQ (runChild ("claim"), 0);
    EXPECT_EQ (strip->slot (1).token.load(), firstToken);
    EXPECT_EQ (strip->slot (2).railLoad.load(), 0.5f);

    // ...and once it is silent for longer than the takeover window, a new strip takes it over.
    strip->slot (1).heartbeat.store (trc::PowerRail::now() - 3000);
    strip->slot (1).railLoad.store (0.0f);
    ASSERT_EQ (runChild ("claim"), 0);
    EXPECT_NE (strip->slot (1).token.load(), firstToken);
    EXPECT_EQ (strip->slot (1).railLoad.load(), 0.5f);
    EXPECT_EQ (strip->slot (0).token.load(), strip->getToken());

    // An owner in another process: fresh sag and drive reach this strip until its heartbeat ages.
    ASSERT_EQ (runChild ("owner"), 0);
    EXPECT_EQ (strip->readSag(), 3.0f);
    EXPECT_EQ (strip->readDrive(), -2.5f);
    strip->header().ownerHeartbeat.store (trc::PowerRail::now() - 1600);
    EXPECT_EQ (strip->readSag(), 0.0f);
    EXPECT_EQ (strip->readDrive(), 0.0f);

    // An owner that closes normally hands the rail back at once.
    ASSERT_EQ (runChild ("release"), 0);
    EXPECT_EQ (strip->header().ownerToken.load(), 0u);
    EXPECT_EQ (strip->header().ownerHeartbeat.load(), 0u);
    EXPECT_EQ (strip->readSag(), 0.0f);
}
