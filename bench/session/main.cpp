// A full session: 1, 4, 16 and 32 Vessas instances, each a whole plug-in with its own 3 s stereo IR,
// run in real time at 48 kHz with host blocks of 64 and 128 samples, on one thread (as a host's
// single audio thread runs its plug-ins one after another) and on two. The same for as many
// zita-convolver instances with the same IRs, fed the same way, in the same run.
//
// Prints, per cell: the process's CPU per instance (every thread: the audio threads, and the
// instances' own message, worker and convolver threads), less the same host run with no instance, how busy
// the busiest audio thread was, late calls (a period whose blocks were not all done by the next period's
// start), and the heap per instance, with and without its IR. Then the growth of the per-instance cost from 1
// instance up.
//
// Usage: bench_session [SECONDS_PER_CELL]   (default 5)

#include "plugin/AudioPluginAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <zita-convolver.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 48000.0;
constexpr double irSeconds = 3.0;
constexpr int channels = 2;

double ThreadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

double ProcessCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

/** Heap bytes in use. With one malloc arena (set in main) this covers every thread's allocations. */
double HeapBytes()
{
    const auto info = mallinfo2();
    return static_cast<double> (info.uordblks + info.hblkhd);
}

/** A decaying noise tail, like a room's response; each instance gets its own. */
juce::AudioBuffer<float> MakeIr (unsigned seed)
{
    const auto length = static_cast<int> (irSeconds * sampleRate);
    juce::AudioBuffer<float> buffer (channels, length);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            buffer.setSample (channel, i,
                              0.1f * noise (random)
                                  * static_cast<float> (std::exp (-6.9 * i / (irSeconds * sampleRate))));

    return buffer;
}

bool WriteWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        new juce::FileOutputStream (file), sampleRate, static_cast<unsigned int> (channels), 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

bool WaitFor (const std::function<bool()>& condition, int timeoutMilliseconds = 60000)
{
    const auto start = Clock::now();

    while (!condition())
    {
        if (Clock::now() - start > std::chrono::milliseconds (timeoutMilliseconds))
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    return true;
}

/** One plug-in in the session: processes one host block in place. */
struct Instance
{
    virtual ~Instance() = default;
    virtual void Process (juce::AudioBuffer<float>& block) = 0;
    /** Cycles the instance itself reports as late (zita-convolver's workers); 0 for Vessas. */
    virtual long LateCycles() const { return 0; }
};

struct VessasInstance final : Instance
{
    VessasInstance (const juce::File& vessasFolder, const juce::File* irFolder, int blockSize)
        : processor (vessasFolder)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        if (irFolder != nullptr)
        {
            auto& core = processor.GetCore();
            core.irController.LoadIr ({ *irFolder, ChannelFormat::stereo,
                                        PositionMap { std::string ("ir.wav"), std::nullopt, std::nullopt },
                                        TargetFormat::stereo });
        }
    }

    bool Loaded()
    {
        auto& core = processor.GetCore();
        return !core.irEngine.IsLoading() && !core.convolutionEngine.IsLoading();
    }

    void Process (juce::AudioBuffer<float>& block) override { processor.processBlock (block, midi); }

    AudioPluginAudioProcessor processor;
    juce::MidiBuffer midi;
};

struct ZitaInstance final : Instance
{
    ZitaInstance (const juce::AudioBuffer<float>& ir, int blockSize)
    {
        const auto length = static_cast<uint32_t> (ir.getNumSamples());
        convolver.set_options (Convproc::OPT_FFTW_MEASURE | Convproc::OPT_LATE_CONTIN);

        if (convolver.configure (channels, channels, length, static_cast<uint32_t> (blockSize),
                                 static_cast<uint32_t> (blockSize), Convproc::MAXPART, 0.5f)
            != 0)
            std::fprintf (stderr, "zita-convolver: configure failed\n");

        for (int ch = 0; ch < channels; ++ch)
            convolver.impdata_create (static_cast<uint32_t> (ch), static_cast<uint32_t> (ch), 1,
                                      const_cast<float*> (ir.getReadPointer (ch)), 0,
                                      static_cast<int32_t> (length));

        // Its workers are meant to run at real-time priority, below the caller's.
        if (convolver.start_process (60, SCHED_FIFO) != 0 && convolver.start_process (0, SCHED_OTHER) != 0)
            std::fprintf (stderr, "zita-convolver: start failed\n");
    }

