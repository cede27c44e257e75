/*
 * Replaces the global operator new and delete forms and, through linker wrapping,
 * pthread_mutex_lock and trylock, so each such call on a thread with a live RealtimeGuard adds to
 * that thread's counters. The flag and the counters are thread_local, so only the thread that
 * built the guard is observed. The constructor zeroes the counts and starts counting; the
 * destructor stops it. Allocation goes to malloc or aligned_alloc and every delete form goes to
 * free.
 */
#include "support/RealtimeGuard.h"

#include <cstdlib>
#include <new>
#include <pthread.h>

namespace
{
// thread_local keeps each thread's counting apart, so a guard on one thread never sees another
// thread's calls.
thread_local bool guarding = false;
thread_local int allocations = 0;
thread_local int locks = 0;

void* Allocate (std::size_t size)
{
    if (guarding)
        ++allocations;

    // A zero-byte request asks malloc for one byte, so it still gets a distinct non-null block.
    if (void* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    // Throwing bad_alloc is what the standard requires of a throwing operator new that cannot
    // allocate.
    throw std::bad_alloc();
}

void* AllocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (guarding)
        ++allocations;

    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: size 10 at alignment 16
    // rounds to 16, and size 0 rounds to 0, which is then replaced by one alignment.
    const auto rounded = (size + align - 1) / align * align;

    if (void* memory = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return memory;

    throw std::bad_alloc();
}
} // namespace

RealtimeGuard::RealtimeGuard()
{
    // Counts restart at zero for each guard, so a test reads only what happened while its own
    // guard lived.
    allocations = 0;
    locks = 0;
    guarding = true;
}

RealtimeGuard::~RealtimeGuard()
{
    guarding = false;
}

int RealtimeGuard::Allocations() const
{
    return allocations;
}

int RealtimeGuard::Locks() const
{
    return locks;
}

void* operator new (std::size_t size)
{
    return Allocate (size);
}

void* operator new[] (std::size_t size)
{
    return Allocate (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The nothrow forms turn a failed Allocate into nullptr instead of an exception.
    try
    {
        return Allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return Allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    return AllocateAligned (size, alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return AllocateAligned (size, alignment);
}

void operator delete (void* memory) noexcept
{
    // Plain free matches both malloc and aligned_alloc, so aligned and unaligned deletes can share
    // it.
    std::free (memory);
}

void operator delete[] (void* memory) noexcept
{
    std::free (memory);
}

void operator delete (void* memory, std::size_t) noexcept
{
    std::free (memory);
}

void operator delete[] (void* memory, std::size_t) noexcept
{
    std::free (memory);
}

void operator delete (void* memory, std::align_val_t) noexcept
{
    std::free (memory);
}

void operator delete[] (void* memory, std::align_val_t) noexcept
{
    std::free (memory);
}

void operator delete (void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free (memory);
}

void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free (memory);
}

// The test program links with --wrap for these, so every lock taken by our code and the framework
// (both compiled into it) passes through here.
extern "C" int __real_pthread_mutex_lock (pthread_mutex_t* mutex);
extern "C" int __real_pthread_mutex_trylock (pthread_mutex_t* mutex);

// Counted before the real lock, so even a call that then blocks is seen.
extern "C" int __wrap_pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (guarding)
        ++locks;

    return __real_pthread_mutex_lock (mutex);
}

// A trylock counts whether or not it gets the mutex.
extern "C" int __wrap_pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    if (guarding)
        ++locks;

    return __real_pthread_mutex_trylock (mutex);
}
