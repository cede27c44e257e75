/*
 * Connects the page to the capture controller. Five native functions read the state, start, cancel
 * or discard a capture, and save its result, while the controller's two signals are forwarded as
 * page events. Every phase change rebuilds the result's spectrogram and sends the full state, and
 * progress updates send only the progress figures. Saving writes the result through a user-vessa
 * controller, cancels the capture and then asks the load controller to load what was saved; a
 * saving flag refuses a second save until that load answers. Destroying the relay disconnects both
 * signals and cancels the capture.
 */
#include "editor/CaptureRelay.h"

#include "audio/CaptureSettingsJson.h"
#include "editor/NativeArguments.h"
#include "editor/VisualiserRelay.h"
#include "library/CapturedVessaWriter.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace
{
// Gives each phase the name the page expects; the return after the switch covers a value outside
// the enumeration.
const char* PhaseName (CaptureController::Phase phase)
{
    switch (phase)
    {
        case CaptureController::Phase::idle:
            return "idle";
        case CaptureController::Phase::capturing:
            return "capturing";
        case CaptureController::Phase::analysing:
            return "analysing";
        case CaptureController::Phase::ready:
            return "ready";
        case CaptureController::Phase::failed:
            return "failed";
    }
    return "idle";
}

/** JSON has no infinities: a figure that is not finite is sent as the lowest the page shows. */
double Finite (double value)
{
    // For example, a silent input whose peak is minus infinity dBFS is sent as -200.
    return std::isfinite (value) ? value : -200.0;
}

nlohmann::json ProgressPayload (const CaptureController::Progress& progress)
{
    return { { "seconds", progress.seconds },
             { "totalSeconds", progress.totalSeconds },
             { "inputPeakDbfs", Finite (progress.inputPeakDbfs) } };
}

nlohmann::json ResultPayload (const vessas::CaptureAnalysis::Result& result)
{
    const auto& quality = result.quality;
    std::vector<double> channelPeakToNoise;
    for (const auto value : quality.channelPeakToNoiseDb)
        channelPeakToNoise.push_back (Finite (value));

    // The length is the first channel's, and an empty result gives 0 channels and 0 samples. For
    // example, 48000 samples at 48000 Hz gives lengthSeconds 1.0.
    const auto length = result.ir.empty() ? size_t { 0 } : result.ir.front().size();
    return { { "channels", result.ir.size() },
             { "lengthSamples", length },
             { "lengthSeconds", static_cast<double> (length) / result.sampleRate },
             { "sampleRate", result.sampleRate },
             { "delaySeconds", result.delaySeconds },
             { "peakToNoiseDb", Finite (quality.peakToNoiseDb) },
             { "channelPeakToNoiseDb", channelPeakToNoise },
             { "noiseFloorSeconds", quality.noiseFloorSeconds },
             { "noiseFloorReached", quality.noiseFloorReached },
             { "inputPeakDbfs", Finite (quality.inputPeakDbfs) },
             { "samplesNearFullScale", quality.samplesNearFullScale },
             { "silentChannels", quality.silentChannels },
             { "warnings", quality.warnings } };
}

std::string Describe (const CaptureSettings& settings, const vessas::CaptureAnalysis::Result& result)
{
    std::ostringstream text;
    // Whole numbers for the sweep, frequencies, rate and ratio, then one decimal for the delay in
    // milliseconds; 0.00234 s prints as "2.3 ms". The text goes into the saved vessa as its
    // description.
    text << std::fixed << std::setprecision (0) << "Captured in Vessas with a " << settings.sweepSeconds
         << " s sweep from " << settings.startHz << " Hz to " << settings.endHz << " Hz at "
         << result.sampleRate << " Hz. Peak-to-noise ratio " << result.quality.peakToNoiseDb << " dB; "
         << std::setprecision (1) << result.delaySeconds * 1000.0
         << " ms of delay trimmed before the direct sound.";
    return text.str();
}

juce::var Error (const std::string& sentence)
{
    // Every refusal reaches the page as JSON text of the form {"error": sentence}.
    return NativeArguments::Text (nlohmann::json { { "error", sentence } });
}
} // namespace

CaptureRelay::CaptureRelay (WebBridge& bridgeToUse, CaptureController& controller, LoadController& loader,
                            PreferencesController& preferencesController)
    : bridge (bridgeToUse)
    , captureController (controller)
    , loadController (loader)
    , userVessas (preferencesController)
{
    // Both connections are scoped members, so they also end if the relay is destroyed.
    phaseConnection = captureController.phaseChanged.connect ([this] { PhaseChanged(); });
    progressConnection = captureController.progressChanged.connect (
        [this]
        {
            bridge.emitEventIfBrowserIsVisible (
                "on_capture_progress_native",
                NativeArguments::Text (ProgressPayload (captureController.GetProgress())));
        });
    // Running once here means a result that is already ready when the editor opens gets its
    // spectrogram, and the page gets a first state event.
    PhaseChanged();
}

CaptureRelay::~CaptureRelay()
{
    // Nothing unsaved outlives the editor, and no capture runs without a page to stop it.
    phaseConnection.disconnect();
    progressConnection.disconnect();
    // Cancel comes after the disconnects, so any phase change it signals no longer calls back into
    // this relay while it is being destroyed.
    captureController.Cancel();
}

