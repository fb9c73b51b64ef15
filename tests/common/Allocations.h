#pragma once

/**
    Counts the heap allocations that the calling thread makes while it lives, e.g. around the
    audio callback of a processor. Allocations of other threads (the message thread, a link's
    reader) never count, so a test sees exactly what its own calls allocated.

    A test binary gets it by linking kq_test_allocations, which replaces the global operator
    new of the whole binary by a counting pass-through to malloc.
*/
class ThreadAllocations
{
public:
    /** Starts counting on this thread from zero. */
    ThreadAllocations() noexcept;

    /** Stops counting. */
    ~ThreadAllocations();

    /** The allocations this thread made since the counter was made. */
    long count() const noexcept;

    ThreadAllocations (const ThreadAllocations&) = delete;
    ThreadAllocations& operator= (const ThreadAllocations&) = delete;
};
