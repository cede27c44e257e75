#include "audio/AudioGraph.h"

namespace
{
/** A fader move ramps over a tenth of a second: long enough to be click-free, short enough to feel
    immediate. */
constexpr float gainRampSeconds = 0.1f;

void ResetRamp (juce::SmoothedValue<float>& gain, double sampleRate)
{
    gain.reset (sampleRate, gainRampSeconds);
    gain.setCurrentAndTargetValue (gain.getTargetValue());
}
} // namespace

AudioGraph::AudioGraph (NotificationQueue& notificationQueueToUse, ChannelMeterGroup& inputMetersToUse,
                        ChannelMeterGroup& outputMetersToUse, const PluginParameters& parametersToUse,
                        vessas::ConvolutionEngine& convolutionEngineToUse)
    : notificationQueue (notificationQueueToUse)
    , inputMeters (inputMetersToUse)
    , outputMeters (outputMetersToUse)
    , parameters (parametersToUse)
    , convolutionEngine (convolutionEngineToUse)
{
    dryWetMixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
}

void AudioGraph::Prepare (const juce::dsp::ProcessSpec& spec, const juce::AudioProcessor::BusesLayout& layout)
{
    dryWetMixer.prepare (spec);
    convolutionEngine.prepare (spec);
    inputMeters.Resize (layout.getMainInputChannels());
    outputMeters.Resize (layout.getMainOutputChannels());
    player.prepare (spec);
    equaliser.prepare (spec);
    convolutionEngine.reset();
    ResetRamp (inputGain, spec.sampleRate);
    ResetRamp (outputGain, spec.sampleRate);
}

void AudioGraph::Reset()
{
    dryWetMixer.reset();
    convolutionEngine.reset();
    equaliser.reset();
    player.reset();
}

void AudioGraph::Process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
{
    auto& block = context.getOutputBlock();

    inputGain.setTargetValue (PluginParameters::DecibelsToGain (parameters.inputGain->get()));
    outputGain.setTargetValue (PluginParameters::DecibelsToGain (parameters.outputGain->get()));
    dryWetMixer.setWetMixProportion (PluginParameters::WetProportion (*parameters.dryWetMix));
    equaliser.SetGains (PluginParameters::DecibelsToGain (parameters.bass->get()),
                        PluginParameters::DecibelsToGain (parameters.treble->get()));

    block.multiplyBy (inputGain);
    player.process (context);
    inputMeters.Update (block);
    dryWetMixer.pushDrySamples (block);
    convolutionEngine.process (context);
    equaliser.process (context);
    dryWetMixer.mixWetSamples (block);
    block.multiplyBy (outputGain);
    outputMeters.Update (block);
}

void AudioGraph::operator() (const PlayerState& command)
{
    player.ApplyCommand (command);
}
