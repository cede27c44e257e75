#pragma once

#include "audio/CaptureController.h"
#include "editor/OptionsBuilder.h"
#include "editor/WebBridge.h"
#include "library/LoadController.h"
#include "library/UserVessasController.h"
#include "visualiser/RenderVisualiserJob.h"

#include <juce_core/juce_core.h>

#include <memory>

/** The page's remote for measuring a room.

    - `get_capture_native` answers the capture's state: {"phase":"idle"|"capturing"|"analysing"|
      "ready"|"failed","error":S,"settings":{...},"hostInputs":N,"hostOutputs":N,"sampleRate":N,
      "progress":{...},"result":{...}} ("result" only when ready; its figures are the quality
      measured, the delay trimmed and the response's length and channels).
    - `start_capture_native` takes the settings (CaptureSettingsJson) and answers "true" or
      {"error":S}; malformed JSON or members of the wrong type fail the call itself.
    - `cancel_capture_native` and `discard_capture_native` end a capture or an analysis, or drop
      the result; they answer nothing.
    - `save_capture_native` takes {"path": one of the user folders, "title": S} and saves the
      result as a new vessa through the user-vessa import, then loads it; it answers "true" once
      the vessa is current, or {"error":S}. A saved result is dropped.
    - Events: `on_capture_updated_native` carries the state whenever the phase changes,
      `on_capture_progress_native` {"seconds","totalSeconds","inputPeakDbfs"} while capturing.
    - captureVisualiserResource() is the body of "/capture_visualiser.bin": the result's
      spectrogram in the visualiser's byte form, made once when the result arrives.

    The editor owns the relay: when it closes, whatever the capture was doing ends and an unsaved
    result is dropped. Message thread only. */
class CaptureRelay : public OptionsBuilder<WebBridge::Options>
{
public:
    CaptureRelay (WebBridge& bridge, CaptureController& captureController, LoadController& loadController,
                  PreferencesController& preferencesController);
    ~CaptureRelay() override;

    WebBridge::Options buildOptions (const WebBridge::Options& options) override;

    WebBridge::Resource captureVisualiserResource() const;

    /** Longer titles are refused: a folder name has its limits. */
    static constexpr size_t maximumTitleBytes = 200;

private:
    nlohmann::json StatePayload() const;
    void PhaseChanged();
    void Start (const juce::Array<juce::var>& arguments, const WebBridge::NativeFunctionCompletion& complete);
    void Save (const juce::Array<juce::var>& arguments, const WebBridge::NativeFunctionCompletion& complete);

    boost::signals2::scoped_connection phaseConnection;
    boost::signals2::scoped_connection progressConnection;
    WebBridge& bridge;
    CaptureController& captureController;
    LoadController& loadController;
    /** Only its import is used: its file chooser is never opened. */
    UserVessasController userVessas;
    Box<Spectrogram> spectrogram;
    bool saving = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CaptureRelay)
};
