#include "audio/RecordingCache.h"

#include "foundation/Resample.h"
#include "ir/Mpg123AudioFormat.h"

#include <VessasRecordings.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <map>
#include <mutex>
#include <utility>

namespace
{
struct Recording
{
    const char* data;
    int size;
};

/** In PlayerResource order. */
const Recording recordings[] = {
    { VessasRecordings::snare_mp3, VessasRecordings::snare_mp3Size },
    { VessasRecordings::voice_mp3, VessasRecordings::voice_mp3Size },
};

juce::AudioBuffer<float> Decode (const Recording& recording, double sampleRate)
{
    juce::AudioBuffer<float> sound;
    // libmpg123 rather than the framework's decoder: many times faster, most of all in the
    // unoptimised debug and sanitizer builds. The stream reads the embedded bytes in place.
    Mpg123AudioFormat mp3;
    const std::unique_ptr<juce::AudioFormatReader> reader (mp3.createReaderFor (
        new juce::MemoryInputStream (recording.data, static_cast<size_t> (recording.size), false), true));

    if (reader == nullptr || reader->sampleRate <= 0.0 || sampleRate <= 0.0 || reader->lengthInSamples <= 0
        || reader->lengthInSamples > std::numeric_limits<int>::max())
        return sound;

    juce::AudioBuffer<float> decoded (1, static_cast<int> (reader->lengthInSamples));
    reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, false);
    Resample (decoded, sound, static_cast<float> (reader->sampleRate / sampleRate),
              static_cast<float> (reader->sampleRate), ResampleMode::filtered);
    return sound;
}
} // namespace

RecordingCache::Sound RecordingCache::Get (PlayerResource resource, double sampleRate)
{
    static std::mutex mutex;
    // Weak, so a rate no instance plays any more gives its memory back.
    static std::map<std::pair<PlayerResource, double>, std::weak_ptr<const juce::AudioBuffer<float>>> sounds;

    const auto index = static_cast<size_t> (resource);
    if (index >= std::size (recordings))
        return std::make_shared<const juce::AudioBuffer<float>>();

    const std::lock_guard lock (mutex);
    auto& entry = sounds[{ resource, sampleRate }];

    if (auto sound = entry.lock())
        return sound;

    Sound sound = std::make_shared<const juce::AudioBuffer<float>> (Decode (recordings[index], sampleRate));
    entry = sound;
    return sound;
}