    ~ZitaInstance() override
    {
        convolver.stop_process();
        while (!convolver.check_stop())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        convolver.cleanup();
    }

    void Process (juce::AudioBuffer<float>& block) override
    {
        const auto samples = static_cast<size_t> (block.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
            std::copy_n (block.getReadPointer (ch), samples, convolver.inpdata (static_cast<uint32_t> (ch)));

        if ((convolver.process (false) & Convproc::FL_LATE) != 0)
            ++late;

        for (int ch = 0; ch < channels; ++ch)
            std::copy_n (convolver.outdata (static_cast<uint32_t> (ch)), samples, block.getWritePointer (ch));
    }

    long LateCycles() const override { return late; }

    Convproc convolver;
    long late = 0;
};

/** Whether the audio threads got real-time priority, as a host's audio thread has. */
std::atomic<bool> realTimeRefused { false };

void TryRealTimePriority()
{
    sched_param parameter {};
    parameter.sched_priority = 70;
    if (pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameter) != 0)
        realTimeRefused = true;
}

struct RunResult
{
    double cpuPerInstance = 0.0; // % of a core
    double busiestThread = 0.0;  // % of the period
    long lateCalls = 0;
};

/** Runs `instances` in real time for `seconds`, split over `threads` audio threads, after a second
    of silence that lets every worker touch its memory, as a host plays silence before the music. */
RunResult Run (std::vector<std::unique_ptr<Instance>>& instances, int blockSize, int threads, double seconds,
               double baselineCpu = 0.0)
{
    const juce::AudioBuffer<float> music = [&]
    {
        juce::AudioBuffer<float> noise (channels, static_cast<int> (sampleRate));
        std::mt19937 random (3);
        std::normal_distribution<float> normal (0.0f, 0.2f);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (ch, i, normal (random));
        return noise;
    }();

    const auto period = std::chrono::duration<double> (blockSize / sampleRate);
    const auto warmUpCalls = static_cast<long> (sampleRate / blockSize);
    const auto calls = static_cast<long> (seconds * sampleRate / blockSize);
    std::vector<long> late (static_cast<size_t> (threads), 0);
    std::vector<double> busy (static_cast<size_t> (threads), 0.0);
    const auto start = Clock::now() + std::chrono::milliseconds (200);
    double cpuAtMusic = 0.0;
    std::atomic<bool> cpuTaken { false };

    const auto audioThread = [&] (int index)
    {
        TryRealTimePriority();
        juce::AudioBuffer<float> block (channels, blockSize);
        std::vector<Instance*> mine;
        for (size_t i = static_cast<size_t> (index); i < instances.size(); i += static_cast<size_t> (threads))
            mine.push_back (instances[i].get());

        double threadCpu = 0.0;

        for (long call = 0; call < warmUpCalls + calls; ++call)
        {
            const auto due = start + std::chrono::duration_cast<Clock::duration> (call * period);
            std::this_thread::sleep_until (due);

            if (call == warmUpCalls)
            {
                threadCpu = ThreadCpuSeconds();
                if (index == 0 && !cpuTaken.exchange (true))
                    cpuAtMusic = ProcessCpuSeconds();
            }

            for (auto* instance : mine)
            {
                const auto offset =
                    static_cast<int> ((call * blockSize) % (music.getNumSamples() - blockSize));
                for (int ch = 0; ch < channels; ++ch)
                    if (call < warmUpCalls)
                        block.clear (ch, 0, blockSize);
                    else
                        block.copyFrom (ch, 0, music, ch, offset, blockSize);

                instance->Process (block);
            }

            if (call >= warmUpCalls
                && Clock::now() > due + std::chrono::duration_cast<Clock::duration> (period))
                ++late[static_cast<size_t> (index)];
        }

        busy[static_cast<size_t> (index)] = (ThreadCpuSeconds() - threadCpu) / seconds;
    };

    long lateBefore = 0;
    for (auto& instance : instances)
        lateBefore += instance->LateCycles();

    std::atomic<int> finished { 0 };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back (
            [&, t]
            {
                audioThread (t);
                ++finished;
            });

    // The message thread runs meanwhile, as in a host, so the instances' timers cost what they cost.
    while (finished.load() < threads)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    for (auto& thread : pool)
        thread.join();

    const auto cpu = ProcessCpuSeconds() - cpuAtMusic;
    RunResult result;
    result.cpuPerInstance =
        100.0 * (cpu / seconds - baselineCpu) / static_cast<double> (std::max<size_t> (1, instances.size()));
    result.busiestThread = 100.0 * *std::max_element (busy.begin(), busy.end());
    for (auto count : late)
        result.lateCalls += count;

    long lateAfter = 0;
    for (auto& instance : instances)
        lateAfter += instance->LateCycles();
    // The first cycles' workers may be late while still warming up; count the music's only.
    result.lateCalls += lateAfter - lateBefore;
    return result;
}

