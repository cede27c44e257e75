/*
 * Runs a full room capture through a simulated host whose output comes back to its input after a
 * fixed delay, through a small stereo room and with a little noise, at block sizes from 32 to
 * 1024. For each size the captured IR is saved as a vessa, and the written file is read back and
 * compared with the room as the same sweep would measure it, which must agree within -60 dB. The
 * reported delay must match the loop's delay within a sample. The error and the delay are also
 * printed for each block size.
 */
#include "capture/CaptureTestSupport.h"
#include "ir/IrReader.h"
#include "ir/IrTestSupport.h"
#include "library/CapturedVessaWriter.h"
#include "library/LibraryTestSupport.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>

using namespace CaptureTestSupport;

namespace
{
constexpr double sampleRate = 48000.0;
/** Longer than any block, as a host's output can reach its input no sooner than a block later. */
constexpr int loopDelay = 1061;

/** A host whose output reaches its input through a room and a fixed delay, with a little noise:
    what a loudspeaker and a microphone on one sound card make of it. */
struct LoopHost
{
    // A preferences file listing userPath is written before the processor is built, so the
    // processor starts with that folder as a user path; it is then prepared at 48 kHz with the
    // given block size.
    LoopHost (int blockSizeToUse, const Channels& roomToUse)
        : blockSize (blockSizeToUse)
        , room (roomToUse)
    {
        LibraryTestSupport::WriteText (
            vessasFolder.Get().getChildFile ("preferences.json"),
            nlohmann::json { { "userPaths", { userPath.Get().getFullPathName().toStdString() } } }.dump());
        processor = std::make_unique<AudioPluginAudioProcessor> (vessasFolder.Get());
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        // Input gain at -100 dB is exactly zero gain, as DecibelsToGain gives it, so the plug-in's
        // own processing of its input adds nothing to the output.
        auto& parameters = processor->GetCore().parameters;
        // The recording is taken before the Input gain, and the sweep after Output and Dry/Wet:
        // none of them may change what is measured.
        *parameters.inputGain = -100.0f;
        *parameters.outputGain = -30.0f;
        *parameters.dryWetMix = 70.0f;
    }

    /** Runs `samples` through the loop. */
    void Run (int samples)
    {
        // Every channel of the room is taken to have the left channel's length.
        const auto roomLength = room.front().size();
        juce::MidiBuffer midi;

        // Only whole blocks are run, so a count that is not a multiple of blockSize is rounded up.
        for (int done = 0; done < samples; done += blockSize)
        {
            // needed covers both the block read at now and the room response written up to now +
            // loopDelay + blockSize + roomLength - 2; the extra 65536 samples mean most blocks
            // need no resize.
            const auto needed = static_cast<size_t> (now + blockSize) + loopDelay + roomLength;
            for (auto& channel : arriving)
                if (channel.size() < needed)
                    channel.resize (needed + 65536, 0.0f);

            juce::AudioBuffer<float> block (2, blockSize);
            // The plug-in's input is what arrived earlier, plus fresh noise on each channel.
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (channel, i,
                                     arriving[static_cast<size_t> (channel)][static_cast<size_t> (now + i)]
                                         + noise (random));

            processor->processBlock (block, midi);

            // What the loudspeakers play now arrives loopDelay later, through the room.
            for (size_t channel = 0; channel < 2; ++channel)
            {
                // loopDelay is larger than every block size, so these writes never touch samples
                // of the block that was just read.
                auto* destination = arriving[channel].data() + now + loopDelay;
                const auto& response = room[channel];
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto played = block.getSample (static_cast<int> (channel), i);
                    // A silent sample adds nothing, so its convolution with the room is skipped.
                    if (played == 0.0f)
                        continue;
                    for (size_t k = 0; k < roomLength; ++k)
                        destination[static_cast<size_t> (i) + k] += played * response[k];
                }
            }

            // now counts samples since the first block; arriving is indexed by it and never
            // trimmed.
            now += blockSize;
        }
    }

