#pragma once
#include <cstdint>

/**
    The summing amplifier's white noise: standard normal values by the polar method over a
    minimal-standard Lehmer generator (next = state * 48271 mod 2^31 - 1).

    Every instance starts from the same seed and is never reseeded, so each mix bus produces
    the same noise sequence from its creation on.

    The values are made in batches ahead of use: every draw of a batch is the seed of the batch
    times a power of 48271, so the draws do not wait on one another and run side by side; the
    accepted pairs are then transformed together. The sequence is the same, bit for bit, as
    drawing one value after the other.
*/
class BusNoise
{
public:
    /** Writes the next count standard normal values (mean 0, deviation 1) of the sequence.
        The sequence does not depend on how it is taken: one value at a time or a run at once. */
    void fill (double* out, int count) noexcept;

    /** Candidate pairs (four draws each) made per batch. */
    static constexpr int batchPairs = 32;

private:
    // Makes one batch: into destination when all of it fits in room values (returns how many
    // were written), else into ready (returns 0).
    int makeBatch (double* destination, int room) noexcept;

    std::uint32_t state = 12345;

    // Values made but not yet taken, in sequence order.
    alignas (32) double ready[2 * batchPairs];
    int readyStart = 0, readyEnd = 0;
};
