// Convolves 20 s of stereo noise with stereo IRs of 1, 4 and 10 s at 48 kHz in host blocks of 64,
// 128 and 512 samples with Vessas's convolver and, in the same run and interleaved cell by cell:
// - zita-convolver with real-time worker threads, fed in real time as a host feeds it;
// - zita-convolver in its synchronous mode (the caller waits for its threads), its true cost;
// - the framework's zero-latency non-uniform convolution (head = host block).
// A peer whose output is wrong in a cell (error above the bound, added latency, or a worker that
// missed its deadline) is marked WRONG there and not counted. Prints CPU, per-call CPU, late calls,
// accuracy and memory per cell, the ratio tables, and a run with the caller at SCHED_FIFO where the
// machine allows it. The last line is the worst ratio of Vessas's total CPU to the best correct peer's.

#include "convolution/Convolver.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <memory>
#include <optional>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int audioSeconds = 20;
constexpr int numChannels = 2;
constexpr int checkedSamples = 200;
constexpr double errorBound = 1.0e-4; // relative to the reference's rms

using Signal = std::vector<std::vector<float>>; // channels x samples

double ThreadCpuMicroseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1.0e6 * static_cast<double> (t.tv_sec) + 1.0e-3 * static_cast<double> (t.tv_nsec);
}

double ProcessCpuMicroseconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return 1.0e6 * static_cast<double> (t.tv_sec) + 1.0e-3 * static_cast<double> (t.tv_nsec);
}

/** Heap bytes in use. With one malloc arena (set in main) this covers every thread's allocations. */
double HeapBytes()
{
    const auto info = mallinfo2();
    return static_cast<double> (info.uordblks + info.hblkhd);
}

Signal Noise (int samples, unsigned seed, double decaySeconds)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> normal (0.0f, 0.3f);
    Signal signal (numChannels, std::vector<float> (static_cast<std::size_t> (samples)));

    for (auto& channel : signal)
        for (std::size_t i = 0; i < channel.size(); ++i)
            channel[i] = normal (random)
                         * (decaySeconds > 0.0 ? static_cast<float> (
                                std::exp (-static_cast<double> (i) / (decaySeconds * sampleRate)))
                                               : 1.0f);

    return signal;
}

struct Result
{
    std::string engine;
    double cpuPerSecond = 0.0;                // CPU seconds of all threads per second of audio
    double medianCpuUs = 0.0, maxCpuUs = 0.0; // per call, the engine's own CPU time
    double medianWallUs = 0.0, maxWallUs = 0.0;
    double p999CpuUs = 0.0;
    /** Evenness free of machine noise: for each position of a 512-call cycle (every period of
        ours divides it) the cheapest call seen there, which noise can only raise; the costliest
        position's figure over the median position's. */
    double positionEvenness = 0.0;
    int lateCalls = 0;    // calls whose own CPU time exceeded the block's budget
    long lateCycles = -1; // cycles a background worker finished too late (threaded engines)
    int latency = -1;
    double relativeError = 0.0;
    double heapBytes = 0.0; // heap growth from set-up, all threads
    double ownBytes = -1.0; // what the engine reports holding, where it can

    bool IsCorrect() const { return relativeError < errorBound && latency == 0 && lateCycles <= 0; }
    int Late() const { return lateCalls + static_cast<int> (std::max (0L, lateCycles)); }
};

/** An engine under test: set up off the clock, then one call per host block. */
struct Engine
{
    std::string name;
    std::function<void (const Signal& ir, int block)> setUp;
    std::function<void (float* const* channels, int samples)> process;
    std::function<long()> lateCycles;
    std::function<double()> ownBytes;
    std::function<void()> tearDown;
    /** Engines whose background threads work against the audio clock are fed in real time. */
    bool paced = false;
    /** The call's cost includes work the engine's own threads do while the caller waits. */
    bool waitsForWorkers = false;
};

/** Reference samples straight from the definition, in double precision. */
struct Reference
{
    std::vector<int> positions;
    Signal values;
};

