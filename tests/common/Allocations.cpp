// The global operator new and delete of a test binary that links kq_test_allocations: a plain
// pass-through to malloc and free that counts, on a thread whose ThreadAllocations lives.
#include "common/Allocations.h"
#include <cstdlib>
#include <new>

namespace
{
    // Both variables have constant initialisers, so operator new can read them at any time without
    // first running an initialiser.
    thread_local bool countingHere = false;
    thread_local long allocations = 0;

    void* allocate (std::size_t size) noexcept
    {
        if (countingHere)
            ++allocations;

        // malloc (0) may return null, which allocateOrThrow would take for exhausted memory, so a
        // request for 0 bytes asks for 1.
        return std::malloc (size != 0 ? size : 1);
    }

    void* allocateOrThrow (std::size_t size)
    {
        if (void* p = allocate (size))
            return p;

        throw std::bad_alloc();
    }
}

ThreadAllocations::ThreadAllocations() noexcept
{
    // The counter belongs to the thread, not the object: a second object on the same thread would
    // restart the first one's count, and its end would stop both.
    allocations = 0;
    countingHere = true;
}

ThreadAllocations::~ThreadAllocations()
{
    countingHere = false;
}

long ThreadAllocations::count() const noexcept
{
    return allocations;
}

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
// Each form of new above gets its memory from malloc, so free fits every delete and the size goes
// unused.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
