#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The ten parameters, declared once, in the order the host sees them.

    A plain record of non-owning handles: the parameter state owns the parameter objects. Reading a
    value through a handle gives the plain value in the parameter's unit and is safe on any thread
    (the framework stores it atomically), so the audio thread reads them without locks. */
struct PluginParameters
{
    juce::AudioParameterFloat* dryWetMix = nullptr;
    juce::AudioParameterFloat* inputGain = nullptr;
    juce::AudioParameterFloat* outputGain = nullptr;
    juce::AudioParameterFloat* bass = nullptr;
    juce::AudioParameterFloat* treble = nullptr;
    juce::AudioParameterFloat* reverbTime = nullptr;
    juce::AudioParameterFloat* resampler = nullptr;
    juce::AudioParameterFloat* predelay = nullptr;
    juce::AudioParameterFloat* trim = nullptr;
    juce::AudioParameterFloat* attack = nullptr;

    static constexpr int count = 10;

    /** The handles in host order. */
    std::array<juce::AudioParameterFloat*, count> All() const noexcept
    {
        return {
            dryWetMix, inputGain, outputGain, bass, treble, reverbTime, resampler, predelay, trim, attack
        };
    }

    struct LayoutAndHandles;

    /** Creates the ten parameters. The handles stay valid for as long as the parameter state built
        from the layout lives. */
    static LayoutAndHandles CreateLayout();

    /** 10^(dB / 20) in single precision, and exactly 0 at -100 dB and below, so the bottom of the
        gain ranges silences rather than leaving a -100 dB residue. */
    static float DecibelsToGain (float decibels) noexcept;

    /** The Dry/Wet value as a 0..1 proportion of its range. */
    static float WetProportion (const juce::AudioParameterFloat& dryWetMix) noexcept;
};

struct PluginParameters::LayoutAndHandles
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    PluginParameters handles;
};

namespace ParameterIds
{
inline constexpr const char* dryWetMix = "dry_wet_mix_parameter";
inline constexpr const char* inputGain = "input_gain_parameter";
inline constexpr const char* outputGain = "output_gain_parameter";
inline constexpr const char* bass = "bass_parameter";
inline constexpr const char* treble = "treble_parameter";
inline constexpr const char* reverbTime = "reverb_time_parameter";
inline constexpr const char* resampler = "resampler_parameter";
inline constexpr const char* predelay = "predelay_parameter";
inline constexpr const char* trim = "trim_parameter";
inline constexpr const char* attack = "attack_parameter";
} // namespace ParameterIds
