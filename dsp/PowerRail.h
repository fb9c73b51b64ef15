#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace trc
{

/** Header of the shared power rail (32 bytes at offset 0). Every field is accessed atomically,
    across processes, so only lock-free atomics are used. */
struct RailHeader
{
    std::atomic<std::uint32_t> magic;          ///< 0x4B513532 "KQ52", stamped by compare-and-swap from 0
    std::atomic<std::uint32_t> reserved;       ///< always 0
    std::atomic<std::uint64_t> ownerToken;     ///< token of the owning mix bus, 0 when none
    std::atomic<std::uint32_t> ownerHeartbeat; ///< owner's last publication time, 0 when released
    std::atomic<float> railSag;                ///< sag in dB (owner)
    std::atomic<float> railDrive;              ///< global drive in dB (owner)
    std::atomic<std::int32_t> activeStrips;    ///< strip slots the owner found fresh
};

/** One strip's slot of the shared power rail (16 bytes). Written only by the holder of its token. */
struct RailSlot
{
    std::atomic<std::uint64_t> token;      ///< holder's token, 0 when free
    std::atomic<std::uint32_t> heartbeat;  ///< holder's last publication time
    std::atomic<float> railLoad;           ///< mean square of the holder's last block, 0 while cut
};

/** The whole shared object: header and 256 slots, 4128 bytes. */
struct RailLayout
{
    RailHeader header;
    RailSlot slots[256];
};

static_assert (sizeof (RailHeader) == 32, "rail header layout");
static_assert (sizeof (RailSlot) == 16, "rail slot layout");
static_assert (sizeof (RailLayout) == 4128, "rail object layout");
static_assert (std::atomic<std::uint64_t>::is_always_lock_free && std::atomic<std::uint32_t>::is_always_lock_free
                   && std::atomic<float>::is_always_lock_free && std::atomic<std::int32_t>::is_always_lock_free,
               "the rail is shared between processes and needs address-free atomics");

/** One instance's handle on the simulated power supply shared by every strip and mix bus of
    the machine (POSIX shared memory "/kqconsole52.rail.v1"), or on a process-local rail when the
    shared object cannot be used safely. Construction and destruction run on the message thread;
    the strip side (publishLoad, readDrive, readSag) runs on the audio thread and never blocks. */
class PowerRail
{
public:
    static constexpr const char* defaultObjectName = "/kqconsole52.rail.v1";
    static constexpr std::size_t objectSize = sizeof (RailLayout);
    static constexpr int numSlots = 256;
    static constexpr std::uint32_t magicValue = 0x4B513532u;

    /** Strips read the owner's sag and drive while its heartbeat is at most this old. */
    static constexpr std::uint32_t ownerFreshMs = 1499;
    /** A strip's slot may be taken over once its heartbeat is older than this. */
    static constexpr std::uint32_t slotTakeoverMs = 1999;

    /** Bounds of sag and drive taken from the header before they reach audio. */
    static constexpr float maxSagDb = 4.0f;
    static constexpr float minDriveDb = -6.0f, maxDriveDb = 12.0f;

    /** Maps the shared object (or falls back to the process-local rail), stamps the magic and
        makes this handle's token. The object name exists for tests; products use the default. */
    explicit PowerRail (const char* objectName = defaultObjectName);

    /** Releases the slot and any ownership, and unmaps. The shared object stays. */
    ~PowerRail();

    PowerRail (const PowerRail&) = delete;
    PowerRail& operator= (const PowerRail&) = delete;

    /** Heartbeat time now: steady clock in milliseconds, truncated to 32 bits. */
    static std::uint32_t now() noexcept;

    /** Age of a heartbeat in unsigned 32-bit arithmetic. */
    static std::uint32_t age (std::uint32_t heartbeat, std::uint32_t nowMs) noexcept { return nowMs - heartbeat; }

    //==============================================================================
    // Strip side (audio thread)

    /** Publishes this block's load (pass 0 while the strip is cut), claiming a slot when this
        handle holds none. Nothing is published while every slot is held by a fresh strip. */
    void publishLoad (float load) noexcept { publishLoad (load, now()); }
    void publishLoad (float load, std::uint32_t nowMs) noexcept;

    /** The owner's global drive in dB while the owner is fresh, else 0; bounded to -6..12. */
    float readDrive() const noexcept { return readDrive (now()); }
    float readDrive (std::uint32_t nowMs) const noexcept;

    /** The owner's sag in dB while the owner is fresh, else 0; bounded to 0..4. */
    float readSag() const noexcept { return readSag (now()); }
    float readSag (std::uint32_t nowMs) const noexcept;

    /** True while the owner heartbeat is not 0 and at most maxAgeMs old. */
    bool ownerFresh (std::uint32_t nowMs, std::uint32_t maxAgeMs = ownerFreshMs) const noexcept;

    /** Sag and drive as they may enter audio: non-finite gives 0, then clamped to range. */
    static float boundedSag (float sagDb) noexcept;
    static float boundedDrive (float driveDb) noexcept;

    //==============================================================================
    // Shared object (owner side, panels, tests)

    RailHeader& header() noexcept { return rail->header; }
    const RailHeader& header() const noexcept { return rail->header; }
    RailSlot& slot (int index) noexcept { return rail->slots[index]; }
    const RailSlot& slot (int index) const noexcept { return rail->slots[index]; }

    /** True when this handle maps the shared object, false on the process-local rail. */
    bool isShared() const noexcept { return rail != &local; }

    /** This handle's token: odd, so never 0. */
    std::uint64_t getToken() const noexcept { return token; }

    /** The slot this strip holds, or -1. */
    int getSlotIndex() const noexcept { return slotIndex; }

    /** The process-wide rail used when the shared object cannot be opened or used safely. */
    static RailLayout local;

private:
    RailLayout* rail = &local;
    std::uint64_t token = 0;
    int slotIndex = -1;

public:
    /** The owner's smoothed sag in dB (mix bus owner step only). */
    double ownerSag = 0.0;

    /** Where the owner's sum stops: no slot from here up was ever claimed as far as this
        handle has seen, 0 ... numSlots (mix bus owner step only). */
    int ownerScanEnd = 0;

    /** The slot past that bound that the owner looks at in its next block, taken in turn,
        0 ... numSlots - 1 (mix bus owner step only). */
    int ownerProbe = 0;

    /** True while this handle owns the rail: written by the owner's audio thread, read by its panel.
        A handle whose processor never plays (the desk's local copy of a remote mix bus) carries
        its remote's state here for the panel instead; ownership itself is the header's token. */
    std::atomic<bool> isOwner { false };
};

} // namespace trc
