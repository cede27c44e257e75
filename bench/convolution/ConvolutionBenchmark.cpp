// Convolves 20 s of stereo noise with stereo IRs of 1, 4 and 10 s at 48 kHz in host blocks of 64,
// 128 and 512 samples, with Vessas's convolver and, in the same run and interleaved cell by cell,
// zita-convolver (smallest partition = host block) and the framework's zero-latency non-uniform
// convolution (head = host block). Prints CPU, per-call times, latency, late calls, accuracy and
// memory; the last line is the worst ratio of Vessas's total CPU to the best peer's.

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
#include <memory>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int audioSeconds = 20;
constexpr int numChannels = 2;
constexpr int checkedSamples = 200;

using Signal = std::vector<std::vector<float>>; // channels x samples

double ThreadCpuMicroseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1.0e6 * static_cast<double> (t.tv_sec) + 1.0e-3 * static_cast<double> (t.tv_nsec);
}

double ProcessCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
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
    double cpuPerSecond = 0.0; // CPU seconds of all threads per second of audio
    double medianUs = 0.0, p999Us = 0.0, maxUs = 0.0;
    double maxThreadCpuUs = 0.0; // the worst call's own CPU time, free of preemption by other processes
    int lateCalls = 0;
    long ownLateCount = -1;
    int latency = -1;
    double relativeError = 0.0;
    double bytes = 0.0;
};