Reference MakeReference (const Signal& input, const Signal& ir)
{
    Reference reference;
    std::mt19937 random (99u);
    const int length = static_cast<int> (input[0].size());
    std::uniform_int_distribution<int> anywhere (static_cast<int> (ir[0].size()) / 2, length - 4096);

    for (int i = 0; i < checkedSamples; ++i)
        reference.positions.push_back (anywhere (random));

    reference.values.assign (numChannels, std::vector<float> (checkedSamples));

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto& x = input[static_cast<std::size_t> (ch)];
        const auto& h = ir[static_cast<std::size_t> (ch)];

        for (int i = 0; i < checkedSamples; ++i)
        {
            const int t = reference.positions[static_cast<std::size_t> (i)];
            double sum = 0.0;

            for (int m = 0; m < static_cast<int> (h.size()) && m <= t; ++m)
                sum += static_cast<double> (h[static_cast<std::size_t> (m)])
                       * x[static_cast<std::size_t> (t - m)];

            reference.values[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)] =
                static_cast<float> (sum);
        }
    }

    return reference;
}

/** The smallest error over candidate latencies 0 ... 4 blocks gives the engine's latency. */
std::pair<int, double> Check (const Signal& output, const Reference& reference, int block)
{
    double energy = 0.0;
    for (const auto& channel : reference.values)
        for (const float v : channel)
            energy += static_cast<double> (v) * v;
    const double rms = std::sqrt (energy / (numChannels * checkedSamples));

    int bestLatency = -1;
    double bestError = 1.0e30;

    for (int latency = 0; latency <= 4 * block; ++latency)
    {
        double worst = 0.0;

        for (int ch = 0; ch < numChannels && worst < bestError; ++ch)
            for (int i = 0; i < checkedSamples; ++i)
            {
                const auto t =
                    static_cast<std::size_t> (reference.positions[static_cast<std::size_t> (i)] + latency);
                worst = std::max (
                    worst,
                    std::abs (
                        static_cast<double> (output[static_cast<std::size_t> (ch)][t])
                        - reference.values[static_cast<std::size_t> (ch)][static_cast<std::size_t> (i)]));
            }

        if (worst < bestError)
        {
            bestError = worst;
            bestLatency = latency;
        }
    }

    return { bestLatency, bestError / rms };
}

double Median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

Result Measure (Engine& engine, const Signal& input, const Signal& ir, int block, const Reference& reference,
                bool paced)
{
    const double heapBefore = HeapBytes();
    engine.setUp (ir, block);
    Result result;
    result.engine = engine.name;
    result.heapBytes = HeapBytes() - heapBefore;

    const auto length = input[0].size();
    Signal output = input;
    std::vector<float*> pointers;
    for (auto& channel : output)
        pointers.push_back (channel.data());

    std::vector<double> cpuTimes, wallTimes;
    cpuTimes.reserve (length / static_cast<std::size_t> (block) + 1);
    wallTimes.reserve (cpuTimes.capacity());
    const double budgetUs = 1.0e6 * block / sampleRate;
    const auto callCpu = engine.waitsForWorkers ? ProcessCpuMicroseconds : ThreadCpuMicroseconds;

    const double cpuStart = ProcessCpuMicroseconds();
    const auto clockStart = std::chrono::steady_clock::now();
    std::size_t calls = 0;

    for (std::size_t start = 0; start + static_cast<std::size_t> (block) <= length;
         start += static_cast<std::size_t> (block))
    {
        float* channels[numChannels] = { pointers[0] + start, pointers[1] + start };
        if (paced)
            std::this_thread::sleep_until (
                clockStart
                + std::chrono::duration<double> (static_cast<double> (calls++) * block / sampleRate));

        const double cpuBefore = callCpu();
        const auto before = std::chrono::steady_clock::now();
        engine.process (channels, block);
        const auto after = std::chrono::steady_clock::now();
        const double cpuUs = callCpu() - cpuBefore;
        cpuTimes.push_back (cpuUs);
        wallTimes.push_back (std::chrono::duration<double, std::micro> (after - before).count());
        result.lateCalls += cpuUs > budgetUs ? 1 : 0;
    }

    result.cpuPerSecond = (ProcessCpuMicroseconds() - cpuStart) * 1.0e-6 / audioSeconds;
    result.lateCycles = engine.lateCycles ? engine.lateCycles() : -1;
    result.ownBytes = engine.ownBytes ? engine.ownBytes() : -1.0;
    engine.tearDown();

    constexpr std::size_t cycle = 512;
    std::vector<double> cheapest (cycle, 1.0e30);
    for (std::size_t i = 0; i < cpuTimes.size(); ++i)
        cheapest[i % cycle] = std::min (cheapest[i % cycle], cpuTimes[i]);
    result.positionEvenness = *std::max_element (cheapest.begin(), cheapest.end()) / Median (cheapest);

    result.medianCpuUs = Median (cpuTimes);
    {
        auto sorted = cpuTimes;
        std::sort (sorted.begin(), sorted.end());
        result.p999CpuUs = sorted[sorted.size() * 999 / 1000];
    }
    result.maxCpuUs = *std::max_element (cpuTimes.begin(), cpuTimes.end());
    result.medianWallUs = Median (wallTimes);
    result.maxWallUs = *std::max_element (wallTimes.begin(), wallTimes.end());
    std::tie (result.latency, result.relativeError) = Check (output, reference, block);
    return result;
}

