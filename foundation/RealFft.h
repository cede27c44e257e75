#pragma once

#include <memory>

namespace vessas
{

/** How a transform's plan is chosen. FFTW's measuring planner times candidates, which takes up to
    seconds for large sizes: worth it for a convolver that runs for hours, not for a transform that
    an offline job runs a few hundred times and a one-shot command-line run plans afresh. */
enum class FftPlanning
{
    measured,
    estimated,
};

/** Real-input FFT of a power-of-two size for the zero-latency head, backed by FFTW.

    Forward works in place for the caller: the first `size` floats of a buffer of at least size + 2
    floats are the input, and on return the buffer holds size / 2 + 1 interleaved complex bins.
    Inside, the input is first copied to a scratch buffer of this object's and transformed out of
    place, because FFTW's in-place real transforms of 512 points and more are buffered plans,
    which allocate on every execution. Inverse reads such
    bins (and destroys them) and writes `size` real samples, unscaled: the caller folds 1 / size
    into its spectra. Both buffers must be 64-byte aligned.

    Plans are made once per size, planning and process, under one lock and with FFTW's planner made
    thread-safe, so no planner call ever runs concurrently with another, ours or the framework's.
    Constructing may allocate and lock; Forward and Inverse never allocate, lock or wait. One object
    is used by one thread at a time (Forward writes its scratch). */
class RealFft
{
public:
    explicit RealFft (int size, FftPlanning planning = FftPlanning::measured);

    int GetSize() const noexcept { return size; }

    void Forward (float* inOut) const noexcept;
    void Inverse (float* spectrum, float* out) const noexcept;

private:
    struct FreeScratch
    {
        void operator() (float* scratch) const noexcept;
    };

    int size;
    void* forwardPlan;
    void* inversePlan;
    std::unique_ptr<float, FreeScratch> scratch;
};

} // namespace vessas
