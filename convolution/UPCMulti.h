#pragma once

#include "convolution/ComplexBuffer.h"
#include "convolution/FrequencyDelayLine.h"
#include "foundation/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace vessas
{

/** The zero-latency head of a partitioned convolution: uniformly partitioned overlap-save with
    block size N and 2N-point real transforms, for C channels at once.

    Every call convolves the partly filled current N-block, so output sample t already contains IR
    tap 0 applied to input sample t. The products of the older input spectra with partitions
    1 ... n - 1 are summed once per N-block; each call then costs one forward and one inverse
    transform per channel plus one spectrum product.

    Built complete by its constructor (all allocation, FFT planning and IR transforms happen there).
    Process and Reset never allocate, lock or wait. One thread at a time. */
class UPCMulti
{
public:
    /** ir: C channels, h >= 1 samples; n: the block size, a power of two. inputSources, when given,
        names for each channel the lowest channel that reads the same input: such channels share
        one input window, one forward transform per call and one delay line. */
    UPCMulti (int n, juce::dsp::AudioBlock<const float> ir, const std::vector<int>& inputSources = {});

    /** In place, any number of samples, exactly C channels. */
    void Process (juce::dsp::AudioBlock<float> block) noexcept;
    void Reset() noexcept;

    int GetNumPartitions() const noexcept { return numPartitions; }
    std::size_t GetBytes() const noexcept;

private:
    const int n;
    const int fftSize;
    const int bins;
    const int numChannels;
    const int numPartitions;
    std::vector<int> inputIndex; // for each channel, its input's channel in the window and delay line
    std::vector<bool> ownsInput; // the channel that transforms that input
    RealFft fft;
    std::vector<ComplexBuffer> partitions;
    FrequencyDelayLine fdl;
    ComplexBuffer accumulator;
    ComplexBuffer outputSpectrum;
    ComplexBuffer window;                   // one ring of fftSize real samples per distinct input
    ComplexBuffer result;                   // C channels of fftSize real samples from the inverse transform
    std::vector<const float*> slotPointers; // per-block views for the product sum, sized once
    std::vector<const float*> partitionPointers;
    int windowStart = 0;
    int fill = 0;
};

} // namespace vessas