Engine MakeVessas()
{
    auto state = std::make_shared<std::unique_ptr<vessas::Convolver>>();
    Engine engine;
    engine.name = "vessas";
    engine.setUp = [state] (const Signal& ir, int block)
    {
        const float* channels[numChannels] = { ir[0].data(), ir[1].data() };
        *state = std::make_unique<vessas::Convolver> (
            juce::dsp::AudioBlock<const float> (channels, numChannels, ir[0].size()),
            juce::dsp::ProcessSpec { sampleRate, static_cast<juce::uint32> (block), numChannels },
            vessas::Convolver::ConvolverSpec { { 0, 1 }, { 0, 1 }, 0, block });
    };
    engine.process = [state] (float* const* channels, int samples)
    {
        juce::dsp::AudioBlock<float> block (channels, numChannels, static_cast<size_t> (samples));
        (*state)->Process (juce::dsp::ProcessContextReplacing<float> (block));
    };
    engine.ownBytes = [state]
    {
        return static_cast<double> ((*state)->GetBytes());
    };
    engine.tearDown = [state]
    {
        state->reset();
    };
    return engine;
}

/** The machine's own floor: the same work in every call, streaming through as much memory as the
    engine beside it holds (`footprintBytes`) and calibrated to cost about `targetUs` per call.
    Whatever makes its worst call dearer than its median is the machine (interrupts, the hypervisor,
    cache and TLB refills after other work), not an engine's schedule, so a convolver's worst/median
    reads against it. Leaves the audio untouched, so it is never a peer. */
Engine MakeFixedWork (double targetUs, double footprintBytes)
{
    struct State
    {
        std::vector<float> data;
        std::size_t cursor = 0;
        std::size_t perCall = 1024;

        void Run (std::size_t count)
        {
            while (count > 0)
            {
                const auto run = std::min (count, data.size() - cursor);
                for (std::size_t i = cursor; i < cursor + run; ++i)
                    data[i] = data[i] * 0.999f + 0.001f;
                cursor = (cursor + run) % data.size();
                count -= run;
            }
        }
    };
    auto state = std::make_shared<State>();
    state->data.assign (
        std::max<std::size_t> (4096, static_cast<std::size_t> (footprintBytes / sizeof (float))), 1.0f);
    Engine engine;
    engine.name = "fixed work";
    engine.setUp = [state, targetUs] (const Signal&, int)
    {
        // Calibrated on the median trial, so that its median call matches the one it stands beside.
        constexpr std::size_t unit = 4096;
        std::vector<double> trials;
        for (int trial = 0; trial < 401; ++trial)
        {
            const double before = ThreadCpuMicroseconds();
            state->Run (unit);
            trials.push_back (ThreadCpuMicroseconds() - before);
        }
        state->perCall = std::max<std::size_t> (
            16, static_cast<std::size_t> (std::lround (targetUs / Median (trials) * unit)));
    };
    engine.process = [state] (float* const*, int)
    {
        state->Run (state->perCall);
    };
    engine.tearDown = [] {
    };
    return engine;
}

/** zita-convolver, either with its worker threads racing the audio clock (as hosts run it) or
    synchronously, the caller waiting for every level that is due. Threaded workers run at SCHED_FIFO,
    or at normal priority where the machine refuses it. */
