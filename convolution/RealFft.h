#pragma once

namespace vessas
{

/** Real-input FFT of a power-of-two size for the zero-latency head, backed by FFTW.

    Forward works in place: the first `size` floats of a buffer of at least size + 2 floats are the
    input, and on return the buffer holds size / 2 + 1 interleaved complex bins. Inverse reads such
    bins (and destroys them) and writes `size` real samples, unscaled: the caller folds 1 / size
    into its spectra. Both buffers must be 64-byte aligned.

    Plans are made once per size and process, under one lock and with FFTW's planner made
    thread-safe, so no planner call ever runs concurrently with another, ours or the framework's.
    Constructing may allocate and lock; Forward and Inverse never allocate, lock or wait. */
class RealFft
{
public:
    explicit RealFft(int size);

    int GetSize() const noexcept { return size; }

    void Forward(float* inOut) const noexcept;
    void Inverse(float* spectrum, float* out) const noexcept;

private:
    int size;
    void* forwardPlan;
    void* inversePlan;
};

} // namespace vessas
