/*
 * Turns vessas-render's command-line words into RenderOptions. Parse walks the arguments once:
 * --help succeeds at once, --quiet is a flag, and every other known option takes the next word as
 * its value. After the loop it checks the options that only make sense together. Errors come back
 * as text in the ParseResult instead of as exceptions; Complaint wraps that text for printing, and
 * Usage is the help text. Paths are resolved against the working directory at parse time.
 */
#include "RenderOptions.h"

#include "foundation/ParseNumber.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace
{
// Base-10 over the whole string: a leading '+', spaces, trailing text or an overflow all fail,
// while "-3" parses and is left to the caller's range checks.
std::optional<int> ParseInt (const std::string& text)
{
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [pointer, error] = std::from_chars (text.data(), end, value);

    if (text.empty() || error != std::errc() || pointer != end)
        return std::nullopt;

    return value;
}

// Exact, case-sensitive match: "Stereo" is refused.
std::optional<TargetFormat> ParseFormat (const std::string& text)
{
    const std::pair<const char*, TargetFormat> names[] = {
        { "mono", TargetFormat::mono },
        { "stereo", TargetFormat::stereo },
        { "trueStereo", TargetFormat::trueStereo },
        { "foa", TargetFormat::foa },
        { "quadraphonic", TargetFormat::quadraphonic },
    };

    for (const auto& [name, format] : names)
        if (text == name)
            return format;

    return std::nullopt;
}

// A relative path is joined to the current working directory, and an absolute path is kept as it
// is.
juce::File ResolvePath (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

RenderOptions::ParseResult Fail (std::string error)
{
    return { std::nullopt, std::move (error) };
}
} // namespace

RenderOptions::ParseResult RenderOptions::Parse (const std::vector<std::string>& arguments)
{
    RenderOptions options;
    bool haveOutput = false;

    for (size_t index = 0; index < arguments.size(); ++index)
    {
        const auto& argument = arguments[index];

        // Returns at once, so later arguments are never examined and --out is not required. "--out
        // x.wav --help" just asks for help.
        if (argument == "--help" || argument == "-h")
        {
            options.help = true;
            return { options, {} };
        }

        if (argument == "--quiet")
        {
            options.quiet = true;
            continue;
        }

        static const char* const withValue[] = { "--in",      "--out",    "--vessa",       "--ir",
                                                 "--ir-file", "--format", "--channels",    "--set",
                                                 "--block",   "--tail",   "--spectrogram", "--state" };

        // Anything not in the list is refused, including a bare word such as "in.wav", since no
        // option takes a positional argument.
        if (std::find_if (std::begin (withValue), std::end (withValue),
                          [&argument] (const char* name) { return argument == name; })
            == std::end (withValue))
            return Fail ("unknown option '" + argument + "'");

        // An option given last, with no word after it, is an error rather than taking an empty
        // value.
        if (index + 1 >= arguments.size())
            return Fail ("option " + argument + " needs a value");

        const auto& value = arguments[++index];

        // Repeating one of these options keeps the last value; only --set accumulates.
        if (argument == "--in")
            options.input = ResolvePath (value);
        else if (argument == "--out")
        {
            options.output = ResolvePath (value);
            haveOutput = true;
        }
        else if (argument == "--vessa")
            options.vessa = ResolvePath (value);
        else if (argument == "--ir")
            options.irTitle = value;
        else if (argument == "--ir-file")
            options.irFile = ResolvePath (value);
        else if (argument == "--spectrogram")
            options.spectrogram = ResolvePath (value);
        else if (argument == "--state")
            options.state = ResolvePath (value);
        else if (argument == "--format")
        {
            options.format = ParseFormat (value);

            if (!options.format)
                return Fail ("--format is one of mono, stereo, trueStereo, foa, quadraphonic, not '" + value
                             + "'");
        }
        else if (argument == "--channels")
        {
            options.channels = ParseInt (value);

            // ParseInt accepts "-2" or "3", so only 1, 2 and 4 get through here.
            if (!options.channels
                || (*options.channels != 1 && *options.channels != 2 && *options.channels != 4))
                return Fail ("--channels is 1, 2 or 4, not '" + value + "'");
        }
        else if (argument == "--block")
        {
            const auto blockSize = ParseInt (value);

            if (!blockSize || *blockSize < minimumBlockSize || *blockSize > maximumBlockSize)
                return Fail ("--block needs a whole number from " + std::to_string (minimumBlockSize) + " to "
                             + std::to_string (maximumBlockSize) + ", not '" + value + "'");

            options.blockSize = *blockSize;
        }
        else if (argument == "--tail")
        {
            options.tailSeconds = vessas::ParseNumber (value);

            if (!options.tailSeconds || *options.tailSeconds < 0.0
                || *options.tailSeconds > maximumTailSeconds)
                return Fail ("--tail needs a number of seconds from 0 to 600, not '" + value + "'");
        }
        else if (argument == "--set")
        {
            // Splits at the first '='. A value with no '=' has no number, and "=5" (equals at
            // position 0) has an empty id; both are refused. The id is not checked against the
            // known ids here.
            const auto equals = value.find ('=');
            const auto number =
                equals == std::string::npos ? std::nullopt : vessas::ParseNumber (value.substr (equals + 1));

            if (equals == 0 || !number)
                return Fail ("--set needs ID=VALUE, for example dry_wet_mix_parameter=30, not '" + value
                             + "'");

            // Settings keep the order they were given in, and a repeated id is kept twice.
            options.parameterValues.emplace_back (value.substr (0, equals), static_cast<float> (*number));
        }
    }

    // --out is the only option that must be given.
    if (!haveOutput)
        return Fail ("missing --out FILE");

    // The combination checks run after the loop, so the order of the options on the command line
    // never matters.
    if (options.vessa && options.irFile)
        return Fail ("--vessa and --ir-file both choose the IR: give one of them");

    if (options.irTitle && !options.vessa)
        return Fail ("--ir chooses an IR from a vessa: add --vessa FOLDER");

    // A format needs an IR to render with, from either a vessa or a file.
    if (options.format && !options.vessa && !options.irFile)
        return Fail ("--format chooses how the IR is rendered: add --vessa FOLDER or --ir-file FILE");

    if (options.spectrogram && !options.vessa && !options.irFile)
        return Fail ("--spectrogram draws the IR in use: add --vessa FOLDER or --ir-file FILE");

    // A state names the IR by its vessa; a lone file has none, and a state without it would
    // silently reopen with no reverb.
    if (options.state && options.irFile)
        return Fail ("--state keeps the IR chosen from a vessa, and --ir-file has none: use --vessa FOLDER");

    return { options, {} };
}

std::string RenderOptions::Complaint (const std::string& error)
{
    return "vessas-render: " + error + "\nTry 'vessas-render --help' for more information.\n";
}

std::string RenderOptions::Usage()
{
    return "usage: vessas-render --out FILE.wav [--in FILE]\n"
           "                     [--vessa FOLDER|FILE.json [--ir TITLE] | --ir-file FILE]\n"
           "                     [--format F] [--channels N] [--set ID=VALUE]... [--block N]\n"
           "                     [--tail SECONDS] [--spectrogram FILE.png] [--state FILE] [--quiet] "
           "[--help]\n"
           "\n"
           "Runs audio through the Vessas plug-in exactly as a host would and writes a 24-bit WAV file.\n"
           "\n"
           "  --in FILE            audio to process: WAV, AIFF, FLAC, Ogg Vorbis or MP3, 1, 2 or 4\n"
           "                       channels (default: the built-in voice recording)\n"
           "  --out FILE           where to write the result (replaced only once rendering succeeded)\n"
           "  --vessa PATH         a vessa folder, or its metadata (.json) file, to take the IR from\n"
           "  --ir TITLE           the IR's title (default: the first IR that supports the format)\n"
           "  --ir-file FILE       one audio file to use as the IR, without a vessa: 1 or 2 channels,\n"
           "                       or 4 (quadraphonic, or first-order ambisonics with --format foa)\n"
           "  --format F           mono, stereo, trueStereo, foa or quadraphonic (default: stereo for\n"
           "                       --ir-file, else the first format the channel layout allows)\n"
           "  --channels N         output channels: 1, 2 or 4 (default: 2 for mono or stereo input,\n"
           "                       4 for four-channel input)\n"
           "  --set ID=VALUE       set a parameter by its id, in its own unit; repeatable. Ids:\n"
           "                       dry_wet_mix_parameter (%), input_gain_parameter (dB),\n"
           "                       output_gain_parameter (dB), bass_parameter (dB), treble_parameter (dB),\n"
           "                       reverb_time_parameter (%), resampler_parameter (%),\n"
           "                       predelay_parameter (ms), trim_parameter (%), attack_parameter (%)\n"
           "  --block N            host block size in samples (default 512)\n"
           "  --tail SECONDS       silence appended so the reverb rings out (default: the IR's length)\n"
           "  --spectrogram FILE   also write a picture of the IR in use (PNG)\n"
           "  --state FILE         also write the plug-in's state as a host saves it (the parameters and\n"
           "                       the IR chosen with --vessa): the chunk a VST3 preset or an LV2 state\n"
           "                       carries\n"
           "  --quiet              print nothing but errors\n"
           "  --help               show this text\n"
           "\n"
           "Exit codes: 0 done, 2 bad command line, 3 input or output file problem, 4 impulse-response\n"
           "problem (unknown title, unsupported format, failed load).\n";
}