Engine MakeZita (bool synchronous)
{
    struct State
    {
        std::unique_ptr<Convproc> convolver;
        long late = 0;
    };
    auto state = std::make_shared<State>();
    Engine engine;
    engine.name = synchronous ? "zita-convolver sync" : "zita-convolver RT";
    engine.paced = !synchronous;
    engine.waitsForWorkers = synchronous;
    engine.setUp = [state, synchronous] (const Signal& ir, int block)
    {
        state->convolver = std::make_unique<Convproc>();
        state->late = 0;
        const auto length = static_cast<uint32_t> (ir[0].size());
        // Keep processing after a late cycle instead of stopping, as a host would want; the late
        // cycles are counted.
        state->convolver->set_options (Convproc::OPT_FFTW_MEASURE | Convproc::OPT_LATE_CONTIN);

        if (state->convolver->configure (numChannels, numChannels, length, static_cast<uint32_t> (block),
                                         static_cast<uint32_t> (block), Convproc::MAXPART, 0.5f)
            != 0)
            std::fprintf (stderr, "zita-convolver: configure failed\n");

        for (int ch = 0; ch < numChannels; ++ch)
            state->convolver->impdata_create (static_cast<uint32_t> (ch), static_cast<uint32_t> (ch), 1,
                                              const_cast<float*> (ir[static_cast<std::size_t> (ch)].data()),
                                              0, static_cast<int32_t> (length));

        // Threaded: its workers are meant to run at real-time priority, below the caller's.
        if (synchronous || state->convolver->start_process (60, SCHED_FIFO) != 0)
        {
            if (state->convolver->start_process (0, SCHED_OTHER) != 0)
                std::fprintf (stderr, "zita-convolver: start failed\n");
            else if (!synchronous)
                std::fprintf (stderr, "zita-convolver: no real-time priority for its workers\n");
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (100)); // let its worker threads come up

        // One second of silence, in real time when threaded, so that a late cycle counted later is not
        // the workers' first touch of their memory. A host plays silence before the music too.
        auto& c = *state->convolver;
        const auto start = std::chrono::steady_clock::now();
        for (int call = 0; call < static_cast<int> (sampleRate) / block; ++call)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                std::fill (c.inpdata (static_cast<uint32_t> (ch)),
                           c.inpdata (static_cast<uint32_t> (ch)) + block, 0.0f);
            if (!synchronous)
                std::this_thread::sleep_until (start
                                               + std::chrono::duration<double> (call * block / sampleRate));
            c.process (synchronous);
        }
        state->late = 0;
    };
    engine.process = [state, synchronous] (float* const* channels, int samples)
    {
        auto& c = *state->convolver;
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (channels[ch], channels[ch] + samples, c.inpdata (static_cast<uint32_t> (ch)));

        if ((c.process (synchronous) & Convproc::FL_LATE) != 0)
            ++state->late;

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (c.outdata (static_cast<uint32_t> (ch)),
                       c.outdata (static_cast<uint32_t> (ch)) + samples, channels[ch]);
    };
    engine.lateCycles = [state]
    {
        return state->late;
    };
    engine.tearDown = [state]
    {
        state->convolver->stop_process();
        while (!state->convolver->check_stop())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        state->convolver->cleanup();
        state->convolver.reset();
    };
    return engine;
}

Engine MakeFramework()
{
    auto state = std::make_shared<std::unique_ptr<juce::dsp::Convolution>>();
    Engine engine;
    engine.name = "juce dsp::Convolution";
    engine.setUp = [state] (const Signal& ir, int block)
    {
        *state = std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { block });
        auto& convolution = **state;
        convolution.prepare ({ sampleRate, static_cast<juce::uint32> (block), numChannels });

        juce::AudioBuffer<float> buffer (numChannels, static_cast<int> (ir[0].size()));
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, ir[static_cast<std::size_t> (ch)].data(), buffer.getNumSamples());

        convolution.loadImpulseResponse (std::move (buffer), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                         juce::dsp::Convolution::Trim::no,
                                         juce::dsp::Convolution::Normalise::no);

        // The IR is installed in the background and then crossfaded in: run silence until both are done.
        juce::AudioBuffer<float> silence (numChannels, block);
        const auto expected = static_cast<int> (ir[0].size());

        for (int waited = 0; convolution.getCurrentIRSize() != expected && waited < 20000; ++waited)
        {
            silence.clear();
            juce::dsp::AudioBlock<float> b (silence);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (b));
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        for (int i = 0; i < static_cast<int> (sampleRate) / block; ++i)
        {
            silence.clear();
            juce::dsp::AudioBlock<float> b (silence);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (b));
        }

        convolution.reset();
    };
    engine.process = [state] (float* const* channels, int samples)
    {
        juce::dsp::AudioBlock<float> block (channels, numChannels, static_cast<size_t> (samples));
        (*state)->process (juce::dsp::ProcessContextReplacing<float> (block));
    };
    engine.tearDown = [state]
    {
        state->reset();
    };
    return engine;
}

double MegabytesPerIrSecondAndChannel (double bytes, int irSeconds)
{
    return bytes / 1.0e6 / irSeconds / numChannels;
}

