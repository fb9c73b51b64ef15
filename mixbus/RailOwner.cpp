#include "mixbus/RailOwner.h"
#include "dsp/Glide.h"
#include <algorithm>
#include <cmath>

namespace
{
    // A slot that a strip claimed at some time: it holds a token, or the heartbeat that its
    // holder left behind when it let the slot go.
    bool everClaimed (const trc::RailSlot& slot) noexcept
    {
        return slot.token.load() != 0 || slot.heartbeat.load() != 0;
    }

    // How many slots, from slot 0, the owner's sum must look at. Strips claim the lowest slot
    // they can and pass a slot only while another strip holds it, so the slots ever claimed
    // form one run from slot 0, and a new strip that finds the run full claims the slot just
    // past it. The bound follows the run up from there. One slot further up is looked at in
    // turn every block as well, so that a slot claimed there by other means (another program
    // writing the object, a corrupt object) joins the sum within 256 blocks. The bound never
    // comes down: a slot once claimed may be held again at any time. It is this handle's own
    // number, yet kept within the table whatever it holds.
    int slotsToScan (trc::PowerRail& rail) noexcept
    {
        constexpr int numSlots = trc::PowerRail::numSlots;
        auto end = std::clamp (rail.ownerScanEnd, 0, numSlots);
        const auto probe = std::clamp (rail.ownerProbe, 0, numSlots - 1);
        rail.ownerProbe = (probe + 1) % numSlots;

        if (probe >= end && everClaimed (rail.slot (probe)))
            end = probe + 1;
        while (end < numSlots && everClaimed (rail.slot (end)))
            ++end;

        rail.ownerScanEnd = end;
        return end;
    }
}

RailOwner::Result RailOwner::step (trc::PowerRail& rail, double sagKnob, float globalDrive,
                                   int numSamples, double sampleRate) noexcept
{
    const auto nowMs = trc::PowerRail::now();
    return step (rail, sagKnob, globalDrive, numSamples, sampleRate, nowMs, trc::PowerRail::now());
}

RailOwner::Result RailOwner::step (trc::PowerRail& rail, double sagKnob, float globalDrive,
                                   int numSamples, double sampleRate,
                                   std::uint32_t nowMs, std::uint32_t countNowMs) noexcept
{
    auto& header = rail.header();
    const auto token = rail.getToken();

    // Election. A lost compare-and-swap is not retried: this instance follows until its next block.
    auto owner = header.ownerToken.load();
    bool isOwner = owner == token;

    if (! isOwner)
    {
        const auto beat = header.ownerHeartbeat.load();
        const bool ownerAlive = owner != 0 && beat != 0 && trc::PowerRail::age (beat, nowMs) < takeoverMs;

        if (! ownerAlive)
            isOwner = header.ownerToken.compare_exchange_strong (owner, token);
    }

    Result result;
    result.owner = isOwner;
    // Only the panel reads the flag, for what it shows: no order with the rail's fields.
    rail.isOwner.store (isOwner, std::memory_order_relaxed);

    if (isOwner)
    {
        double sum = 0.0;
        int count = 0;
        const auto scanned = slotsToScan (rail);

        for (int i = 0; i < scanned; ++i)
        {
            const auto& slot = rail.slot (i);
            if (slot.token.load() == 0)
                continue;

            const auto beat = slot.heartbeat.load();
            if (beat == 0 || trc::PowerRail::age (beat, nowMs) >= slotLiveMs)
                continue;

            // Another process may have written anything: a load that is not a finite,
            // non-negative number is left out of the sum.
            const auto load = (double) slot.railLoad.load();
            if (! std::isfinite (load) || load < 0.0)
                continue;

            sum += load;
            ++count;
        }

        const auto target = targetSag (sum, sagKnob);
        const auto tau = target > rail.ownerSag ? riseSeconds : fallSeconds;
        const auto rate = sampleRate > 0.0 ? sampleRate : 48000.0;
        const auto a = std::exp (-((double) numSamples / rate) / tau);
        rail.ownerSag = trc::glideStep (rail.ownerSag, target, 1.0 - a);

        if (! std::isfinite (rail.ownerSag))
            rail.ownerSag = 0.0;

        // The heartbeat comes last: a reader that finds it fresh then reads this block's values
        // or a later block's. Plain stores, released in this order, give readers that; a locked
        // exchange each would cost more than the rest of the step.
        header.railSag.store ((float) rail.ownerSag, std::memory_order_release);
        header.railDrive.store (globalDrive, std::memory_order_release);
        header.activeStrips.store (count, std::memory_order_release);
        header.ownerHeartbeat.store (nowMs, std::memory_order_release);

        result.sag = (float) rail.ownerSag;
    }
    else
    {
        // No freshness test: a vanished owner's last sag stays until someone takes over.
        result.sag = trc::PowerRail::boundedSag (header.railSag.load());
    }

    result.strips = liveStrips (rail, countNowMs);
    return result;
}

double RailOwner::targetSag (double totalLoad, double sagKnob) noexcept
{
    const auto k = sagGain * sagKnob;
    const auto units = std::max (totalLoad / referenceLoad - 1.0, 0.0) + 1.0;
    const auto target = std::min (std::log2 (units) * k, sagLimitDb);
    return std::isfinite (target) ? std::max (target, 0.0) : 0.0;
}

int RailOwner::liveStrips (const trc::PowerRail& rail, std::uint32_t nowMs) noexcept
{
    const auto& header = rail.header();
    const auto beat = header.ownerHeartbeat.load();

    if (beat == 0 || trc::PowerRail::age (beat, nowMs) > takeoverMs - 1)
        return 0;

    return std::clamp ((int) header.activeStrips.load(), 0, maxStrips);
}
