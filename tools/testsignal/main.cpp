// Writes a short stereo test signal (plucked tones, a click and a sweep) as a 24-bit WAV file, so
// the demo has something to render without shipping audio it did not make itself.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <iostream>

namespace
{
constexpr double sampleRate = 44100.0;
// Four seconds at 44.1 kHz, which is 176400 frames per channel.
constexpr int length = static_cast<int> (sampleRate * 4.0);

// Adds a decaying sine of at most 0.6 s from `start` seconds, panned linearly: pan 0.3 puts 0.7 of
// the value left and 0.3 right. By the end the envelope 0.4·e^(−9t) has fallen to about 0.0018.
void AddPluck (juce::AudioBuffer<float>& buffer, double start, double frequency, float pan)
{
    const int first = static_cast<int> (start * sampleRate);
    // Stops at the buffer's end as well, so a pluck that starts late is cut short instead of
    // written past `length`.
    for (int i = 0; first + i < length && i < static_cast<int> (sampleRate * 0.6); ++i)
    {
        const double t = i / sampleRate;
        const auto value = static_cast<float> (
            0.4 * std::exp (-t * 9.0) * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * t));
        // addSample mixes rather than overwrites, so overlapping plucks add up.
        buffer.addSample (0, first + i, value * (1.0f - pan));
        buffer.addSample (1, first + i, value * pan);
    }
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: vessas-testsignal OUT.wav\n";
        return 2;
    }

    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();

    AddPluck (buffer, 0.0, 220.0, 0.3f);
    AddPluck (buffer, 0.5, 277.2, 0.5f);
    AddPluck (buffer, 1.0, 329.6, 0.7f);
    // A single-sample click on both channels at frame 77175 (1.75 s).
    buffer.setSample (0, static_cast<int> (1.75 * sampleRate), 0.8f);
    buffer.setSample (1, static_cast<int> (1.75 * sampleRate), 0.8f);

    // A one-second logarithmic sweep from 100 Hz to 8 kHz.
    const int sweepStart = static_cast<int> (2.5 * sampleRate);
    double phase = 0.0;
    for (int i = 0; i < static_cast<int> (sampleRate); ++i)
    {
        // Rises exponentially: 80 to the power of the elapsed fraction of a second, so i = 0 gives
        // 100 Hz and half a second gives about 894 Hz. The last sample stays just under 8 kHz.
        const double frequency = 100.0 * std::pow (80.0, i / sampleRate);
        // Accumulating phase keeps the waveform continuous while the frequency changes;
        // sin(2π·f(t)·t) would jump.
        phase += 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
        // A half-sine fade from 0 up to 1 at 0.5 s and back to 0, so the sweep starts and ends
        // without a click.
        const auto fade = static_cast<float> (std::sin (juce::MathConstants<double>::pi * i / sampleRate));
        const auto value = 0.25f * fade * static_cast<float> (std::sin (phase));
        buffer.setSample (0, sweepStart + i, value);
        buffer.setSample (1, sweepStart + i, value);
    }

    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // Removing any old file first matters because JUCE's file output stream writes after the
    // existing contents.
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr ? wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0) : nullptr);

    if (writer == nullptr)
    {
        std::cerr << "vessas-testsignal: cannot write " << file.getFullPathName() << "\n";
        return 3;
    }

    // The writer took ownership of the stream when it was created, so the unique_ptr must let go
    // of it to avoid a double delete.
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, length);
    // Destroying the writer at return finishes the WAV header and closes the file.
    return 0;
}