void Print (const Result& r, int block, int irSeconds)
{
    std::printf ("  %-22s cpu %6.4f s/s  call cpu median %7.2f p99.9 %7.2f max %8.2f us (wall median %7.2f "
                 "max %8.2f)  "
                 "budget %6.1f us  late %5d",
                 r.engine.c_str(), r.cpuPerSecond, r.medianCpuUs, r.p999CpuUs, r.maxCpuUs, r.medianWallUs,
                 r.maxWallUs, 1.0e6 * block / sampleRate, r.lateCalls);
    if (r.lateCycles >= 0)
        std::printf (" + %ld late worker cycles", r.lateCycles);
    std::printf ("  heap %.2f MB/(IR s, ch)", MegabytesPerIrSecondAndChannel (r.heapBytes, irSeconds));
    if (r.ownBytes >= 0.0)
        std::printf (" (own count %.3f)", MegabytesPerIrSecondAndChannel (r.ownBytes, irSeconds));
    std::printf ("  latency %4d  error %.2e %s\n", r.latency, r.relativeError,
                 r.IsCorrect() ? "ok" : "WRONG");
}

/** The fixed work measured as `measure` measures an engine, at a median cost of about `targetUs`. */
Result MeasureMachineFloor (double targetUs, double footprintBytes,
                            const std::function<Result (Engine&)>& measure)
{
    auto engine = MakeFixedWork (targetUs, footprintBytes);
    const auto first = measure (engine);
    // The calibration runs its trials back to back, the calls run between the harness's own work;
    // a second pass scales the work to the target as the calls actually cost.
    auto corrected = MakeFixedWork (targetUs * targetUs / std::max (first.medianCpuUs, 0.01), footprintBytes);
    return measure (corrected);
}

/** The fixed work's line: only its per-call figures mean anything. */
void PrintFloor (const Result& r, int block)
{
    std::printf ("  %-22s call cpu median %7.2f p99.9 %7.2f max %8.2f us (wall median %7.2f max %8.2f)  "
                 "budget %6.1f us  late %5d  (the machine's floor: the same work every call, through as much "
                 "memory)\n",
                 r.engine.c_str(), r.medianCpuUs, r.p999CpuUs, r.maxCpuUs, r.medianWallUs, r.maxWallUs,
                 1.0e6 * block / sampleRate, r.lateCalls);
}

struct Cell
{
    int irSeconds = 0, block = 0;
    std::vector<Result> results; // vessas first, then the peers in engine order
    std::optional<std::size_t> bestPeer;
    Result machine; // fixed work at vessas's median cost: the machine's floor for evenness

    double Ratio (std::size_t peer) const { return results[0].cpuPerSecond / results[peer].cpuPerSecond; }
};

/** Prints one table over IR length x block size; `entry` formats one cell into 14 characters. */
void PrintTable (const char* title, const std::vector<int>& irs, const std::vector<int>& blocks,
                 const std::vector<Cell>& cells, const std::function<std::string (const Cell&)>& entry)
{
    std::printf ("\n%s\n  %-8s", title, "IR/block");
    for (const int block : blocks)
        std::printf (" %14d", block);
    std::printf ("\n");

    for (const int ir : irs)
    {
        std::printf ("  %-8s", (std::to_string (ir) + " s").c_str());
        for (const int block : blocks)
            for (const auto& cell : cells)
                if (cell.irSeconds == ir && cell.block == block)
                    std::printf (" %14s", entry (cell).c_str());
        std::printf ("\n");
    }
}

std::string Format (const char* format, double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), format, value);
    return text;
}

bool RaiseToFifo (int priority)
{
    sched_param parameter {};
    parameter.sched_priority = priority;
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameter) == 0;
}

void ReturnToNormal()
{
    sched_param parameter {};
    pthread_setschedparam (pthread_self(), SCHED_OTHER, &parameter);
}

/** Where do Vessas's slowest calls fall? Prints the slowest calls of one cell by their own CPU time
    with their position in the longest segment's period and the page faults and involuntary
    switches during each, to tell uneven work from the machine. Paced: fed in real time with the
    caller at SCHED_FIFO (where allowed), as a DAW runs it. */
