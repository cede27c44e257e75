#pragma once

#include "audio/AudioGraph.h"
#include "ir/IrController.h"
#include "ir/IrParameterValues.h"
#include "plugin/PluginParameters.h"

#include <juce_events/juce_events.h>

#include <optional>

/** The one place that turns the host's parameters into the plain values the DSP reads.

    The audio graph asks for its mixing values once per block (GetBlockValues: atomic reads and a
    little arithmetic, no lock, no allocation). The IR controller is fed on the message thread: a
    timer compares the five IR-shaping values with the ones last handed over and passes on a
    change. Polling rather than listening keeps the host's automation thread out of it entirely,
    whichever thread the host sets parameters on.

    Construct, Flush and destroy on the message thread; GetBlockValues on any thread. */
class ParameterWatcher final : private juce::Timer
{
public:
    /** Hands the current values to the controller at once, then watches. */
    ParameterWatcher (const PluginParameters& parameters, IrController& irController);
    ~ParameterWatcher() override;

    ParameterWatcher (const ParameterWatcher&) = delete;
    ParameterWatcher& operator= (const ParameterWatcher&) = delete;

    AudioGraph::BlockValues GetBlockValues() const noexcept;
    IrParameterValues GetIrParameterValues() const noexcept;

    /** Hands a change the timer has not seen yet to the controller now. */
    void Flush();
    /** An IR-shaping value moved since the last hand-over. */
    bool HasPendingChange() const noexcept;

    static constexpr int watchIntervalMilliseconds = 5;

private:
    void timerCallback() override;

    const PluginParameters parameters;
    IrController& irController;
    std::optional<IrParameterValues> handedOver;
};
