/*
 * Helpers shared by the host tests. DemoVessa copies the demo vessa into a temporary library
 * folder and selects its first IR. ChunkNaming loads that selection in an in-process processor and
 * saves its chunk. RestoreAndListen gives a chunk to a hosted instance, waits until its state
 * names the IR and a tail is heard, then records an impulse response. ImpulseResponseOf,
 * TailEnergy and LargestDifference measure audio and NoiseBlock supplies input. Loads and state
 * changes finish while the message loop runs, so the waiting helpers pump it under a deadline.
 */
#include "HostListening.h"

#include "plugin/AudioPluginAudioProcessor.h"

#include <gtest/gtest.h>

namespace HostListening
{
DemoVessa::DemoVessa()
{
    const auto demo = juce::File (VESSAS_DEMO_VESSA);
    const auto vessaFolder = library.getFile().getChildFile ("Demo Hall");
    // EXPECT_TRUE records a failure but goes on, so a failed copy shows up later, at the metadata
    // read or at irs.at (0), which throws when the list is empty.
    EXPECT_TRUE (vessaFolder.createDirectory());
    EXPECT_TRUE (demo.copyDirectoryTo (vessaFolder));

    selection.vessa = ReadVessaMetadata (vessaFolder.getChildFile ("Demo Hall.json"));
    // Points the selection at the copy, not the bundled source; u8path reads the UTF-8 that
    // toStdString produces, so non-ASCII folder names survive.
    selection.vessa.pathAttribute = std::filesystem::u8path (vessaFolder.getFullPathName().toStdString());
    selection.ir = selection.vessa.irs.at (0);
    selection.targetFormat = TargetFormat::stereo;
}

DemoVessa::~DemoVessa()
{
    // Removes the library folder and the copied vessa with it.
    library.getFile().deleteRecursively();
}

juce::MemoryBlock ChunkNaming (const IrSelection& selection,
                               const std::vector<std::pair<juce::String, float>>& values)
{
    // The TemporaryFile only names a path; createDirectory makes it a settings folder, so the
    // processor's preferences stay out of the user's own.
    const juce::TemporaryFile settings;
    settings.getFile().createDirectory();
    juce::MemoryBlock chunk;
    {
        // The inner scope destroys the processor before its settings folder is deleted below.
        AudioPluginAudioProcessor chooser (settings.getFile());

        // Each id is matched against every parameter; an id that matches none is skipped silently.
        for (const auto& [id, value] : values)
            for (auto* parameter : chooser.GetCore().parameters.All())
                if (parameter->paramID == id)
                    *parameter = value;

        bool loaded = false, done = false;
        // The callback sets both flags; done ends the wait whether or not the load succeeded.
        chooser.GetCore().loadController.Load (selection,
                                               [&] (bool result) { loaded = result, done = true; });
        // If the callback has not come within 10 s, loaded stays false and an empty chunk is
        // returned.
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (!done && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        // Callers test for success with getSize() > 0.
        if (loaded)
            chooser.getStateInformation (chunk);
    }
    settings.getFile().deleteRecursively();
    return chunk;
}

juce::AudioBuffer<float> ImpulseResponseOf (juce::AudioPluginInstance& instance, double seconds)
{
    constexpr int blockSize = 512;
    // Rounds up to whole blocks: 0.3 s gives 13230 / 512 = 25.8, truncated to 25, plus 1 = 26
    // blocks (13312 samples); 3.0 s gives 259 blocks.
    const int blocks = static_cast<int> (seconds * 44100.0 / blockSize) + 1;
    juce::AudioBuffer<float> output (2, blocks * blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < blocks; ++block)
    {
        // A fresh cleared buffer per block means the instance hears only the one 0.5 sample at the
        // start of block 0 and silence after it.
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        if (block == 0)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample (channel, 0, 0.5f);

        instance.processBlock (buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, block * blockSize, buffer, channel, 0, blockSize);

        // One millisecond of message loop per block lets asynchronous work in the instance
        // progress while it plays.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    return output;
}

double TailEnergy (const juce::AudioBuffer<float>& response)
{
    double energy = 0.0;
    for (int channel = 0; channel < response.getNumChannels(); ++channel)
        for (int i = 2205; i < response.getNumSamples(); ++i)
            energy += static_cast<double> (response.getSample (channel, i)) * response.getSample (channel, i);
    return energy;
}

std::optional<juce::AudioBuffer<float>>
RestoreAndListen (juce::AudioPluginInstance& instance, const juce::MemoryBlock& hostChunk,
                  const std::function<bool (juce::AudioPluginInstance&)>& namesAnIr)
{
    instance.prepareToPlay (44100.0, 512);
    instance.setStateInformation (hostChunk.getData(), static_cast<int> (hostChunk.getSize()));

    // One 20 s deadline covers both waits below.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (!namesAnIr (instance))
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            ADD_FAILURE() << "the restored state never named the IR";
            return std::nullopt;
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    // Probes 0.3 s at a time until some energy lies past 50 ms. A timeout here returns nullopt
    // without a failure of its own, leaving the report to the caller's assertion.
    while (TailEnergy (ImpulseResponseOf (instance, 0.3)) < 1.0e-6)
        if (juce::Time::getMillisecondCounter() > deadline)
            return std::nullopt;

    // Let any crossfade finish and the previous tails die away before listening.
    ImpulseResponseOf (instance, 3.0);
    return ImpulseResponseOf (instance, 3.0);
}

juce::AudioBuffer<float> NoiseBlock (juce::Random& random)
{
    juce::AudioBuffer<float> buffer (2, 512);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (channel, i, random.nextFloat() - 0.5f);
    return buffer;
}

float LargestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    // Comparing over the overlap lets a long recording be checked against a shorter IR; an empty
    // buffer gives 0.
    const int channels = std::min (a.getNumChannels(), b.getNumChannels());
    const int samples = std::min (a.getNumSamples(), b.getNumSamples());

    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < samples; ++i)
            largest = std::max (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

    return largest;
}

bool ChunkNamesAnIr (const juce::MemoryBlock& chunk)
{
    // Returns nullptr for data not written by copyXmlToBinary, so truncated or foreign chunks give
    // false.
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (chunk.getData(), static_cast<int> (chunk.getSize()));
    // A missing attribute reads as an empty string and so also gives false.
    return xml != nullptr && xml->getStringAttribute ("selection").contains ("irSelection");
}
} // namespace HostListening