/** An engine under test: set up off the clock, then one call per host block. */
struct Engine
{
    std::string name;
    std::function<void (const Signal& ir, int block)> setUp;
    std::function<void (float* const* channels, int samples)> process;
    std::function<long()> ownLateCount;
    std::function<double()> bytes;
    std::function<void()> tearDown;
    /** Engines whose background threads work against the audio clock are fed in real time. */
    bool paced = false;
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

Result Measure (Engine& engine, const Signal& input, const Signal& ir, int block, const Reference& reference)
{
    engine.setUp (ir, block);

    const auto length = input[0].size();
    Signal output = input;
    std::vector<float*> pointers;
    for (auto& channel : output)
        pointers.push_back (channel.data());

    std::vector<double> callTimes;
    callTimes.reserve (length / static_cast<std::size_t> (block) + 1);
    const double budgetUs = 1.0e6 * block / sampleRate;
    Result result;
    result.engine = engine.name;

    const double cpuStart = ProcessCpuSeconds();
    const auto clockStart = std::chrono::steady_clock::now();
    std::size_t calls = 0;

    for (std::size_t start = 0; start + static_cast<std::size_t> (block) <= length;
         start += static_cast<std::size_t> (block))
    {
        float* channels[numChannels] = { pointers[0] + start, pointers[1] + start };
        if (engine.paced)
            std::this_thread::sleep_until (
                clockStart
                + std::chrono::duration<double> (static_cast<double> (calls++) * block / sampleRate));

        const double cpuBefore = ThreadCpuMicroseconds();
        const auto before = std::chrono::steady_clock::now();
        engine.process (channels, block);
        const auto after = std::chrono::steady_clock::now();
        result.maxThreadCpuUs = std::max (result.maxThreadCpuUs, ThreadCpuMicroseconds() - cpuBefore);
        const double us = std::chrono::duration<double, std::micro> (after - before).count();
        callTimes.push_back (us);
        result.lateCalls += us > budgetUs ? 1 : 0;
    }

    result.cpuPerSecond = (ProcessCpuSeconds() - cpuStart) / audioSeconds;
    result.ownLateCount = engine.ownLateCount ? engine.ownLateCount() : -1;
    result.bytes = engine.bytes ? engine.bytes() : 0.0;
    engine.tearDown();

    std::sort (callTimes.begin(), callTimes.end());
    result.medianUs = callTimes[callTimes.size() / 2];
    result.p999Us = callTimes[std::min (callTimes.size() - 1, callTimes.size() * 999 / 1000)];
    result.maxUs = callTimes.back();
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
    engine.bytes = [state]
    {
        return static_cast<double> ((*state)->GetBytes());
    };
    engine.tearDown = [state]
    {
        state->reset();
    };
    return engine;
}

Engine MakeZita()
{
    struct State
    {
        std::unique_ptr<Convproc> convolver;
        long late = 0;
        bool sync = false;
    };
    auto state = std::make_shared<State>();
    Engine engine;
    engine.name = "zita-convolver";
    engine.setUp = [state] (const Signal& ir, int block)
    {
        state->convolver = std::make_unique<Convproc>();
        state->late = 0;
        const auto length = static_cast<uint32_t> (ir[0].size());
        // Keep processing after a late cycle instead of stopping, as a host would want.
        state->convolver->set_options (Convproc::OPT_FFTW_MEASURE | Convproc::OPT_LATE_CONTIN);

        if (state->convolver->configure (numChannels, numChannels, length, static_cast<uint32_t> (block),
                                         static_cast<uint32_t> (block), Convproc::MAXPART, 0.5f)
            != 0)
            std::fprintf (stderr, "zita-convolver: configure failed\n");

        for (int ch = 0; ch < numChannels; ++ch)
            state->convolver->impdata_create (static_cast<uint32_t> (ch), static_cast<uint32_t> (ch), 1,
                                              const_cast<float*> (ir[static_cast<std::size_t> (ch)].data()),
                                              0, static_cast<int32_t> (length));

        // Its worker threads are meant to run at real-time priority; without that they starve on a
        // busy machine and every cycle is late. Where that is not allowed, wait for them instead.
        state->sync = false;
        if (state->convolver->start_process (60, SCHED_FIFO) != 0)
        {
            state->sync = true;
            if (state->convolver->start_process (0, SCHED_OTHER) != 0)
                std::fprintf (stderr, "zita-convolver: start failed\n");
            else
                std::fprintf (stderr, "zita-convolver: no real-time priority, running in sync mode\n");
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (100)); // let its worker threads come up
    };
    engine.process = [state] (float* const* channels, int samples)
    {
        auto& c = *state->convolver;
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (channels[ch], channels[ch] + samples, c.inpdata (static_cast<uint32_t> (ch)));

        if ((c.process (state->sync) & Convproc::FL_LATE) != 0)
            ++state->late;

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (c.outdata (static_cast<uint32_t> (ch)),
                       c.outdata (static_cast<uint32_t> (ch)) + samples, channels[ch]);
    };
    engine.ownLateCount = [state]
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

void Print (const Result& r, int block)
{
    std::printf (
        "  %-22s cpu %6.4f s/s  call median %7.2f us  p99.9 %8.2f us  max %8.2f us (own cpu %7.2f us)  "
        "budget %6.1f us  latency %4d  late calls %5d",
        r.engine.c_str(), r.cpuPerSecond, r.medianUs, r.p999Us, r.maxUs, r.maxThreadCpuUs,
        1.0e6 * block / sampleRate, r.latency, r.lateCalls);
    if (r.ownLateCount >= 0)
        std::printf ("  own late cycles %ld", r.ownLateCount);
    std::printf ("  error %.2e %s\n", r.relativeError, r.relativeError < 1.0e-4 ? "ok" : "WRONG");
}
} // namespace

/** Where do Vessas's slowest calls fall? Prints the slowest calls of one cell by their own CPU time
    with their position in the longest segment's period, to tell uneven work from preemption. */
void TraceSlowestCalls (int irSeconds, int block)
{
    const auto input = Noise (audioSeconds * static_cast<int> (sampleRate), 1u, 0.0);
    const auto ir = Noise (irSeconds * static_cast<int> (sampleRate), 5u, irSeconds / 3.0);
    auto engine = MakeVessas();
    engine.setUp (ir, block);
    Signal output = input;
    std::vector<std::pair<double, std::size_t>> calls;

    for (std::size_t start = 0, call = 0; start + static_cast<std::size_t> (block) <= output[0].size();
         start += static_cast<std::size_t> (block), ++call)
    {
        float* channels[numChannels] = { output[0].data() + start, output[1].data() + start };
        const double before = ThreadCpuMicroseconds();
        engine.process (channels, block);
        calls.emplace_back (ThreadCpuMicroseconds() - before, call);
    }

    // Mean cost per position in the longest period (128 calls covers every k): noise averages out,
    // uneven scheduling of the work would not.
    std::vector<double> phaseSum (128, 0.0), phaseCount (128, 0.0);
    for (const auto& [us, index] : calls)
    {
        phaseSum[index % 128] += us;
        phaseCount[index % 128] += 1.0;
    }
    double lightest = 1.0e30, heaviest = 0.0;
    std::size_t heaviestPhase = 0;
    for (std::size_t phase = 0; phase < 128; ++phase)
    {
        lightest = std::min (lightest, phaseSum[phase] / phaseCount[phase]);
        if (phaseSum[phase] / phaseCount[phase] > heaviest)
        {
            heaviest = phaseSum[phase] / phaseCount[phase];
            heaviestPhase = phase;
        }
    }
    if (std::getenv ("VESSAS_TRACE_PHASES") != nullptr)
        for (std::size_t phase = 0; phase < 128; ++phase)
            std::printf ("  phase %3zu: %.2f us\n", phase, phaseSum[phase] / phaseCount[phase]);

    std::sort (calls.begin(), calls.end());
    std::printf ("IR %d s, block %d: mean own cpu per call position, lightest %.2f us, heaviest %.2f us "
                 "(ratio %.2f, at position %zu)\n",
                 irSeconds, block, lightest, heaviest, heaviest / lightest, heaviestPhase);
    std::printf ("IR %d s, block %d: median own cpu %.2f us; slowest calls (us @ index, index mod 64):\n",
                 irSeconds, block, calls[calls.size() / 2].first);
    for (std::size_t i = calls.size() - 12; i < calls.size(); ++i)
        std::printf ("  %8.2f @ %6zu (%2zu)\n", calls[i].first, calls[i].second, calls[i].second % 64);
    engine.tearDown();
}

int main (int argc, char** argv)
{
    if (argc > 1 && std::string (argv[1]) == "--trace")
    {
        for (const int block : { 64, 128, 512 })
            TraceSlowestCalls (10, block);
        return 0;
    }

    // --quick: one small cell, for a fast look while tuning.
    const bool quick = argc > 1 && std::string (argv[1]) == "--quick";
    const juce::ScopedJuceInitialiser_GUI framework;
    const int samples = audioSeconds * static_cast<int> (sampleRate);
    const auto input = Noise (samples + 8192, 1u, 0.0);
    std::vector<Engine> engines { MakeVessas(), MakeZita(), MakeFramework() };
    double worstRatio = 0.0;
    std::string worstCell;

    std::printf ("Stereo convolution of %d s of noise at %.0f Hz; CPU is over all threads of the process.\n",
                 audioSeconds, sampleRate);

    for (const int irSeconds : quick ? std::vector<int> { 4 } : std::vector<int> { 1, 4, 10 })
    {
        const auto ir = Noise (irSeconds * static_cast<int> (sampleRate),
                               2u + static_cast<unsigned> (irSeconds), irSeconds / 3.0);
        const auto reference = MakeReference (input, ir);

        for (const int block : quick ? std::vector<int> { 128 } : std::vector<int> { 64, 128, 512 })
        {
            std::printf ("IR %d s, block %d:\n", irSeconds, block);
            // Two rounds in mirrored order; each engine keeps its cheaper round. Real-time paced
            // engines run once, which is all the ten-minute budget allows.
            std::vector<Result> best (engines.size());

            for (int round = 0; round < 2; ++round)
            {
                for (std::size_t e = 0; e < engines.size(); ++e)
                {
                    const auto index = round == 0 ? e : engines.size() - 1 - e;
                    if (round == 1 && engines[index].paced)
                        continue;

                    const auto result = Measure (engines[index], input, ir, block, reference);

                    if (round == 0 || result.cpuPerSecond < best[index].cpuPerSecond)
                        best[index] = result;
                }
            }

            for (const auto& r : best)
                Print (r, block);

            const double peer = std::min (best[1].cpuPerSecond, best[2].cpuPerSecond);
            const double ratio = best[0].cpuPerSecond / peer;
            std::printf ("  vessas / best peer CPU %.3f; vessas worst call / median %.2f; memory %.1f kB per "
                         "IR second and channel\n",
                         ratio, best[0].maxUs / best[0].medianUs,
                         best[0].bytes / 1024.0 / irSeconds / numChannels);

            if (ratio > worstRatio)
            {
                worstRatio = ratio;
                worstCell = "IR " + std::to_string (irSeconds) + " s, block " + std::to_string (block);
            }
        }
    }

    std::printf (
        "Per-call times are wall-clock on a shared machine; \"own cpu\" is the worst call's own CPU time.\n");
    std::printf ("Worst ratio of Vessas's total CPU to the best peer's: %.3f (%s)\n", worstRatio,
                 worstCell.c_str());
    return 0;
}
