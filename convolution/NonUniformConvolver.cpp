/*
 * Splits the IR into a head, convolved by UPCMulti at block size n, and tail segments with larger
 * partitions whose output reaches the block through a delay ring. Process collects input into
 * accumulation until an n-sample block is complete, then feeds that block to every segment and
 * adds each result into delayLine at its offset. Each chunk then runs through the head in place
 * and picks up the part of the ring that is due. pos and base carry the position inside the block
 * and the ring's origin across calls.
 */
#include "convolution/NonUniformConvolver.h"

#include <algorithm>

namespace vessas
{

NonUniformConvolver::NonUniformConvolver (int blockSize, juce::dsp::AudioBlock<const float> ir,
                                          const std::vector<int>& inputSources)
    : n (blockSize)
    , numChannels (static_cast<int> (ir.getNumChannels()))
    , scheme (SchemeTable::Choose (blockSize, static_cast<int> (ir.getNumSamples())))
{
    const int length = static_cast<int> (ir.getNumSamples());
    // The head takes the first scheme entry's count of n-sample partitions, or the whole IR if
    // that is shorter.
    const int headLength = std::min (length, scheme.front().second * n);
    head = std::make_unique<UPCMulti> (n, ir.getSubBlock (0, static_cast<size_t> (headLength)), inputSources);

    long long start = headLength;

    for (std::size_t i = 1; i < scheme.size(); ++i)
    {
        // A fitted scheme may reach past the IR by less than one of its last partitions; a segment
        // that would hold no samples at all is simply not built.
        if (start >= length)
            break;

        const int k = scheme[i].first;
        // Each later entry uses k-fold partitions and covers k times its count times n samples,
        // computed in long long so the product cannot overflow int.
        const long long span = static_cast<long long> (k) * scheme[i].second * n;
        const auto taken = static_cast<size_t> (std::min<long long> (length - start, span));
        segments.push_back (std::make_shared<TimeDistributedUPCMulti> (
            n, numChannels, k, ir.getSubBlock (static_cast<size_t> (start), taken), inputSources));
        // The segment delays by 2kN; starting at IR position S it is due S samples after its input.
        const auto offset = static_cast<int> (start + n - 2LL * k * n);
        // Example: start = 4096, n = 256, k = 4 gives 4096 + 256 - 2048 = 2304.
        jassert (offset >= n);
        offsets.push_back (offset);
        start += span;
    }

    if (!segments.empty())
    {
        // The ring only needs to reach the farthest offset. These buffers are sized only when a
        // tail exists.
        delayLength = *std::max_element (offsets.begin(), offsets.end());
        accumulation.setSize (numChannels, n);
        work.setSize (numChannels, n);
        delayLine.setSize (numChannels, delayLength);
        accumulation.clear();
        work.clear();
        delayLine.clear();
    }
}

void NonUniformConvolver::Process (juce::dsp::AudioBlock<float> block) noexcept
{
    const int total = static_cast<int> (block.getNumSamples());
    // Only meaningful when segments exist; every modulo by it sits behind a segments check.
    const auto length = static_cast<unsigned int> (delayLength);
    int done = 0;

    while (done < total)
    {
        // Chunks stop at block boundaries: with n = 256, pos = 200 and 100 samples left, the first
        // chunk is 56.
        const int len = std::min (n - pos, total - done);
        bool completed = false;

        if (!segments.empty())
        {
            // The dry input is captured here, before head->Process is given the same samples.
            for (int ch = 0; ch < numChannels; ++ch)
                accumulation.copyFrom (ch, pos, block.getChannelPointer (static_cast<size_t> (ch)) + done,
                                       len);

            if ((pos + len) % n == 0)
            {
                completed = true;

                for (std::size_t s = 0; s < segments.size(); ++s)
                {
                    // work is refilled for every segment because each segment's Process leaves its
                    // result in work.
                    for (int ch = 0; ch < numChannels; ++ch)
                        work.copyFrom (ch, 0, accumulation, ch, 0, n);

                    segments[s]->Process (juce::dsp::AudioBlock<float> (work));

                    const unsigned int at = (base + static_cast<unsigned int> (offsets[s])) % length;
                    // A write that crosses the ring's end is split into two runs.
                    const int firstRun = std::min (n, static_cast<int> (length - at));

                    for (int ch = 0; ch < numChannels; ++ch)
                    {
                        delayLine.addFrom (ch, static_cast<int> (at), work, ch, 0, firstRun);

                        if (firstRun < n)
                            delayLine.addFrom (ch, 0, work, ch, firstRun, n - firstRun);
                    }
                }

                base = (base + static_cast<unsigned int> (n)) % length;
            }
        }

        head->Process (block.getSubBlock (static_cast<size_t> (done), static_cast<size_t> (len)));

        if (!segments.empty())
        {
            // Both cases read at base + n + pos, with base as it stood when this block began; a
            // completed block has already advanced base by n.
            const unsigned int read =
                (base + static_cast<unsigned int> (pos) + (completed ? 0u : static_cast<unsigned int> (n)))
                % length;
            const int firstRun = std::min (len, static_cast<int> (length - read));

            for (int ch = 0; ch < numChannels; ++ch)
            {
                float* out = block.getChannelPointer (static_cast<size_t> (ch)) + done;
                float* ring = delayLine.getWritePointer (ch);
                juce::FloatVectorOperations::add (out, ring + read, firstRun);
                // Each ring sample is cleared after it is read, so it is zero again before a later
                // segment result is added to it.
                juce::FloatVectorOperations::clear (ring + read, firstRun);

                if (firstRun < len)
                {
                    juce::FloatVectorOperations::add (out + firstRun, ring, len - firstRun);
                    juce::FloatVectorOperations::clear (ring, len - firstRun);
                }
            }
        }

        pos = (pos + len) % n;
        done += len;
    }
}

void NonUniformConvolver::Reset() noexcept
{
    pos = 0;
    head->Reset();

    for (auto& segment : segments)
        segment->Reset();

    accumulation.clear();
    work.clear();
    delayLine.clear();
}

std::size_t NonUniformConvolver::GetBytes() const noexcept
{
    std::size_t bytes = head->GetBytes();

    for (const auto& segment : segments)
        bytes += segment->GetBytes();

    const auto floats =
        static_cast<std::size_t> (numChannels) * static_cast<std::size_t> (2 * n + delayLength);
    return bytes + floats * sizeof (float);
}

} // namespace vessas