void TraceSlowestCalls (int irSeconds, int block, bool paced)
{
    const auto input = Noise (audioSeconds * static_cast<int> (sampleRate), 1u, 0.0);
    const auto ir = Noise (irSeconds * static_cast<int> (sampleRate), 5u, irSeconds / 3.0);
    auto engine = MakeVessas();
    engine.setUp (ir, block);
    Signal output = input;

    struct Call
    {
        double us;
        std::size_t index;
        long faults, switches;
    };
    std::vector<Call> calls;
    calls.reserve (output[0].size() / static_cast<std::size_t> (block) + 1);
    const bool atFifo = paced && RaiseToFifo (70);
    const auto clockStart = std::chrono::steady_clock::now();

    for (std::size_t start = 0, call = 0; start + static_cast<std::size_t> (block) <= output[0].size();
         start += static_cast<std::size_t> (block), ++call)
    {
        float* channels[numChannels] = { output[0].data() + start, output[1].data() + start };
        if (paced)
            std::this_thread::sleep_until (
                clockStart + std::chrono::duration<double> (static_cast<double> (call) * block / sampleRate));
        rusage usageBefore {}, usageAfter {};
        getrusage (RUSAGE_THREAD, &usageBefore);
        const double before = ThreadCpuMicroseconds();
        engine.process (channels, block);
        const double us = ThreadCpuMicroseconds() - before;
        getrusage (RUSAGE_THREAD, &usageAfter);
        calls.push_back (
            { us, call,
              usageAfter.ru_minflt - usageBefore.ru_minflt + usageAfter.ru_majflt - usageBefore.ru_majflt,
              usageAfter.ru_nivcsw - usageBefore.ru_nivcsw });
    }

    if (atFifo)
        ReturnToNormal();

    const char* how = paced ? (atFifo ? " (paced, SCHED_FIFO)" : " (paced)") : "";

    // The cheapest call at each position of the longest period (1024 calls covers every k): noise
    // can only raise a call, uneven scheduling of the work raises every call at its position.
    constexpr std::size_t period = 1024;
    std::vector<double> cheapest (period, 1.0e30);
    for (const auto& c : calls)
        cheapest[c.index % period] = std::min (cheapest[c.index % period], c.us);
    std::vector<std::pair<double, std::size_t>> positions;
    for (std::size_t phase = 0; phase < period; ++phase)
        positions.emplace_back (cheapest[phase], phase);
    std::sort (positions.begin(), positions.end());
    if (std::getenv ("VESSAS_TRACE_PHASES") != nullptr)
        for (std::size_t phase = 0; phase < period; ++phase)
            std::printf ("  phase %4zu: %.2f us\n", phase, cheapest[phase]);
    std::printf ("IR %d s, block %d%s: cheapest call per position, median %.2f us; costliest positions:",
                 irSeconds, block, how, positions[period / 2].first);
    for (std::size_t i = period - 8; i < period; ++i)
        std::printf (" %.2f @ %zu", positions[i].first, positions[i].second);
    std::printf ("\n");

    long faults = 0;
    for (const auto& c : calls)
        faults += c.faults;
    std::sort (calls.begin(), calls.end(), [] (const Call& x, const Call& y) { return x.us < y.us; });
    std::printf ("IR %d s, block %d%s: median own cpu %.2f us, %ld page faults in all calls; slowest calls "
                 "(us @ index, index mod 1024, faults, involuntary switches):\n",
                 irSeconds, block, how, calls[calls.size() / 2].us, faults);
    for (std::size_t i = calls.size() - 12; i < calls.size(); ++i)
        std::printf ("  %8.2f @ %6zu (%4zu) %ld %ld\n", calls[i].us, calls[i].index, calls[i].index % period,
                     calls[i].faults, calls[i].switches);
    engine.tearDown();
}

/** The realistic case: the caller at SCHED_FIFO, fed in real time, as a DAW runs its audio thread;
    zita-convolver's workers at real-time priority below it. */
void RunRealtimeCase (const std::vector<int>& irs, int block, const Signal& input)
{
    std::printf ("\nCaller at SCHED_FIFO 70, fed in real time (a DAW's audio thread), block %d:\n", block);

    if (!RaiseToFifo (70))
    {
        std::printf ("  not allowed on this machine; skipped\n");
        return;
    }
    ReturnToNormal();

    std::vector<Engine> engines { MakeVessas(), MakeZita (false) };

    for (const int irSeconds : irs)
    {
        const auto ir = Noise (irSeconds * static_cast<int> (sampleRate),
                               2u + static_cast<unsigned> (irSeconds), irSeconds / 3.0);
        const auto reference = MakeReference (input, ir);
        std::printf ("IR %d s:\n", irSeconds);

        // Set-up plans and allocates at normal priority; only the calls run at FIFO.
        const auto measureAtFifo = [&] (const Engine& engine)
        {
            Engine atFifo = engine;
            atFifo.setUp = [setUp = engine.setUp] (const Signal& i, int b)
            {
                setUp (i, b);
                RaiseToFifo (70);
            };
            atFifo.tearDown = [tearDown = engine.tearDown]
            {
                ReturnToNormal();
                tearDown();
            };
            const auto result = Measure (atFifo, input, ir, block, reference, true);
            ReturnToNormal();
            return result;
        };

        std::optional<Result> vessas;
        for (const auto& engine : engines)
        {
            const auto result = measureAtFifo (engine);
            if (!vessas)
                vessas = result;
            Print (result, block, irSeconds);
        }
        PrintFloor (MeasureMachineFloor (vessas->medianCpuUs, vessas->ownBytes, measureAtFifo), block);
    }
}
} // namespace