    int blockSize;
    const Channels& room;
    LibraryTestSupport::TemporaryFolder vessasFolder, userPath;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    // One growing history per channel of what reaches the input.
    Channels arriving { 2 };
    long now = 0;
    // A fixed seed, so the noise is the same on every run.
    std::mt19937 random { 5 };
    std::normal_distribution<float> noise { 0.0f, 1.0e-4f }; // -80 dBFS
};
} // namespace

TEST (RoomCaptureLoop, TheSavedVessaHoldsTheRoomAndTheDelayIsTheLoopsAtEveryBlockSize)
{
    const auto room = SmallRoom (sampleRate, 0.05);
    CaptureSettings settings;
    settings.sweepSeconds = 2.0;
    settings.tailSeconds = 0.5;
    settings.levelDbfs = -6.0;
    const vessas::ExponentialSweep sweep (
        { settings.startHz, settings.endHz, settings.sweepSeconds, sampleRate, settings.levelDbfs });
    // reference is the room as this sweep, with its start and end frequencies, can measure it; the
    // saved IR is compared with this rather than with the raw room.
    const auto reference = BandLimited (room, sweep);
    const size_t directSound = 0; // SmallRoom's left channel

    for (const int blockSize : { 32, 64, 128, 256, 512, 1024 })
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
        LoopHost host (blockSize, room);
        auto& core = host.processor->GetCore();
        // An empty string from Start means that the capture began.
        ASSERT_EQ (core.captureController.Start (settings), "");

        // Covers the fade, the sweep and its tail, plus two blocks of slack: with a 2 s sweep and
        // a 0.5 s tail that is 2.5 s plus the fade, at 48000 samples a second.
        host.Run (
            static_cast<int> ((CaptureProcessor::fadeSeconds + settings.sweepSeconds + settings.tailSeconds)
                              * sampleRate)
            + 2 * blockSize);
        // Once the audio has run, the message loop is pumped until the controller reaches ready;
        // if it does not, the controller's error is printed.
        ASSERT_TRUE (IrTestSupport::PumpUntil (
            [&] { return core.captureController.GetPhase() == CaptureController::Phase::ready; }, 30000))
            << core.captureController.GetError();
        const auto result = core.captureController.GetResult();

        // The result is saved through the same writer a user's save would use, into the user path
        // listed in the preferences.
        UserVessasController userVessas (core.preferencesController,
                                         std::make_unique<LibraryTestSupport::FakeChooser>());
        const auto saved = CapturedVessaWriter::Save (
            userVessas, { std::filesystem::u8path (host.userPath.Get().getFullPathName().toStdString()),
                          "Loop", "", result->ir, result->sampleRate, ChannelFormat::stereo,
                          core.loadController.GetValidTargetFormats() });
        ASSERT_EQ (saved.error, "");
        const auto file = saved.vessaFolder.getChildFile ("impulse_responses/Loop/centre.wav");
        const auto read = IrReader::ReadIrFile (file);
        // The IR must be written as 32-bit.
        ASSERT_EQ (read.bitDepth, 32.0);
        Channels savedIr;
        for (int channel = 0; channel < read.buffer.getNumChannels(); ++channel)
            savedIr.emplace_back (read.buffer.getReadPointer (channel),
                                  read.buffer.getReadPointer (channel) + read.buffer.getNumSamples());

        const auto match = Compare (savedIr, reference);
        // The reported delay, less the index of the room's direct sound (0), must equal the loop's
        // 1061 samples whatever the block size.
        const auto delay = result->delaySeconds * sampleRate - static_cast<double> (directSound);
        std::cout << "[ figures  ] loop at blocks of " << blockSize << ": error " << match.errorDb
                  << " dB, delay " << delay << " samples for a loop of " << loopDelay << "\n";
        EXPECT_LT (match.errorDb, -60.0);
        EXPECT_NEAR (delay, loopDelay, 1.0);
    }
}
