#pragma once

#include "audio/NotificationQueue.h"
#include "audio/PlayerState.h"
#include "audio/RecordingCache.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

/** The preview player: plays one of the two built-in recordings in place of the host's input, once
    or looped, and reports every change of its state on the notification queue.

    prepare takes the recordings at the host's rate from RecordingCache, which decodes them once per
    process and rate, so process only copies and multiplies. A stop, or a change of recording while one
    plays, fades out over 0.05 s and then reports playing = false; a new recording never starts by
    itself.

    Threads: construction, prepare and reset on the message thread while the host is not
    processing. ApplyCommand and process on the audio thread: they never allocate, lock or wait,
    and a full notification queue only loses the report. */
class PlayerProcessor final : public juce::dsp::ProcessorBase
{
public:
    explicit PlayerProcessor (NotificationQueue& notificationQueue);
    ~PlayerProcessor() override;

    /** Stops playback, then takes both recordings at `spec`'s rate. */
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    /** While a recording plays, replaces the block with it; otherwise leaves the block alone. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) override;
    /** Stops at once and lets go of the recordings. */
    void reset() override;

    /** Applies a command from the message thread and reports the resulting state. */
    void ApplyCommand (const PlayerState& command) noexcept;

    /** Samples of a recording as prepared for the host's rate; 0 before prepare. */
    int GetSoundLength (PlayerResource resource) const noexcept;

    /** The fade of a stop or of a change of recording. */
    static constexpr float fadeSeconds = 0.05f;
    /** The most a command may ask for; louder would clip the chain's input. */
    static constexpr float maximumGain = 2.0f;

private:
    void Report() noexcept;

    /** Mono, in PlayerResource order; played into every output channel. */
    std::vector<RecordingCache::Sound> sounds;
    int position = 0;
    NotificationQueue& notificationQueue;
    PlayerState state;
    bool stopping = false;
    PlayerResource requestedResource = PlayerResource::snare;
    juce::LinearSmoothedValue<float> gain;
};
