#pragma once

#include "capture/ExponentialSweep.h"
#include "capture/OfflineConvolver.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace CaptureTestSupport
{
using Channels = std::vector<std::vector<float>>;

/** The full linear convolution a * b. */
inline std::vector<float> Convolve (const std::vector<float>& a, const std::vector<float>& b)
{
    const vessas::OfflineConvolver convolver (b);
    return convolver.Convolve (a.data(), a.size(), 0, a.size() + b.size() - 1);
}

/** A small stereo room: a direct sound on each side, the right one 17 samples later and 3 dB
    quieter, then a decaying noise tail of `seconds` with a 60 dB decay in half that. */
inline Channels SmallRoom (double sampleRate, double seconds = 0.25)
{
    const auto length = static_cast<size_t> (seconds * sampleRate);
    std::mt19937 random (7);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    Channels room (2, std::vector<float> (length, 0.0f));
    room[0][0] = 0.8f;
    room[1][17] = 0.8f * 0.707f;
    const auto decayPerSample = std::log (1000.0) / (0.5 * seconds * sampleRate);
    // The tail's energy the same at every rate, and the sweep's echo in it well below full scale.
    const auto tailLevel = static_cast<float> (0.015 * std::sqrt (48000.0 / sampleRate));

    for (size_t i = static_cast<size_t> (0.002 * sampleRate); i < length; ++i)
        for (auto& channel : room)
            channel[i] += tailLevel * noise (random)
                          * static_cast<float> (std::exp (-decayPerSample * static_cast<double> (i)));

    return room;
}

inline Channels ReadDemoHall()
{
    const auto file = juce::File (VESSAS_SOURCE_DIR)
                          .getChildFile ("resources/demo/Demo Hall/impulse_responses/Hall/centre.wav");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Channels hall;

    if (reader == nullptr)
        return hall;

    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels),
                                     static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        hall.emplace_back (buffer.getReadPointer (channel),
                           buffer.getReadPointer (channel) + buffer.getNumSamples());

    return hall;
}

/** What a microphone records when `played` sounds in `room`: `latency` samples of nothing first,
    then the room's response to it, `tail` samples of room after `played` ends, and white noise of
    `noiseDbfs` RMS over all of it. */
inline Channels Record (const std::vector<float>& played, const Channels& room, size_t latency, size_t tail,
                        double noiseDbfs, unsigned seed = 1)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> noise (0.0f, static_cast<float> (std::pow (10.0, noiseDbfs / 20.0)));
    Channels recording;

    for (const auto& response : room)
    {
        const auto heard = Convolve (played, response);
        auto& channel = recording.emplace_back (latency + played.size() + tail, 0.0f);

        for (size_t i = 0; i + latency < channel.size() && i < heard.size(); ++i)
            channel[i + latency] = heard[i];

        for (auto& sample : channel)
            sample += noise (random);
    }

    return recording;
}

/** The known room as the capture can hold it: convolved with the sweep and its inverse filter,
    over the room's own length. */
inline Channels BandLimited (const Channels& room, const vessas::ExponentialSweep& sweep)
{
    const auto length = room.front().size();
    const auto sweepLength = static_cast<size_t> (sweep.GetLength());
    const auto samples = sweep.MakeSamples();
    const vessas::OfflineConvolver inverse (sweep.MakeInverseFilter());
    // The sweep and filter's impulse, from length - 1 before its centre to length - 1 after; it is
    // 2 sweepLength - 1 long, and zero beyond.
    const auto before = std::min (length - 1, sweepLength - 1);
    auto impulse = std::vector<float> (length - 1 - before, 0.0f);
    const auto middle =
        inverse.Convolve (samples.data(), samples.size(), sweepLength - 1 - before, sweepLength - 1 + length);
    impulse.insert (impulse.end(), middle.begin(), middle.end());
    const vessas::OfflineConvolver impulseConvolver (impulse);
    Channels limited;

    for (const auto& channel : room)
        limited.push_back (impulseConvolver.Convolve (channel.data(), length, length - 1, 2 * length - 1));

    return limited;
}

struct Match
{
    long delay = 0;       // recovered[k + delay] stands for reference[k]
    double gain = 0.0;    // reference ~ gain * recovered
    double errorDb = 0.0; // error energy over the reference's, in dB
};

/** Aligns `recovered` to `reference` with one least-squares delay and gain for all channels and
    measures what is left over the reference's length. */
inline Match Compare (const Channels& recovered, const Channels& reference)
{
    const auto length = reference.front().size();
    const auto recoveredLength = recovered.front().size();
    // Cross-correlation, summed over channels: lag m - (length - 1) at index m.
    std::vector<double> correlation (recoveredLength + length - 1, 0.0);

    for (size_t c = 0; c < reference.size(); ++c)
    {
        std::vector<float> reversed (reference[c].rbegin(), reference[c].rend());
        const auto product = Convolve (recovered[c], reversed);
        for (size_t m = 0; m < correlation.size(); ++m)
            correlation[m] += product[m];
    }

    const auto best = std::max_element (correlation.begin(), correlation.end()) - correlation.begin();
    Match match;
    match.delay = static_cast<long> (best) - static_cast<long> (length - 1);

    const auto at = [&] (size_t c, size_t k)
    {
        const auto index = static_cast<long> (k) + match.delay;
        return index >= 0 && index < static_cast<long> (recoveredLength)
                   ? static_cast<double> (recovered[c][static_cast<size_t> (index)])
                   : 0.0;
    };

    double cross = 0.0, own = 0.0, referenceEnergy = 0.0;
    for (size_t c = 0; c < reference.size(); ++c)
        for (size_t k = 0; k < length; ++k)
        {
            cross += reference[c][k] * at (c, k);
            own += at (c, k) * at (c, k);
            referenceEnergy += static_cast<double> (reference[c][k]) * reference[c][k];
        }

    match.gain = own > 0.0 ? cross / own : 0.0;
    double error = 0.0;
    for (size_t c = 0; c < reference.size(); ++c)
        for (size_t k = 0; k < length; ++k)
        {
            const auto difference = reference[c][k] - match.gain * at (c, k);
            error += difference * difference;
        }

    match.errorDb = 10.0 * std::log10 (std::max (error, 1.0e-300) / referenceEnergy);
    return match;
}
} // namespace CaptureTestSupport
