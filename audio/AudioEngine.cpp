#include "audio/AudioEngine.h"

#include "ir/TargetFormats.h"

namespace
{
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
    if (renderedIr == nullptr || renderedIr->getNumChannels() == 0 || renderedIr->getNumSamples() == 0)
        return;

    const auto output = processor.getBusesLayout().getMainOutputChannelSet();

    if (SupportsTargetFormat (output, state.targetFormat))
        convolutionEngine.LoadIR (juce::dsp::AudioBlock<const float> (*renderedIr),
                                  MakeConvolverSpec (state));

    lastState = std::move (state);
}

vessas::Convolver::ConvolverSpec AudioEngine::MakeConvolverSpec (const IrGraphState& state) const
{
    vessas::Convolver::ConvolverSpec spec;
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
    notificationQueue.Drain();
}
