#include "dsp/PowerRail.h"

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace trc
{

RailLayout PowerRail::local;

namespace
{
    std::atomic<std::uint64_t> constructionCounter { 1 };

    // Maps the named object only when it is safe to share: a regular object of this user that
    // grants nothing to group or others, at least objectSize bytes long (grown when smaller).
    RailLayout* mapShared (const char* name) noexcept
    {
        const int fd = ::shm_open (name, O_CREAT | O_RDWR, 0600);
        if (fd < 0)
            return nullptr;

        void* mapped = MAP_FAILED;
        struct stat st {};
        if (::fstat (fd, &st) == 0 && S_ISREG (st.st_mode) && st.st_uid == ::geteuid()
            && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        {
            bool sized = st.st_size >= (off_t) PowerRail::objectSize;
            if (! sized && ::ftruncate (fd, (off_t) PowerRail::objectSize) == 0)
                sized = ::fstat (fd, &st) == 0 && st.st_size >= (off_t) PowerRail::objectSize;

            if (sized)
                mapped = ::mmap (nullptr, PowerRail::objectSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        }
        ::close (fd);
        return mapped == MAP_FAILED ? nullptr : static_cast<RailLayout*> (mapped);
    }

    // Stamps the magic of a fresh object; false when the object holds something else.
    bool stampMagic (RailLayout& rail) noexcept
    {
        std::uint32_t expected = 0;
        if (rail.header.magic.compare_exchange_strong (expected, PowerRail::magicValue))
            return true;
        return expected == PowerRail::magicValue;
    }
}

PowerRail::PowerRail (const char* objectName)
{
    if (auto* shared = mapShared (objectName != nullptr ? objectName : defaultObjectName))
    {
        if (stampMagic (*shared))
            rail = shared;
        else
            ::munmap (shared, objectSize);
    }

    if (rail == &local)
        stampMagic (local);

    const auto c = constructionCounter.fetch_add (1);
    token = (((std::uint64_t) reinterpret_cast<std::uintptr_t> (this))
             ^ ((std::uint64_t) ::getpid() << 32)
             ^ (2u * c))
          | 1u;
    slotIndex = -1;
}

PowerRail::~PowerRail()
{
    if (slotIndex >= 0)
    {
        auto expected = token;
        rail->slots[slotIndex].token.compare_exchange_strong (expected, 0);
        slotIndex = -1;
    }

    auto expected = token;
    if (rail->header.ownerToken.compare_exchange_strong (expected, 0))
        rail->header.ownerHeartbeat.exchange (0);

    if (rail != &local)
        ::munmap (rail, objectSize);
}

std::uint32_t PowerRail::now() noexcept
{
   #if defined (CLOCK_MONOTONIC_COARSE)
    // The steady clock as the kernel last ticked it (a few ms behind at most): heartbeats are
    // judged against limits of 1.5 s and more, and every audio block reads this clock, where
    // the fine reading costs more than the rest of the rail's work.
    timespec t {};
    if (clock_gettime (CLOCK_MONOTONIC_COARSE, &t) == 0)
        return (std::uint32_t) ((std::uint64_t) t.tv_sec * 1000u + (std::uint64_t) t.tv_nsec / 1000000u);
   #endif
    using namespace std::chrono;
    return (std::uint32_t) duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

void PowerRail::publishLoad (float load, std::uint32_t nowMs) noexcept
{
    if (slotIndex < 0 || rail->slots[slotIndex].token.load() != token)
    {
        slotIndex = -1;
        for (int i = 0; i < numSlots; ++i)
        {
            auto& s = rail->slots[i];
            auto held = s.token.load();
            const auto beat = s.heartbeat.load();
            if ((held == 0 || beat == 0 || age (beat, nowMs) > slotTakeoverMs)
                && s.token.compare_exchange_strong (held, token))
            {
                slotIndex = i;
                s.heartbeat.exchange (nowMs);
                break;
            }
        }
        if (slotIndex < 0)
            return;
    }

    auto& s = rail->slots[slotIndex];
    // Every block: plain stores, released in this order, so that whoever sees the heartbeat
    // also sees the load it stamps (a locked exchange would cost more than the rest of the
    // rail's work).
    s.railLoad.store (load, std::memory_order_release);
    s.heartbeat.store (nowMs, std::memory_order_release);
}

bool PowerRail::ownerFresh (std::uint32_t nowMs, std::uint32_t maxAgeMs) const noexcept
{
    const auto beat = rail->header.ownerHeartbeat.load();
    return beat != 0 && age (beat, nowMs) <= maxAgeMs;
}

float PowerRail::readDrive (std::uint32_t nowMs) const noexcept
{
    return ownerFresh (nowMs) ? boundedDrive (rail->header.railDrive.load()) : 0.0f;
}

float PowerRail::readSag (std::uint32_t nowMs) const noexcept
{
    return ownerFresh (nowMs) ? boundedSag (rail->header.railSag.load()) : 0.0f;
}

float PowerRail::boundedSag (float sagDb) noexcept
{
    if (! std::isfinite (sagDb))
        return 0.0f;
    return std::fmin (maxSagDb, std::fmax (0.0f, sagDb));
}

float PowerRail::boundedDrive (float driveDb) noexcept
{
    if (! std::isfinite (driveDb))
        return 0.0f;
    return std::fmin (maxDriveDb, std::fmax (minDriveDb, driveDb));
}

} // namespace trc
