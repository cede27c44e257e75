/*
 * Connects the IR renderer to the convolution engine on the message thread, and passes the audio
 * thread's player reports on to the player controller. RenderFinished keeps every non-empty render
 * as the last state and IR. It loads that render only when the processor's main output set
 * supports the render's target format. PrepareForLayout later drops a loaded IR that no longer
 * fits and reloads the kept one once it fits again. Load records the loaded format and the tail
 * length that GetTailSeconds reads from any thread. A timer drains the notification queue.
 */
#include "audio/AudioEngine.h"

#include "ir/TargetFormats.h"

namespace
{
// Period, in milliseconds, of the timer that drains player reports.
constexpr int notificationPollMilliseconds = 100;
}

AudioEngine::AudioEngine (NotificationQueue& notificationQueueToUse,
                          vessas::ConvolutionEngine& convolutionEngineToUse,
                          PlayerControllerNotificationDelegate& playerControllerToUse,
                          juce::AudioProcessor& processorToUse)
    : playerController (playerControllerToUse)
    , processor (processorToUse)
    , notificationQueue (notificationQueueToUse)
    , convolutionEngine (convolutionEngineToUse)
{
    startTimer (notificationPollMilliseconds);
}

AudioEngine::~AudioEngine()
{
    stopTimer();
}

void AudioEngine::RenderFinished (IrGraphState state, Box<juce::AudioBuffer<float>> renderedIr)
{
    // A missing or zero-sized render is ignored outright, so the last state and IR stay those of
    // the previous render.
    if (renderedIr == nullptr || renderedIr->getNumChannels() == 0 || renderedIr->getNumSamples() == 0)
        return;

    const auto output = processor.getBusesLayout().getMainOutputChannelSet();

    // A render the current output cannot take is still kept below, so PrepareForLayout can load it
    // when the layout fits.
    if (SupportsTargetFormat (output, state.targetFormat))
        Load (state, *renderedIr);

    // These moves come after Load because MakeConvolverSpec compares the new IR path with the
    // previous state's path; moving first would make sameIr always true.
    lastState = std::move (state);
    lastIr = std::move (renderedIr);
}

void AudioEngine::PrepareForLayout (const juce::AudioChannelSet& output)
{
    // An IR rendered for another layout must never be convolved: it is dropped, and audio passes
    // through until a fitting one arrives.
    if (loadedFormat.has_value() && !SupportsTargetFormat (output, *loadedFormat))
    {
        convolutionEngine.DiscardConvolvers();
        loadedFormat.reset();
        tailSeconds = 0.0;
    }

    // Back on a layout the last IR fits, with nothing else to play: that IR sounds again. Its
    // renders are all cached, so rendering it anew would report nothing.
    if (!convolutionEngine.HoldsConvolver() && lastIr != nullptr
        && SupportsTargetFormat (output, lastState.targetFormat))
        Load (lastState, *lastIr);
}

void AudioEngine::Load (const IrGraphState& state, const juce::AudioBuffer<float>& ir)
{
    convolutionEngine.LoadIR (juce::dsp::AudioBlock<const float> (ir), MakeConvolverSpec (state));
    loadedFormat = state.targetFormat;
    // The tail is the sample count over the engine rate: 96000 samples at 48000 Hz gives 2.0 s. A
    // non-positive rate gives 0 instead of a division by zero.
    tailSeconds = state.engineSampleRate > 0.0 ? ir.getNumSamples() / state.engineSampleRate : 0.0;
}

vessas::Convolver::ConvolverSpec AudioEngine::MakeConvolverSpec (const IrGraphState& state) const
{
    vessas::Convolver::ConvolverSpec spec;
    // Compared with the state before this one, since lastState is only replaced after Load.
    spec.sameIr = state.irPath == lastState.irPath;

    switch (state.targetFormat)
    {
        case TargetFormat::mono:
            spec.inputChannels = { 0 };
            spec.outputChannels = { 0 };
            break;
        case TargetFormat::stereo:
            spec.inputChannels = { 0, 1 };
            spec.outputChannels = { 0, 1 };
            break;
        case TargetFormat::trueStereo:
            // The IR's channels are L->L, L->R, R->L, R->R.
            spec.inputChannels = { 0, 0, 1, 1 };
            spec.outputChannels = { 0, 1, 0, 1 };
            break;
        case TargetFormat::foa:
        case TargetFormat::quadraphonic:
            // Both four-channel formats map IR channel n onto channel n, for n from 0 to 3.
            spec.inputChannels = { 0, 1, 2, 3 };
            spec.outputChannels = { 0, 1, 2, 3 };
            break;
    }

    spec.blockSize = state.internalBlockSize;
    return spec;
}

void AudioEngine::operator() (const PlayerState& state)
{
    playerController.PlayerStateChanged (state);
}

void AudioEngine::timerCallback()
{
    // Runs on the message thread, so the player controller hears reports only there.
    notificationQueue.Drain();
}
