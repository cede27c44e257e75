#pragma once

#include "ir/IrEngine.h"
#include "ir/IrFiles.h"
#include "ir/IrGraphState.h"
#include "ir/IrParameterValues.h"
#include "ir/IrReader.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <mutex>

/** Owns the plug-in's one live IrGraphState: folds the five IR-shaping values, the host's sample
    rate, the internal block size and newly loaded IRs into it, and asks the IR engine to render.
    Value, rate and block-size changes are debounced: a render starts 12 ms after the last of a
    burst, with the final values. A load renders at once.

    Threads: SetParameterValues, SetSampleRate and SetInternalBlockSize on the message thread;
    LoadIr on the loading worker (it reads files outside the lock); GetState anywhere but the audio
    thread. The controller never sees the audio thread: the plug-in's parameter watcher hands it
    plain values on the message thread. */
class IrController final : private juce::Timer
{
public:
    /** Renders nothing until an IR is loaded. */
    explicit IrController (IrEngine& engine);
    ~IrController() override;

    IrController (const IrController&) = delete;
    IrController& operator= (const IrController&) = delete;

    /** Stores new IR-shaping values and starts the debounce; equal values change nothing. */
    void SetParameterValues (const IrParameterValues& values);
    /** Stores a new host rate and starts the debounce; the same rate changes nothing. */
    void SetSampleRate (double sampleRate);
    /** Stores the convolution partition size and starts the debounce. */
    void SetInternalBlockSize (int blockSize);
    IrGraphState GetState() const;

    /** True while a change waits out its debounce: a render is still to be asked for. */
    bool IsRenderPending() const noexcept { return renderPending.load(); }

    /** Reads the IR's files, makes the remix the base IR and renders it at once. Throws IrReader's
        exceptions when the files cannot be read; a failed load leaves the state untouched. A format
        combination without a remix rule stores an empty base IR, which the engine never renders. */
    void LoadIr (const IrFiles& files);

    /** The second half of LoadIr, for a caller that read the files itself (IrReader::ReadIr) and
        decided only afterwards that they are still wanted. */
    void SetBaseIr (const IrFiles& files, IrFileData read);

    static constexpr int debounceMilliseconds = 12;

private:
    void timerCallback() override;
    void StartDebounce();

    IrEngine& engine;
    mutable std::mutex mutex;
    IrGraphState state;
    std::atomic<bool> renderPending { false };
    std::atomic<double> lastChangeMilliseconds { 0.0 };
};