WebBridge::Options CaptureRelay::buildOptions (const WebBridge::Options& options)
{
    using Arguments = juce::Array<juce::var>;
    using Completion = WebBridge::NativeFunctionCompletion;

    return options
        .withNativeFunction ("get_capture_native", [this] (const Arguments&, const Completion& complete)
                             { complete (NativeArguments::Text (StatePayload())); })
        .withNativeFunction ("start_capture_native",
                             [this] (const Arguments& arguments, const Completion& complete)
                             { Start (arguments, complete); })
        .withNativeFunction ("cancel_capture_native",
                             [this] (const Arguments&, const Completion& complete)
                             {
                                 // Cancel ends a running capture or analysis and drops a ready
                                 // result, so cancel and discard share it.
                                 captureController.Cancel();
                                 complete ({});
                             })
        .withNativeFunction ("discard_capture_native",
                             [this] (const Arguments&, const Completion& complete)
                             {
                                 captureController.Cancel();
                                 complete ({});
                             })
        .withNativeFunction ("save_capture_native",
                             [this] (const Arguments& arguments, const Completion& complete)
                             { Save (arguments, complete); });
}

void CaptureRelay::Start (const juce::Array<juce::var>& arguments,
                          const WebBridge::NativeFunctionCompletion& complete)
{
    // Malformed JSON or members of the wrong type throw here and fail the call itself, rather than
    // answering {"error":...}.
    const auto settings = NativeArguments::Json (arguments).get<CaptureSettings>();
    const auto problem = captureController.Start (settings);
    // Success is the text "true", which the page reads as a JSON true.
    complete (problem.empty() ? juce::var (juce::String ("true")) : Error (problem));
}

void CaptureRelay::Save (const juce::Array<juce::var>& arguments,
                         const WebBridge::NativeFunctionCompletion& complete)
{
    const auto request = NativeArguments::Json (arguments);

    if (!request.is_object())
        throw std::invalid_argument ("the argument must be a JSON object");

    // A missing "path" or "title" makes at() throw, which fails the call like a non-object does.
    const auto path = request.at ("path").get<std::string>();
    const auto title = request.at ("title").get<std::string>();
    const auto result = captureController.GetResult();

    // Only a ready result is saved, the same test StatePayload uses before sending "result".
    if (result == nullptr || captureController.GetPhase() != CaptureController::Phase::ready)
        return complete (Error ("There is no captured room to save."));

    // The flag stays set from the load request until its completion, so a second save while the
    // first vessa loads is refused.
    if (saving)
        return complete (Error ("The capture is being saved."));

    // The limit counts UTF-8 bytes, not characters: a title of 201 bytes is refused.
    if (title.size() > maximumTitleBytes)
        return complete (Error ("The title is too long."));

    const auto& settings = captureController.GetSettings();
    const auto saved = CapturedVessaWriter::Save (
        userVessas,
        { std::filesystem::u8path (path), title, Describe (settings, *result), result->ir, result->sampleRate,
          settings.GetChannelFormat(), loadController.GetValidTargetFormats() });

    if (!saved.error.empty())
        return complete (Error (saved.error));

    // Saved: the result is now a vessa of the user's, and the capture is over.
    captureController.Cancel();

    // The write succeeded, but the writer found no selection among the valid target formats that
    // the plug-in's layout can play.
    if (!saved.selection.has_value())
        return complete (Error ("The vessa was saved, but the plug-in's layout cannot play it."));

    saving = true;
    // The weak reference lets the callback clear the flag only while the relay still exists; the
    // page's answer is sent either way.
    loadController.Load (*saved.selection,
                         [relay = juce::WeakReference<CaptureRelay> (this), complete] (bool loaded)
                         {
                             if (relay != nullptr)
                                 relay->saving = false;
                             complete (loaded ? juce::var (juce::String ("true"))
                                              : Error ("The vessa was saved, but it could not be loaded."));
                         });
}

nlohmann::json CaptureRelay::StatePayload() const
{
    // The settings go through their JSON conversion, the same form start_capture_native accepts.
    auto state = nlohmann::json { { "phase", PhaseName (captureController.GetPhase()) },
                                  { "error", captureController.GetError() },
                                  { "settings", captureController.GetSettings() },
                                  { "hostInputs", captureController.GetHostInputs() },
                                  { "hostOutputs", captureController.GetHostOutputs() },
                                  { "sampleRate", captureController.GetSampleRate() },
                                  { "progress", ProgressPayload (captureController.GetProgress()) } };

    if (const auto result = captureController.GetResult();
        result != nullptr && captureController.GetPhase() == CaptureController::Phase::ready)
        state["result"] = ResultPayload (*result);

    return state;
}

void CaptureRelay::PhaseChanged()
{
    // Cleared first, so any phase other than ready leaves no spectrogram from an earlier result to
    // be served.
    spectrogram = nullptr;

    if (const auto result = captureController.GetResult();
        result != nullptr && captureController.GetPhase() == CaptureController::Phase::ready
        && !result->ir.empty())
    {
        // The buffer takes its channel count from the result and its length from the first
        // channel. The lambda passed to Compute is its stop check and always answers no.
        const auto length = static_cast<int> (result->ir.front().size());
        juce::AudioBuffer<float> ir (static_cast<int> (result->ir.size()), length);
        for (size_t channel = 0; channel < result->ir.size(); ++channel)
            ir.copyFrom (static_cast<int> (channel), 0, result->ir[channel].data(), length);

        // A few hundred small transforms: quick enough here, and only once per capture.
        spectrogram = RenderVisualiserJob::Compute (ir, length, result->sampleRate, [] { return false; });
    }

    // The event follows the rebuild, so a page that fetches "/capture_visualiser.bin" in answer to
    // it gets the new spectrogram.
    bridge.emitEventIfBrowserIsVisible ("on_capture_updated_native", NativeArguments::Text (StatePayload()));
}

WebBridge::Resource CaptureRelay::captureVisualiserResource() const
{
    // The pointer is null when no ready result exists.
    return VisualiserRelay::SpectrogramResource (spectrogram.get());
}