int main (int argc, char** argv)
{
    // One arena, so that the heap figures include allocations made on the engines' own threads.
    mallopt (M_ARENA_MAX, 1);

    if (argc > 1 && std::string (argv[1]) == "--trace")
    {
        const bool paced = argc > 2 && std::string (argv[2]) == "--paced";
        for (const int block : { 64, 128, 512 })
            TraceSlowestCalls (10, block, paced);
        return 0;
    }

    // Options for a fast look while tuning: --quick (one small cell), --ir S and --block B (one row
    // or column), --no-framework (skip the slowest peer), --no-fifo (skip the real-time run).
    const std::vector<std::string> arguments (argv + 1, argv + argc);
    const auto has = [&] (const char* option)
    {
        return std::find (arguments.begin(), arguments.end(), option) != arguments.end();
    };
    const auto value = [&] (const char* option) -> std::optional<int>
    {
        const auto found = std::find (arguments.begin(), arguments.end(), option);
        if (found == arguments.end() || found + 1 == arguments.end())
            return std::nullopt;
        return std::atoi ((found + 1)->c_str());
    };
    const bool quick = has ("--quick");

    const juce::ScopedJuceInitialiser_GUI framework;
    const int samples = audioSeconds * static_cast<int> (sampleRate);
    const auto input = Noise (samples + 8192, 1u, 0.0);
    std::vector<Engine> engines { MakeVessas(), MakeZita (false), MakeZita (true) };
    if (!has ("--no-framework"))
        engines.push_back (MakeFramework());
    std::vector<int> irs = quick ? std::vector<int> { 4 } : std::vector<int> { 1, 4, 10 };
    std::vector<int> blocks = quick ? std::vector<int> { 128 } : std::vector<int> { 64, 128, 512 };
    if (const auto ir = value ("--ir"))
        irs = { *ir };
    if (const auto block = value ("--block"))
        blocks = { *block };
    std::vector<Cell> cells;

    // First use of each engine builds shared tables and plans; keep that out of the heap figures.
    {
        const auto ir = Noise (4800, 3u, 0.0);
        for (auto& engine : engines)
            for (const int block : blocks)
            {
                engine.setUp (ir, block);
                engine.tearDown();
            }
    }

    std::printf ("Stereo convolution of %d s of noise at %.0f Hz; CPU is over all threads of the process.\n"
                 "Call CPU is the caller's own thread CPU time (zita sync: the whole process's, since its\n"
                 "workers do the call's work); a call is late when that exceeds the block's budget.\n",
                 audioSeconds, sampleRate);

    for (const int irSeconds : irs)
    {
        const auto ir = Noise (irSeconds * static_cast<int> (sampleRate),
                               2u + static_cast<unsigned> (irSeconds), irSeconds / 3.0);
        const auto reference = MakeReference (input, ir);

        for (const int block : blocks)
        {
            std::printf ("IR %d s, block %d:\n", irSeconds, block);
            // Two rounds in mirrored order; each engine keeps its cheaper round. Engines fed in real
            // time run once, which is all the time budget allows.
            Cell cell { irSeconds, block, std::vector<Result> (engines.size()), std::nullopt, Result {} };

            for (int round = 0; round < 2; ++round)
            {
                for (std::size_t e = 0; e < engines.size(); ++e)
                {
                    const auto index = round == 0 ? e : engines.size() - 1 - e;
                    if (round == 1 && engines[index].paced)
                        continue;

                    const auto result =
                        Measure (engines[index], input, ir, block, reference, engines[index].paced);

                    if (round == 0 || result.cpuPerSecond < cell.results[index].cpuPerSecond)
                        cell.results[index] = result;
                }
            }

            cell.machine = MeasureMachineFloor (
                cell.results[0].medianCpuUs, cell.results[0].ownBytes,
                [&] (Engine& fixedWork) { return Measure (fixedWork, input, ir, block, reference, false); });

            for (const auto& r : cell.results)
                Print (r, block, irSeconds);
            PrintFloor (cell.machine, block);

            for (std::size_t p = 1; p < cell.results.size(); ++p)
                if (cell.results[p].IsCorrect()
                    && (!cell.bestPeer
                        || cell.results[p].cpuPerSecond < cell.results[*cell.bestPeer].cpuPerSecond))
                    cell.bestPeer = p;

            if (cell.bestPeer)
                std::printf ("  vessas / best correct peer (%s) CPU %.3f\n",
                             cell.results[*cell.bestPeer].engine.c_str(), cell.Ratio (*cell.bestPeer));
            else
                std::printf ("  no peer is correct in this cell\n");

            cells.push_back (cell);
        }
    }

    const auto ratioTo = [] (std::size_t peer)
    {
        return [peer] (const Cell& c)
        {
            return Format ("%.2f", c.Ratio (peer)) + (c.results[peer].IsCorrect() ? "" : " WRONG");
        };
    };
    PrintTable ("Vessas / best correct peer, total CPU", irs, blocks, cells,
                [] (const Cell& c)
                { return c.bestPeer ? Format ("%.2f", c.Ratio (*c.bestPeer)) : std::string ("no peer"); });
    for (std::size_t p = 1; p < engines.size(); ++p)
        PrintTable (("Vessas / " + engines[p].name + ", total CPU").c_str(), irs, blocks, cells, ratioTo (p));
    PrintTable (
        "Vessas memory, MB per IR second and channel (own count)", irs, blocks, cells,
        [] (const Cell& c)
        { return Format ("%.3f", MegabytesPerIrSecondAndChannel (c.results[0].ownBytes, c.irSeconds)); });
    PrintTable (
        "Heap growth from set-up, MB per IR second and channel: vessas / zita", irs, blocks, cells,
        [] (const Cell& c)
        {
            return Format ("%.2f", MegabytesPerIrSecondAndChannel (c.results[0].heapBytes, c.irSeconds))
                   + " / "
                   + Format ("%.2f", MegabytesPerIrSecondAndChannel (c.results[2].heapBytes, c.irSeconds));
        });
    PrintTable ("Worst call / median call, own CPU time: vessas / fixed work of the same median cost "
                "(the machine's floor)",
                irs, blocks, cells,
                [] (const Cell& c)
                {
                    return Format ("%.1f", c.results[0].maxCpuUs / c.results[0].medianCpuUs)
                           + Format (" / %.1f", c.machine.maxCpuUs / c.machine.medianCpuUs);
                });
    PrintTable ("99.9th percentile / median call, own CPU time: vessas / fixed work", irs, blocks, cells,
                [] (const Cell& c)
                {
                    return Format ("%.1f", c.results[0].p999CpuUs / c.results[0].medianCpuUs)
                           + Format (" / %.1f", c.machine.p999CpuUs / c.machine.medianCpuUs);
                });
    PrintTable ("Vessas costliest / median cycle position, the cheapest call at each (free of machine "
                "noise)",
                irs, blocks, cells,
                [] (const Cell& c) { return Format ("%.2f", c.results[0].positionEvenness); });
    std::string lateTitle = "Late calls (zita RT: its caller's and its workers' late cycles):";
    for (std::size_t e = 0; e < engines.size(); ++e)
        lateTitle += (e == 0 ? " " : " / ") + engines[e].name;
    lateTitle += " / fixed work";
    PrintTable (lateTitle.c_str(), irs, blocks, cells,
                [] (const Cell& c)
                {
                    std::string text;
                    for (const auto& r : c.results)
                        text += (text.empty() ? "" : "/") + std::to_string (r.Late());
                    return text + "/" + std::to_string (c.machine.Late());
                });

    if (!has ("--no-fifo") && !quick)
        RunRealtimeCase (irs, 64, input);

    double worstRatio = 0.0;
    std::string worstCell = "no cell with a correct peer";
    for (const auto& c : cells)
        if (c.bestPeer && c.Ratio (*c.bestPeer) > worstRatio)
        {
            worstRatio = c.Ratio (*c.bestPeer);
            worstCell = "IR " + std::to_string (c.irSeconds) + " s, block " + std::to_string (c.block);
        }

    std::printf ("\nWorst ratio of Vessas's total CPU to the best correct peer's: %.3f (%s)\n", worstRatio,
                 worstCell.c_str());
    return 0;
}
