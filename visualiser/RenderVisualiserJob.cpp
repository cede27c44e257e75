#include "visualiser/RenderVisualiserJob.h"

#include "foundation/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace
{
std::uint8_t Quantise (float magnitude) noexcept
{
    const float scaled = magnitude * 255.0f;

    if (scaled >= 255.0f)
        return 255;

    // Also catches not-a-number, which no comparison passes.
    if (!(scaled > 0.0f))
        return 0;

    return static_cast<std::uint8_t> (scaled);
}

struct FreeDeleter
{
    void operator() (float* pointer) const noexcept { std::free (pointer); }
};

/** FFTW wants its buffers 64-byte aligned. */
std::unique_ptr<float[], FreeDeleter> AlignedFloats (size_t count)
{
    const auto bytes = (count * sizeof (float) + 63) / 64 * 64;
    auto* pointer = static_cast<float*> (std::aligned_alloc (64, bytes));

    if (pointer == nullptr)
        throw std::bad_alloc();

    return std::unique_ptr<float[], FreeDeleter> (pointer);
}
} // namespace

RenderVisualiserJob::RenderVisualiserJob (Box<juce::AudioBuffer<float>> irToAnalyse,
                                          std::int32_t baseLengthToUse, double sampleRateToUse,
                                          Completion completionToCall)
    : juce::ThreadPoolJob ("RenderVisualiserJob")
    , ir (std::move (irToAnalyse))
    , baseLength (baseLengthToUse)
    , sampleRate (sampleRateToUse)
    , completion (std::move (completionToCall))
{
}

juce::ThreadPoolJob::JobStatus RenderVisualiserJob::runJob()
{
    if (ir == nullptr)
        return jobHasFinished;

    // A failure (an allocation for an outsized IR, say) leaves the last picture in place; nothing
    // may escape into the pool, which would swallow it silently.
    try
    {
        auto spectrogram = Compute (*ir, baseLength, sampleRate, [this] { return shouldExit(); });

        if (spectrogram != nullptr && !shouldExit())
            completion (std::move (spectrogram));
    }
    catch (...)
    {
    }

    return jobHasFinished;
}

int RenderVisualiserJob::Hop (std::int32_t baseLength, double sampleRate)
{
    const float twiceBase = 2.0f * static_cast<float> (baseLength);
    const double hop = std::round ((static_cast<double> (twiceBase) + sampleRate * 0.5) / 1024.0);

    if (!(hop > 0.0))
        return 0;

    return hop < static_cast<double> (std::numeric_limits<int>::max()) ? static_cast<int> (hop)
                                                                       : std::numeric_limits<int>::max();
}

int RenderVisualiserJob::AnalysisSize (int hop)
{
    const auto multiple = static_cast<int> (std::round (static_cast<float> (hop) / 1024.0f));
    return juce::jmax (1024, juce::nextPowerOfTwo (2 * multiple));
}

int RenderVisualiserJob::FrameCount (int length, int hop)
{
    if (hop <= 0 || length <= 0)
        return 0;

    return static_cast<int> (std::ceil (static_cast<float> (length) / static_cast<float> (hop)));
}

Box<Spectrogram> RenderVisualiserJob::Compute (const juce::AudioBuffer<float>& ir, std::int32_t baseLength,
                                               double sampleRate, const std::function<bool()>& shouldStop)
{
    const int length = ir.getNumSamples();
    const int hop = Hop (baseLength, sampleRate);
    const int size = AnalysisSize (hop);
    const int frames = FrameCount (length, hop);
    const int bins = size / 2;

    Spectrogram spectrogram (frames, binsPerFrame);

    if (frames == 0)
        return MakeBox<Spectrogram> (std::move (spectrogram));

    std::vector<float> window (static_cast<size_t> (size));
    juce::dsp::WindowingFunction<float>::fillWindowingTables (
        window.data(), window.size(), juce::dsp::WindowingFunction<float>::hann, true);

    // Our FFT rather than the framework's: its plans are made under the lock that keeps every FFTW
    // planner in the process from running concurrently with another.
    const vessas::RealFft fft (size);
    const auto work = AlignedFloats (static_cast<size_t> (size + 2));
    std::vector<float> magnitudes (static_cast<size_t> (bins));
    std::vector<float> row (static_cast<size_t> (binsPerFrame));

    for (int frame = 0; frame < frames; ++frame)
    {
        if (shouldStop())
            return nullptr;

        std::fill_n (work.get(), size + 2, 0.0f);
        const auto start = static_cast<juce::int64> (frame) * hop;
        const auto count = static_cast<int> (juce::jmin (static_cast<juce::int64> (size), length - start));

        // The frame count is figured in single precision, so for a very long IR the last frame may
        // start past the end; it is then silent.
        if (count > 0)
            for (int channel = 0; channel < ir.getNumChannels(); ++channel)
                juce::FloatVectorOperations::add (
                    work.get(), ir.getReadPointer (channel, static_cast<int> (start)), count);

        juce::FloatVectorOperations::multiply (work.get(), window.data(), size);
        fft.Forward (work.get());

        // Bins 0 .. size / 2 - 1; the Nyquist bin is left out.
        for (size_t bin = 0; bin < magnitudes.size(); ++bin)
        {
            const float real = work[2 * bin];
            const float imaginary = work[2 * bin + 1];
            magnitudes[bin] = std::sqrt (real * real + imaginary * imaginary);
        }

        if (bins == binsPerFrame)
        {
            std::copy_n (magnitudes.begin(), binsPerFrame, row.begin());
        }
        else
        {
            // A longer analysis is read back at 512 evenly spaced points across the same range.
            const double step = static_cast<double> (bins) / binsPerFrame;

            for (int bin = 0; bin < binsPerFrame; ++bin)
            {
                const double source = bin * step;
                const auto below = static_cast<int> (source);
                const auto fraction = static_cast<float> (source - below);
                const float next = below + 1 < bins ? magnitudes[static_cast<size_t> (below + 1)] : 0.0f;
                row[static_cast<size_t> (bin)] =
                    magnitudes[static_cast<size_t> (below)] * (1.0f - fraction) + next * fraction;
            }
        }

        auto* bytes = spectrogram.getWritePointer (frame);
        for (int bin = 0; bin < binsPerFrame; ++bin)
            bytes[bin] = Quantise (row[static_cast<size_t> (bin)]);
    }

    return MakeBox<Spectrogram> (std::move (spectrogram));
}
