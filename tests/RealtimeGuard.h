#pragma once

/** Test-only proof that audio-thread code neither allocates nor locks.

    The test executable replaces the global operator new and delete and, outside sanitizer builds,
    interposes malloc, calloc, realloc, free, the aligned allocators and pthread_mutex_lock /
    trylock. While a ScopedRealtimeCheck lives on a thread, every such call made on that thread is
    counted (and nothing else changes: the call still succeeds, so a failing test reports instead
    of crashing). Other threads are never affected.

        {
            vessas::testing::ScopedRealtimeCheck check;
            engine.process (context);
            EXPECT_EQ (check.GetViolations(), RealtimeViolations {});
        }

    Sanitizer builds keep only the operator new / delete hooks, since the sanitizer runtime owns
    malloc; the release build checks everything. */
#include <cstddef>

namespace vessas::testing
{

struct RealtimeViolations
{
    int allocations = 0;
    int deallocations = 0;
    int locks = 0;

    bool operator== (const RealtimeViolations& other) const noexcept
    {
        return allocations == other.allocations && deallocations == other.deallocations
               && locks == other.locks;
    }
};

/** True when this build also watches malloc and mutexes, not only operator new and delete. */
bool RealtimeGuardWatchesMallocAndLocks() noexcept;

class ScopedRealtimeCheck
{
public:
    ScopedRealtimeCheck() noexcept;
    ~ScopedRealtimeCheck();

    ScopedRealtimeCheck (const ScopedRealtimeCheck&) = delete;
    ScopedRealtimeCheck& operator= (const ScopedRealtimeCheck&) = delete;

    /** What this thread did since the check began. */
    RealtimeViolations GetViolations() const noexcept;

private:
    bool wasActive;
};

/** While one lives, every allocation of at least `minimumBytes` fails, on every thread: operator
    new throws std::bad_alloc and, where the guard watches malloc, the C allocator returns nothing.
    Lets a test run a worker out of memory exactly where large buffers are made. */
class ScopedAllocationFailure
{
public:
    explicit ScopedAllocationFailure (std::size_t minimumBytes) noexcept;
    ~ScopedAllocationFailure();

    ScopedAllocationFailure (const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator= (const ScopedAllocationFailure&) = delete;

    /** How many allocations it refused so far. */
    int GetFailures() const noexcept;
};

} // namespace vessas::testing
