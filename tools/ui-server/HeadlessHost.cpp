/*
 * Drives an AudioProcessor like a real-time host. The constructor prepares the processor at the
 * fixed rate and block size and, when a room response is given, builds a TestRoom and waits for
 * it. Only then does it start the audio thread running Run. Each cycle of Run fills a block from
 * the looped input, mixes in the room's answer to the previous output, processes under the
 * processor's callback lock, feeds the output back to the room and sleeps until the next block is
 * due. The destructor stops and joins that thread before releasing the processor, so processBlock
 * never runs on a released processor.
 */
#include "HeadlessHost.h"

#include "ir/IrReader.h"

#include <chrono>
#include <stdexcept>

HeadlessHost::HeadlessHost (juce::AudioProcessor& processorToDrive, juce::AudioBuffer<float> inputToLoop,
                            juce::AudioBuffer<float> roomResponse)
    : processor (processorToDrive)
    , input (std::move (inputToLoop))
{
    // Sets the details the processor reports through getSampleRate and getBlockSize before
    // preparing it with the same values.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    if (roomResponse.getNumSamples() > 0)
    {
        room = std::make_unique<TestRoom> (
            std::move (roomResponse), sampleRate, blockSize,
            std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()));

        // The room must answer from the first block a page could start a capture in.
        for (int i = 0; i < 1000 && !room->IsReady(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // Started last, once the processor, input and room are ready, because Run touches all of them.
    audioThread = std::thread ([this] { Run(); });
}

HeadlessHost::~HeadlessHost()
{
    // Clearing the flag ends Run's loop after its current block, and join waits for that before
    // resources are released.
    running = false;
    audioThread.join();
    processor.releaseResources();
}

juce::AudioBuffer<float> HeadlessHost::ReadInput (const juce::File& file)
{
    juce::AudioFormatManager formats;
    IrReader::RegisterFormats (formats);
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    // Ten minutes is plenty for a loop and keeps a damaged header from asking for gigabytes.
    constexpr juce::int64 maximumFrames = juce::int64 { 10 } * 60 * 192000;

    // `!(rate > 0.0)` rejects NaN as well as zero and negative rates.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > maximumFrames
        || reader->numChannels == 0 || reader->numChannels > 16 || !(reader->sampleRate > 0.0))
        throw std::runtime_error ("cannot read " + file.getFullPathName().toStdString() + " as a recording");

    const auto channels = static_cast<int> (reader->numChannels);
    const auto frames = static_cast<int> (reader->lengthInSamples);
    juce::AudioBuffer<float> original (channels, frames);
    reader->read (&original, 0, frames, 0, true, true);

    if (juce::approximatelyEqual (reader->sampleRate, sampleRate))
        return original;

    // For a 44.1 kHz file the ratio is 0.91875, so 441000 frames become 480000.
    const double ratio = reader->sampleRate / sampleRate;
    const auto resampledFrames = static_cast<int> (static_cast<double> (frames) / ratio);
    // At least one frame, so a very short file still yields a non-empty buffer.
    juce::AudioBuffer<float> resampled (channels, std::max (1, resampledFrames));

    for (int channel = 0; channel < channels; ++channel)
    {
        // A fresh interpolator for each channel, so one channel's history does not leak into the
        // next.
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, original.getReadPointer (channel), resampled.getWritePointer (channel),
                              resampled.getNumSamples(), frames, 0);
    }

    return resampled;
}

void HeadlessHost::Run()
{
    const auto channels =
        std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;
    // One block's duration, 512 / 48000 ≈ 10.67 ms.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
        std::chrono::duration<double> (blockSize / sampleRate));
    auto due = std::chrono::steady_clock::now();

    while (running)
    {
        FillInput (block);

        // The room adds what it heard from the previous block's output, which gives the one-block
        // loop delay.
        if (room != nullptr)
            room->AddTo (block, processor.getTotalNumInputChannels());

        {
            // Holding the callback lock keeps processBlock apart from code on other threads that
            // takes the same lock.
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (block, midi);
        }

        // After processing, `block` holds the output, and that is what the room hears.
        if (room != nullptr)
            room->Feed (block);

        // Advancing by a fixed period, rather than from "now", keeps the average rate exact
        // despite jitter in the sleeps.
        due += period;

        // After a stall (a debugger, a suspended machine) start afresh instead of catching up.
        if (std::chrono::steady_clock::now() > due + 10 * period)
            due = std::chrono::steady_clock::now();

        std::this_thread::sleep_until (due);
    }
}

void HeadlessHost::FillInput (juce::AudioBuffer<float>& block)
{
    // Cleared first, so output-only channels and an empty input give silence.
    block.clear();

    if (input.getNumSamples() == 0)
        return;

    const auto inputs = processor.getTotalNumInputChannels();

    for (int done = 0; done < block.getNumSamples();)
    {
        // Copies up to the loop's end and then wraps. With 1000 input frames, position 800 and a
        // 512-frame block, it copies 200 frames, then 312 from the start, leaving the position at
        // 312.
        const int count = std::min (block.getNumSamples() - done, input.getNumSamples() - inputPosition);

        for (int channel = 0; channel < inputs; ++channel)
            block.copyFrom (channel, done, input, channel % input.getNumChannels(), inputPosition, count);

        done += count;
        inputPosition = (inputPosition + count) % input.getNumSamples();
    }
}
