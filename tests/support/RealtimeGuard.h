#pragma once

/** Proves that code meant for the audio thread neither allocates nor takes a mutex.

    While a guard lives, every heap allocation (through operator new) and every pthread mutex lock
    made by code of this program on the guard's thread is counted; other threads are not affected.

        RealtimeGuard guard;
        controller.parameterValueChanged (7, 0.5f);
        EXPECT_EQ (guard.Allocations(), 0);
        EXPECT_EQ (guard.Locks(), 0); */
class RealtimeGuard
{
public:
    RealtimeGuard();
    ~RealtimeGuard();

    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;

    int Allocations() const;
    int Locks() const;
};
