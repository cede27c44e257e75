#pragma once

#include "audio/AudioGraph.h"
#include "ir/IrController.h"
#include "ir/IrParameterValues.h"
#include "plugin/PluginParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <mutex>
#include <optional>

/** The one place that turns the host's parameters into the plain values the DSP reads.

    The audio graph asks for its mixing values once per block (GetBlockValues: atomic reads and a
    little arithmetic, no lock, no allocation), so a move of those is heard in the next block.

    The IR controller is fed on the message thread. A move of one of the five IR-shaping values made
    on the message thread (the page's knobs, a restored state, a host that automates from its user
    interface) is handed over at once. A move made on any other thread, the host's audio thread
    included, only reaches the watcher's listener, which then does nothing at all: a slow timer
    compares the values with the ones last handed over and passes a change on within
    fallbackIntervalMilliseconds. An idle instance therefore runs no fast timer, and the audio
    thread never takes a lock, allocates or posts a message on the watcher's behalf.

    Construct and destroy on the message thread; Flush and HasPendingChange on any thread but the
    audio thread; GetBlockValues on any thread. */
class ParameterWatcher final : private juce::AudioProcessorParameter::Listener, private juce::Timer
{
public:
    /** Hands the current values to the controller at once, then watches. */
    ParameterWatcher (const PluginParameters& parameters, IrController& irController);
    ~ParameterWatcher() override;

    ParameterWatcher (const ParameterWatcher&) = delete;
    ParameterWatcher& operator= (const ParameterWatcher&) = delete;

    AudioGraph::BlockValues GetBlockValues() const noexcept;
    IrParameterValues GetIrParameterValues() const noexcept;

    /** Hands a change the watcher has not passed on yet to the controller now. */
    void Flush();
    /** An IR-shaping value moved since the last hand-over. */
    bool HasPendingChange() const;

    static constexpr int fallbackIntervalMilliseconds = 50;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override;
    std::array<juce::AudioParameterFloat*, 5> IrShapingParameters() const noexcept;

    const PluginParameters parameters;
    IrController& irController;
    // The framework's own "is this the message thread?" takes a lock, which the audio thread must
    // not; the timer keeps this copy of the answer current instead.
    std::atomic<juce::Thread::ThreadID> messageThread { nullptr };
    // A host may restore a state, and so flush, from a thread of its own while the timer runs.
    mutable std::mutex handOverMutex;
    std::optional<IrParameterValues> handedOver;
};
