#pragma once

#include "ir/IrEngine.h"
#include "ir/IrGraphState.h"
#include "library/VessaMetadata.h"
#include "plugin/PluginParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>

/** Owns the plug-in's one live IrGraphState: folds changes of the five IR parameters, the host's
    sample rate, the internal block size and newly loaded IRs into it, and asks the IR engine to
    render. Parameter, rate and block-size changes are debounced: a render starts 12 ms after the
    last of a burst, with the final values. A load renders at once.

    Threads: parameter changes may arrive on any thread, the audio thread included. There the
    controller only raises an atomic flag (no lock, no allocation, no timer call); a watch on the
    message thread picks it up within parameterWatchIntervalMilliseconds and starts the debounce.
    On the message thread a change starts the debounce directly. SetSampleRate and
    SetInternalBlockSize on the message thread; LoadIr on the loading worker (it reads files
    outside the lock); GetState anywhere but the audio thread. */
class IrController final : public juce::AudioProcessorParameter::Listener, public juce::Timer
{
public:
    /** `webVessasFolder` is where web vessas are cached, one folder per vessa id. Registers with the
        five IR parameters and reads them; renders nothing. */
    IrController (IrEngine& engine, const PluginParameters& parameters, juce::File webVessasFolder);
    ~IrController() override;

    IrController (const IrController&) = delete;
    IrController& operator= (const IrController&) = delete;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    void timerCallback() override;

    /** Stores a new host rate and starts the debounce; the same rate changes nothing. */
    void SetSampleRate (double sampleRate);
    /** Stores the convolution partition size and starts the debounce. */
    void SetInternalBlockSize (int blockSize);
    IrGraphState GetState() const;

    /** Reads the selected IR, makes it the base IR and renders it at once. Throws when the IR cannot
        be read (IrReader's exceptions), when the record lacks what locating it needs (a user vessa's
        pathAttribute, a web vessa's id, the IR's channel format or position map: the optional's
        access error), or when a name in it leaves its folder (IrReader::NoIrFileException). A failed
        load leaves the state untouched. A format combination without a remix rule stores an empty
        base IR, which the engine never renders. */
    void LoadIr (const IrSelection& selection);

    static constexpr int debounceMilliseconds = 12;
    static constexpr int parameterWatchIntervalMilliseconds = 5;

private:
    /** Picks up parameter changes that arrived off the message thread. */
    class ParameterWatch final : public juce::Timer
    {
    public:
        explicit ParameterWatch (IrController& owner);
        void timerCallback() override;

    private:
        IrController& owner;
    };

    void UpdateFromParameters();
    void StartDebounce();
    juce::File ResolveIrDirectory (const IrSelection& selection) const;

    IrEngine& engine;
    const PluginParameters& parameters;
    const juce::File webVessasFolder;
    mutable std::mutex mutex;
    IrGraphState state;
    /** Recorded once: asking the framework which thread is the message thread takes a lock. */
    const juce::Thread::ThreadID messageThread;
    std::atomic<bool> parametersChanged { false };
    std::atomic<double> lastChangeMilliseconds { 0.0 };
    ParameterWatch parameterWatch { *this };
};
