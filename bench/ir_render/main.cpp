// Measures the IR render path: a full render of a 3 s stereo 44.1 kHz IR for a 48 kHz engine
// against a re-render after a predelay change (three stages cached), and, through a whole plug-in
// core, the time from moving an IR parameter to the new IR reaching the engine's listeners
// (debounce + render) and to its convolver being ready for the audio thread (debounce + render +
// convolver build), for IRs of 1, 3 and 10 s. Prints medians and ratios.

#include "ir/IrEngine.h"
#include "library/VessaMetadata.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change to the wall clock during a run cannot skew a timing.
double MillisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Takes its vector by value, so sorting leaves the caller's samples in order. It needs at least
// one value. With an even count it picks the upper of the two middle values: for four samples it
// returns index 2.
double Median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

/** A decaying noise tail, like a room's response. */
juce::AudioBuffer<float> MakeIr (int channels, double seconds, double sampleRate)
{
    // The length is truncated to whole samples: 3 s at 44.1 kHz gives 132,300 frames.
    const auto length = static_cast<int> (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (channels, length);
    // The seed is fixed and the generator is made anew on each call, so every IR of a given length
    // and rate holds the same noise from run to run.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    // The envelope falls from 1 to exp(-6.9), about 0.001 or -60 dB, at the last sample, whatever
    // the length.
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            buffer.setSample (channel, i,
                              noise (random)
                                  * static_cast<float> (std::exp (-6.9 * i / (seconds * sampleRate))));

    return buffer;
}

/** Counts finished renders; the bench waits on it while the message loop runs. */
struct RenderCounter final : IrEngine::Listener
{
    // The stamp taken here is the end point of every timing, so the time WaitFor spends noticing
    // the new count is not measured.
    void RenderFinished (IrGraphState, Box<juce::AudioBuffer<float>>) override
    {
        ++count;
        finishedAt = Clock::now();
    }

    int count = 0;
    Clock::time_point finishedAt;
};

// Pumps the message loop 1 ms at a time, so that anything posted to the message thread gets
// delivered while the bench waits. It gives up with false after the timeout, 30 s by default.
bool WaitFor (const std::function<bool()>& condition, int timeoutMilliseconds = 30000)
{
    const auto start = Clock::now();

    while (!condition())
    {
        if (MillisecondsSince (start) > timeoutMilliseconds)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    return true;
}

void BenchEngineRenders()
{
    juce::ThreadPool pool;
    IrEngine engine (pool);
    RenderCounter counter;
    engine.AddListener (&counter);

    std::vector<double> full, predelay;

    for (int run = 0; run < 7; ++run)
    {
        IrGraphState state;
        state.targetFormat = TargetFormat::stereo;
        // Each run gets its own path and a freshly built buffer. The printout counts this first
        // request as a four-stage render.
        state.irPath = "/bench/ir-" + std::to_string (run);
        state.baseIr = MakeBox<juce::AudioBuffer<float>> (MakeIr (2, 3.0, 44100.0));
        state.irSampleRate = 44100.0;
        state.engineSampleRate = 48000.0;
        state.internalBlockSize = 512;
        state.reverbTime = 1.0f;
        state.resample = 100.0f;

        // The count is taken before the request, so the wait ends only on a render finished after
        // it, and only once the engine is no longer loading.
        auto before = counter.count;
        auto start = Clock::now();
        engine.RenderState (state);
        WaitFor ([&] { return counter.count > before && !engine.IsLoading(); });
        full.push_back (std::chrono::duration<double, std::milli> (counter.finishedAt - start).count());

        // Only the predelay differs from the state just rendered. The printout counts this as the
        // one-stage re-render.
        state.predelay = 20.0f + static_cast<float> (run);
        before = counter.count;
        start = Clock::now();
        engine.RenderState (state);
        WaitFor ([&] { return counter.count > before && !engine.IsLoading(); });
        predelay.push_back (std::chrono::duration<double, std::milli> (counter.finishedAt - start).count());
    }

    // With seven runs, the median is the fourth-fastest sample, at index 3.
    const auto fullMedian = Median (full);
    const auto predelayMedian = Median (predelay);
    std::printf ("engine, 3 s stereo 44.1 kHz IR for a 48 kHz engine (median of %zu, request to listener):\n",
                 full.size());
    std::printf ("  full render (4 stages)          %8.2f ms\n", fullMedian);
    std::printf ("  predelay re-render (1 stage)    %8.2f ms   ratio to full %.3f (target < 0.1)\n",
                 predelayMedian, predelayMedian / fullMedian);
    // Each run adds four stages for the full render and one for the predelay change: 7 × 5 = 35.
    std::printf ("  stages run in total             %d (expected %zu)\n", engine.GetStagesRun(),
                 full.size() * 5);
    engine.RemoveListener (&counter);
}

bool WriteWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // The old file is deleted first because juce::FileOutputStream writes after any existing
    // content.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate,
                             static_cast<unsigned int> (buffer.getNumChannels()), 24, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

void BenchParameterToRender()
{
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto vessaFolder = folder.getFile();

    std::printf (
        "\nplug-in core, parameter change to rendered IR at the engine's listeners (debounce %d ms +\n"
        "render), and to the new convolver built and queued for the next audio block (+ build):\n",
        IrController::debounceMilliseconds);

    for (const auto seconds : { 1.0, 3.0, 10.0 })
    {
        const auto irFolder =
            vessaFolder.getChildFile ("impulse_responses").getChildFile (juce::String (seconds));
        irFolder.createDirectory();
        WriteWav (irFolder.getChildFile ("ir.wav"), MakeIr (2, seconds, 44100.0), 44100.0);

        // A fresh processor for each IR length keeps renders and caches from one length out of the
        // next.
        AudioPluginAudioProcessor processor;
        auto& core = processor.GetCore();
        RenderCounter counter;
        core.irEngine.AddListener (&counter);
        processor.prepareToPlay (48000.0, 512);

        core.irController.LoadIr ({ irFolder, ChannelFormat::stereo,
                                    PositionMap { std::string ("ir.wav"), std::nullopt, std::nullopt },
                                    TargetFormat::stereo });
        // Waits out the initial load and its convolver build, so neither is counted in the
        // parameter timings.
        WaitFor (
            [&] {
                return counter.count > 0 && !core.irEngine.IsLoading() && !core.convolutionEngine.IsLoading();
            });

        std::vector<double> rendered, built;
        // The value is given in the parameter's own units and normalised for the host call. Two
        // times are kept per move: to the listener's stamp, and to the moment the convolution
        // engine has stopped loading.
        const auto measure = [&] (juce::AudioParameterFloat& parameter, float value)
        {
            const auto before = counter.count;
            const auto start = Clock::now();
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
            WaitFor ([&] { return counter.count > before && !core.irEngine.IsLoading(); });
            WaitFor ([&] { return !core.convolutionEngine.IsLoading(); });
            rendered.push_back (
                std::chrono::duration<double, std::milli> (counter.finishedAt - start).count());
            built.push_back (MillisecondsSince (start));
        };

        // Five runs of three moves give 15 samples per length. Each move sets a value different
        // from the one before, so every move is a real change.
        for (int run = 0; run < 5; ++run)
        {
            measure (*core.parameters.predelay, 10.0f + static_cast<float> (run));
            measure (*core.parameters.reverbTime, 90.0f - static_cast<float> (run));
            measure (*core.parameters.resampler, 90.0f - static_cast<float> (run));
        }

        std::printf (
            "  %4.0f s IR: rendered %7.2f ms, convolver ready %7.2f ms (median over predelay, reverb "
            "time and resample moves; target < 100 ms for 3 s)\n",
            seconds, Median (rendered), Median (built));
        // The counter was declared after the processor, so it is destroyed first; removing it here
        // keeps the engine from calling a listener that no longer exists.
        core.irEngine.RemoveListener (&counter);
    }
}
} // namespace

int main()
{
    // Sets up the message manager that WaitFor pumps.
    const juce::ScopedJuceInitialiser_GUI framework;
    BenchEngineRenders();
    BenchParameterToRender();
    return 0;
}