/** The audio thread's own cost of an instance with no IR fed silence, as an idle track costs. */
void BenchIdleInstance (const juce::File& settingsFolder)
{
    constexpr int blockSize = 128;
    VessasInstance instance (settingsFolder, nullptr, blockSize);
    juce::AudioBuffer<float> block (channels, blockSize);
    constexpr int calls = 200000;
    const auto before = ThreadCpuSeconds();

    for (int call = 0; call < calls; ++call)
    {
        block.clear();
        instance.Process (block);
    }

    const auto perCall = (ThreadCpuSeconds() - before) / calls;
    std::printf (
        "An idle instance (no IR, silent input, block %d): %.2f us per block, %.3f%% of a core in real "
        "time.\n\n",
        blockSize, 1.0e6 * perCall, 100.0 * perCall * sampleRate / blockSize);
}

struct Cell
{
    RunResult oneThread, twoThreads;
    double heapPerInstance = 0.0; // MB, with its IR
    double heapWithoutIr = 0.0;   // MB, prepared, no IR
};
} // namespace

int main (int argc, char** argv)
{
    mallopt (M_ARENA_MAX, 1);
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 5.0;
    const juce::ScopedJuceInitialiser_GUI framework;

    juce::TemporaryFile scratch;
    scratch.getFile().createDirectory();
    const auto vessaFolder = scratch.getFile().getChildFile ("vessa");
    const auto settingsFolder = scratch.getFile().getChildFile ("settings");
    settingsFolder.createDirectory();

    BenchIdleInstance (settingsFolder);

    const int counts[] = { 1, 4, 16, 32 };
    const int blockSizes[] = { 64, 128 };
    std::vector<juce::AudioBuffer<float>> irs;
    std::vector<juce::File> irFolders;

    for (int i = 0; i < 32; ++i)
    {
        irs.push_back (MakeIr (static_cast<unsigned> (100 + i)));
        irFolders.push_back (
            vessaFolder.getChildFile ("impulse_responses").getChildFile ("ir" + juce::String (i)));
        irFolders.back().createDirectory();
        if (!WriteWav (irFolders.back().getChildFile ("ir.wav"), irs.back()))
        {
            std::fprintf (stderr, "could not write the IRs\n");
            return 1;
        }
    }

    std::printf (
        "Session: N instances, each with its own %.0f s stereo IR at %.0f kHz, %.0f s of music per cell, "
        "real-time paced.\n"
        "CPU = the whole process less the host alone, per instance, %% of a core; busiest = the busiest "
        "audio thread's "
        "share of real time;\nlate = periods not finished by the next one's start (zita-convolver: "
        "plus its own late cycles).\n"
        "IR's raw size: %.2f MB per instance.\n\n",
        irSeconds, sampleRate / 1000.0, seconds, irSeconds * sampleRate * channels * 4 / 1.0e6);
    std::printf ("%-16s %5s %3s | %9s %8s %5s | %9s %8s %5s | %10s %10s\n", "engine", "block", "N",
                 "CPU/inst", "busiest", "late", "CPU/inst", "busiest", "late", "heap/inst", "no IR");
    std::printf ("%-16s %5s %3s | %25s | %25s | %10s %10s\n", "", "", "", "one audio thread",
                 "two audio threads", "MB", "MB");

    std::map<std::pair<int, int>, double> vessasCost, zitaCost;

    for (const auto blockSize : blockSizes)
    {
        // The host itself: its audio threads' wake-ups and the message loop, with no plug-in. What
        // is left over is the instances' own cost.
        std::vector<std::unique_ptr<Instance>> none;
        const double baseline[] = { Run (none, blockSize, 1, seconds).cpuPerInstance / 100.0,
                                    Run (none, blockSize, 2, seconds).cpuPerInstance / 100.0 };
        std::printf ("%-16s %5d %3d | %8.2f%% %8s %5s | %8.2f%% %8s %5s |\n", "(host alone)", blockSize, 0,
                     100.0 * baseline[0], "", "", 100.0 * baseline[1], "", "");

        for (const auto count : counts)
        {
            for (const bool zita : { false, true })
            {
                Cell cell;
                std::vector<std::unique_ptr<Instance>> instances;

                if (!zita)
                {
                    // Without IRs first: what an instance costs before any IR is its own.
                    const auto before = HeapBytes();
                    for (int i = 0; i < count; ++i)
                        instances.push_back (
                            std::make_unique<VessasInstance> (settingsFolder, nullptr, blockSize));
                    cell.heapWithoutIr = (HeapBytes() - before) / count / 1.0e6;
                    instances.clear();
                }

                const auto before = HeapBytes();
                for (int i = 0; i < count; ++i)
                {
                    if (zita)
                        instances.push_back (
                            std::make_unique<ZitaInstance> (irs[static_cast<size_t> (i)], blockSize));
                    else
                        instances.push_back (std::make_unique<VessasInstance> (
                            settingsFolder, &irFolders[static_cast<size_t> (i)], blockSize));
                }

                if (!zita
                    && !WaitFor (
                        [&]
                        {
                            return std::all_of (instances.begin(), instances.end(),
                                                [] (auto& instance) {
                                                    return static_cast<VessasInstance&> (*instance).Loaded();
                                                });
                        }))
                {
                    std::fprintf (stderr, "the IRs did not load\n");
                    return 1;
                }

                cell.heapPerInstance = (HeapBytes() - before) / count / 1.0e6;
                cell.oneThread = Run (instances, blockSize, 1, seconds, baseline[0]);
                cell.twoThreads = Run (instances, blockSize, 2, seconds, baseline[1]);
                (zita ? zitaCost : vessasCost)[{ blockSize, count }] = cell.oneThread.cpuPerInstance;

                std::printf ("%-16s %5d %3d | %8.2f%% %7.1f%% %5ld | %8.2f%% %7.1f%% %5ld | %10.2f %10s\n",
                             zita ? "zita-convolver" : "Vessas", blockSize, count,
                             cell.oneThread.cpuPerInstance, cell.oneThread.busiestThread,
                             cell.oneThread.lateCalls, cell.twoThreads.cpuPerInstance,
                             cell.twoThreads.busiestThread, cell.twoThreads.lateCalls, cell.heapPerInstance,
                             zita ? "-" : juce::String (cell.heapWithoutIr, 2).toRawUTF8());
                std::fflush (stdout);
            }
        }
    }

    std::printf (
        "\nGrowth: CPU per instance at N over CPU per instance at 1 (one audio thread; 1.00 is linear)\n");
    std::printf ("%-16s %5s %8s %8s %8s | Vessas / zita-convolver at N\n", "engine", "block", "N=4", "N=16",
                 "N=32");
    for (const auto blockSize : blockSizes)
    {
        for (const bool zita : { false, true })
        {
            auto& cost = zita ? zitaCost : vessasCost;
            std::printf ("%-16s %5d %8.2f %8.2f %8.2f", zita ? "zita-convolver" : "Vessas", blockSize,
                         cost[{ blockSize, 4 }] / cost[{ blockSize, 1 }],
                         cost[{ blockSize, 16 }] / cost[{ blockSize, 1 }],
                         cost[{ blockSize, 32 }] / cost[{ blockSize, 1 }]);
            if (!zita)
                std::printf (" | %.2f %.2f %.2f %.2f",
                             vessasCost[{ blockSize, 1 }] / zitaCost[{ blockSize, 1 }],
                             vessasCost[{ blockSize, 4 }] / zitaCost[{ blockSize, 4 }],
                             vessasCost[{ blockSize, 16 }] / zitaCost[{ blockSize, 16 }],
                             vessasCost[{ blockSize, 32 }] / zitaCost[{ blockSize, 32 }]);
            std::printf ("\n");
        }
    }

    return 0;
}
