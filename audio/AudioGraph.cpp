/*
 * Runs the per-block signal chain on the audio thread and owns the preview player that player
 * commands drive. Prepare sizes every stage and both meter groups for the host's spec and layout,
 * and it settles the gain ramps. Reset also resets the player and the capture, while ClearHistory
 * clears only the mix, convolution and filter history. Process takes the block's mixing values
 * first, then passes one block through each stage in place.
 */
#include "audio/AudioGraph.h"

namespace
{
/** A fader move ramps over a tenth of a second: long enough to be click-free, short enough to feel
    immediate. */
constexpr float gainRampSeconds = 0.1f;

// Sets the ramp length for the new rate, then snaps the current value to the target, so a
// re-prepare does not glide from a stale value.
void ResetRamp (juce::SmoothedValue<float>& gain, double sampleRate)
{
    gain.reset (sampleRate, gainRampSeconds);
    gain.setCurrentAndTargetValue (gain.getTargetValue());
}
} // namespace

AudioGraph::AudioGraph (NotificationQueue& notificationQueueToUse, ChannelMeterGroup& inputMetersToUse,
                        ChannelMeterGroup& outputMetersToUse,
                        vessas::ConvolutionEngine& convolutionEngineToUse, CaptureProcessor& captureProcessor)
    : notificationQueue (notificationQueueToUse)
    , inputMeters (inputMetersToUse)
    , outputMeters (outputMetersToUse)
    , convolutionEngine (convolutionEngineToUse)
    , capture (captureProcessor)
{
    // Linear rule: with wet proportion p the output is (1 - p) times dry plus p times wet.
    dryWetMixer.setMixingRule (juce::dsp::DryWetMixingRule::linear);
}

void AudioGraph::Prepare (const juce::dsp::ProcessSpec& spec, const juce::AudioProcessor::BusesLayout& layout)
{
    dryWetMixer.prepare (spec);
    convolutionEngine.prepare (spec);
    inputMeters.Resize (layout.getMainInputChannels());
    outputMeters.Resize (layout.getMainOutputChannels());
    player.prepare (spec);
    capture.Prepare (spec.sampleRate);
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
    capture.Reset();
}

void AudioGraph::ClearHistory() noexcept
{
    dryWetMixer.reset();
    convolutionEngine.ClearHistory();
    equaliser.reset();
}

void AudioGraph::Process (const juce::dsp::ProcessContextReplacing<float>& context,
                          const BlockValues& values) noexcept
{
    auto& block = context.getOutputBlock();

    // Only the targets are set here. multiplyBy advances the smoothed values sample by sample, so
    // a change glides across blocks.
    inputGain.setTargetValue (values.inputGain);
    outputGain.setTargetValue (values.outputGain);
    dryWetMixer.setWetMixProportion (values.wetProportion);
    equaliser.SetGains (values.bassGain, values.trebleGain);

    capture.Record (block);
    block.multiplyBy (inputGain);
    player.process (context);
    inputMeters.Update (block);
    // The dry copy is taken after the player, so previewed audio also reaches the dry path.
    dryWetMixer.pushDrySamples (block);
    convolutionEngine.process (context);
    equaliser.process (context);
    dryWetMixer.mixWetSamples (block);
    block.multiplyBy (outputGain);
    // Runs after the output gain and before the output meters, so the meters show the sweep as it
    // leaves the plug-in.
    capture.Play (block);
    outputMeters.Update (block);
}

void AudioGraph::operator() (const PlayerState& command)
{
    player.ApplyCommand (command);
}
