#pragma once

#include "foundation/Box.h"
#include "ir/IrFormats.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>

/** Everything one impulse response is rendered from: the base IR (read and remixed), the rates, the
    internal block size and the five IR-shaping parameter values.

    A plain value, copied freely: a copy shares only the base IR's box, which is immutable, so copies
    may cross threads. The IR controller owns the live state; the engine and its listeners get
    copies. */
struct IrGraphState
{
    TargetFormat targetFormat = TargetFormat::mono;
    /** The folder of the loaded IR (UTF-8); identifies the base IR for the render cache. */
    std::string irPath;
    Box<juce::AudioBuffer<float>> baseIr = MakeBox<juce::AudioBuffer<float>>();
    double irSampleRate = 8000.0;
    double irBitDepth = 0.0;
    double engineSampleRate = 8000.0;
    /** The convolution partition size; 0 or less while none has been chosen. */
    int internalBlockSize = 0;
    /** Reverb Time as a 0..1 proportion of its range. */
    float reverbTime = 0.0f;
    /** Resample in percent. */
    float resample = 0.0f;
    /** Predelay in milliseconds. */
    float predelay = 0.0f;
    /** Trim as a 0..1 proportion of its range. */
    float trim = 0.0f;
    /** Attack as a 0..1 proportion of its range. */
    float attack = 0.0f;
};
