#pragma once

namespace vessas
{

/** Complex single-precision radix-2 FFT, in place, split into separately callable stages so that
    one large transform can be spread over many audio callbacks.

    Data is `size` interleaved (real, imaginary) pairs, size a power of two up to MaxSize.
    - Forward: decimation in frequency. Stage 0 works on one group of the whole size, stage s on
      2^s groups of size >> s. Natural-order input, bit-reversed output, no scaling.
    - Inverse: decimation in time, the stages in reverse order. Bit-reversed input, natural-order
      output; every butterfly halves, so a complete inverse is scaled by 1 / size.
    Running the first v forward stages over the whole array and then the complete transform of size
    size >> v on each of the 2^v groups equals the full forward transform (and the inverse in the
    reverse order); spectra therefore stay in bit-reversed order everywhere.

    Twiddles come from a table built on first use. Call Prepare() from a constructor (off the
    audio thread) before any stage runs on the audio thread; after that nothing here allocates,
    locks or waits. */
class RadixTwoFft
{
public:
    static constexpr int MaxOrder = 18;
    static constexpr int MaxSize = 1 << MaxOrder;

    /** Builds the twiddle table if it does not exist yet. Thread-safe; may allocate. */
    static void Prepare();

    /** Forward butterflies at offsets [lBegin, lEnd) of every group of `stage` (each group of size
        M = size >> stage has M / 2 butterflies). */
    static void ForwardStage (float* data, int size, int stage, int lBegin, int lEnd) noexcept;
    /** Inverse butterflies at offsets [lBegin, lEnd) of every group of `stage`. */
    static void InverseStage (float* data, int size, int stage, int lBegin, int lEnd) noexcept;

    /** The complete transforms (all stages). */
    static void Forward (float* data, int size) noexcept;
    static void Inverse (float* data, int size) noexcept;
};

} // namespace vessas
