/*
 * Replaces the global operator new and delete and, outside sanitizer builds, the C allocator and
 * the pthread mutex lock calls, so tests can count or refuse them. Every replacement passes
 * through two checks. The first is a thread-local flag that, while a ScopedRealtimeCheck lives on
 * that thread, adds the call to that thread's counts. The second is a process-wide byte threshold
 * that, while a ScopedAllocationFailure lives, makes any request of at least that size fail.
 * Allocate and Deallocate call malloc, posix_memalign and free, which in a non-sanitized build are
 * this file's own versions, so one operator new or delete can add two to a count.
 */
#include "RealtimeGuard.h"

#include "support/Sanitizers.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include <pthread.h>

namespace
{
// Per thread, so a check on the audio thread never sees allocations made on workers or the message
// thread; active switches counting on and off, and counted holds the running totals.
thread_local bool active = false;
thread_local vessas::testing::RealtimeViolations counted;
// All bits set, the largest size_t: below it every request passes, so Refuse stays quiet while no
// ScopedAllocationFailure lives.
constexpr std::size_t neverFail = ~std::size_t { 0 };
// Shared by all threads, unlike the counts, so a failure scope armed on the test thread also
// refuses allocations made by workers.
std::atomic<std::size_t> failAtOrAbove { neverFail };
std::atomic<int> failures { 0 };

// Example: with the threshold at 65536, a 65535-byte request passes, and a 65536-byte one is
// refused and added to failures.
inline bool Refuse (std::size_t size) noexcept
{
    if (size < failAtOrAbove.load (std::memory_order_relaxed))
        return false;

    failures.fetch_add (1, std::memory_order_relaxed);
    return true;
}

inline void NoteAllocation() noexcept
{
    if (active)
        ++counted.allocations;
}

inline void NoteDeallocation() noexcept
{
    if (active)
        ++counted.deallocations;
}

// Counts before refusing, so a refused request still shows as an allocation in an active check. A
// zero-byte request asks malloc for one byte, so a successful operator new never returns null.
void* Allocate (std::size_t size)
{
    NoteAllocation();

    if (Refuse (size))
        throw std::bad_alloc();

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* AllocateAligned (std::size_t size, std::align_val_t alignment)
{
    NoteAllocation();

    if (Refuse (size))
        throw std::bad_alloc();

    // posix_memalign needs an alignment that is a multiple of sizeof(void*); a smaller one, such
    // as 4 on a 64-bit build, is raised to 8.
    const auto align = static_cast<std::size_t> (alignment);
    void* p = nullptr;

    if (posix_memalign (&p, align < sizeof (void*) ? sizeof (void*) : align, size == 0 ? 1 : size) == 0)
        return p;

    throw std::bad_alloc();
}

// Deleting null is passed on to free but not counted as a deallocation.
void Deallocate (void* p) noexcept
{
    if (p != nullptr)
        NoteDeallocation();

    std::free (p);
}
} // namespace

namespace vessas::testing
{

// Saves the previous flag so a nested check restores it, but zeroes the counts, so an inner check
// discards what an outer one had counted so far.
ScopedRealtimeCheck::ScopedRealtimeCheck() noexcept
    : wasActive (active)
{
    counted = {};
    active = true;
}

ScopedRealtimeCheck::~ScopedRealtimeCheck()
{
    // The counts stay as they are; only the next check's constructor clears them.
    active = wasActive;
}

RealtimeViolations ScopedRealtimeCheck::GetViolations() const noexcept
{
    return counted;
}

// Clears the failure count, then arms the threshold. Both are global, so a second scope overwrites
// the first, and whichever is destroyed first disarms both.
ScopedAllocationFailure::ScopedAllocationFailure (std::size_t minimumBytes) noexcept
{
    failures = 0;
    failAtOrAbove = minimumBytes;
}

ScopedAllocationFailure::~ScopedAllocationFailure()
{
    failAtOrAbove = neverFail;
}

int ScopedAllocationFailure::GetFailures() const noexcept
{
    return failures.load();
}

} // namespace vessas::testing

// Replaceable global allocation functions: every form routes through Allocate / Deallocate.
#if !defined(__cpp_sized_deallocation)
// <new> declares the sized forms only when this compiler emits sized deletes, but libraries built
// with them (GoogleTest from the system) call them whatever our code does.
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
void operator delete (void* p, std::size_t, std::align_val_t) noexcept;
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept;
#endif
void* operator new (std::size_t size)
{
    return Allocate (size);
}
void* operator new[] (std::size_t size)
{
    return Allocate (size);
}
// Same allocator as the throwing form; a refusal or malloc failure becomes null instead of
// bad_alloc.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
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
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}
void* operator new (std::size_t size, std::align_val_t alignment)
{
    return AllocateAligned (size, alignment);
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return AllocateAligned (size, alignment);
}
void operator delete (void* p) noexcept
{
    Deallocate (p);
}
void operator delete[] (void* p) noexcept
{
    Deallocate (p);
}
// The size and alignment arguments are not needed: memory from both malloc and posix_memalign is
// released with free.
void operator delete (void* p, std::size_t) noexcept
{
    Deallocate (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    Deallocate (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    Deallocate (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    Deallocate (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    Deallocate (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    Deallocate (p);
}

// Under the sanitizers their runtime owns malloc and the mutexes: only operator new and delete are
// watched.
#if VESSAS_SANITIZED

bool vessas::testing::RealtimeGuardWatchesMallocAndLocks() noexcept
{
    // False here, so tests can skip their expectations about malloc and locks.
    return false;
}

#else

// The C allocator and mutexes, interposed from the executable. glibc exports its own
// implementations under __libc_* / __pthread_* names, so the real work needs no dlsym (which
// could itself allocate).
extern "C"
{
    // glibc's own allocator entry points, reached without going back through the functions below,
    // so forwarding cannot recurse.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
    // glibc keeps these only as versioned compatibility symbols; bind to that version explicitly.
    int RealMutexLock (pthread_mutex_t*);
    int RealMutexTryLock (pthread_mutex_t*);
    __asm__(".symver RealMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
    __asm__(".symver RealMutexTryLock, __pthread_mutex_trylock@GLIBC_2.2.5");

    // Counts, then refuses with null as a C allocator reports failure, then forwards.
    void* malloc (std::size_t size)
    {
        NoteAllocation();
        if (Refuse (size))
            return nullptr;
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        NoteAllocation();
        // Refused by the total number of bytes asked for.
        if (Refuse (count * size))
            return nullptr;
        return __libc_calloc (count, size);
    }

    // Counted as an allocation even when it shrinks the block; a refusal returns null without
    // calling glibc, so p stays valid.
    void* realloc (void* p, std::size_t size)
    {
        NoteAllocation();
        if (Refuse (size))
            return nullptr;
        return __libc_realloc (p, size);
    }

    void free (void* p)
    {
        if (p != nullptr)
            NoteDeallocation();

        __libc_free (p);
    }

    // Both aligned_alloc and memalign are served by glibc's memalign.
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        NoteAllocation();
        if (Refuse (size))
            return nullptr;
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        NoteAllocation();
        if (Refuse (size))
            return nullptr;
        return __libc_memalign (alignment, size);
    }

    // On success stores the pointer in out; on refusal or failure leaves out untouched.
    int posix_memalign (void** out, std::size_t alignment, std::size_t size)
    {
        NoteAllocation();
        if (Refuse (size))
            return 12; // ENOMEM
        void* p = __libc_memalign (alignment, size);

        if (p == nullptr)
            return 12; // ENOMEM

        *out = p;
        return 0;
    }

    // Counts every attempt on this thread, trylock included, whether it takes the lock or not,
    // then calls glibc's versioned implementation bound above.
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (active)
            ++counted.locks;

        return RealMutexLock (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        if (active)
            ++counted.locks;

        return RealMutexTryLock (mutex);
    }
}

bool vessas::testing::RealtimeGuardWatchesMallocAndLocks() noexcept
{
    return true;
}

#endif
