#pragma once

#include "ir/IrFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace juce
{
class AudioFormatManager;
}

#include <exception>

/** One IR file as read, or the result of remixing an IR's files to a target format. */
struct IrFileData
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    double bitDepth = 0.0;
};

/** Reads the audio files of one impulse response and remixes them into the layout of a target
    format (WAV, AIFF, FLAC and Ogg Vorbis through the framework's readers, MP3 through libmpg123).

    Stateless and re-entrant; runs on the loading worker, never on the audio or message thread. It
    reads whole files into memory, so it refuses files that claim more audio than an IR can
    sensibly hold (see maximumSeconds) instead of allocating without bound.

        IrFileData out;
        IrReader::ReadIr ({ irFolder, ChannelFormat::stereo, positionMap, TargetFormat::stereo }, out); */
class IrReader
{
public:
    /** The named file does not exist, the path is empty or relative, names a directory, or climbs
        out of the IR's folder. */
    class NoIrFileException : public std::exception
    {
    public:
        const char* what() const noexcept override { return "no impulse-response file"; }
    };

    /** The file exists but cannot be read as an impulse response: no reader opens it, it holds no
        samples, its header is damaged (a non-positive rate, more audio than the file can hold, an
        absurd length or rate) or a sample is not a finite number. */
    class FailedToReadIrException : public std::exception
    {
    public:
        const char* what() const noexcept override { return "failed to read impulse-response file"; }
    };

    /** Far beyond any real IR, and still an allocation a machine survives: longer files, more
        samples in all or rates outside what any interface runs at are taken as damaged. */
    static constexpr double maximumSeconds = 60.0;
    static constexpr juce::int64 maximumSamples = juce::int64 { 1 } << 26;
    static constexpr double minimumSampleRate = 8000.0;
    static constexpr double maximumSampleRate = 768000.0;
    /** More than any layout reads (four); a header claiming more is taken as damaged. */
    static constexpr int maximumChannels = 16;

    static IrFileData ReadIrFile (const juce::File& file);

    /** Registers the readers that IR files go through, WAV first. */
    static void RegisterFormats (juce::AudioFormatManager& manager);

    /** Reads the files that the position map names below the IR's folder and writes the remix for
        its target format into `out`, with exactly the target's channel count even when a file holds
        more or fewer channels than its record says (extra ones are dropped, missing ones repeat the
        file's last; true stereo leaves a missing channel silent). Throws either exception; a
        combination without a remix rule leaves `out` as it was. */
    static void ReadIr (const IrFiles& files, IrFileData& out);

    /** Whether a remix rule exists for this channel format, these files and the target format, that
        is whether ReadIr would produce audio (file contents aside). */
    static bool CanRemix (ChannelFormat channelFormat, const PositionMap& positionMap,
                          TargetFormat targetFormat);
};
