#include "RenderOptions.h"

#include <charconv>

namespace
{
std::optional<int> ParseInt (const std::string& text)
{
    int value = 0;
    const auto* end = text.data() + text.size();
    const auto [pointer, error] = std::from_chars (text.data(), end, value);

    if (error != std::errc() || pointer != end)
        return std::nullopt;

    return value;
}

juce::File ResolvePath (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}
} // namespace

RenderOptions::ParseResult RenderOptions::Parse (const std::vector<std::string>& arguments)
{
    RenderOptions options;
    bool haveInput = false;
    bool haveOutput = false;

    for (size_t index = 0; index < arguments.size(); ++index)
    {
        const auto& argument = arguments[index];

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

        if (argument != "--in" && argument != "--out" && argument != "--block" && argument != "--spectrogram")
            return { std::nullopt, "unknown option '" + argument + "'" };

        if (index + 1 >= arguments.size())
            return { std::nullopt, "option " + argument + " needs a value" };

        const auto& value = arguments[++index];

        if (argument == "--in")
        {
            options.input = ResolvePath (value);
            haveInput = true;
        }
        else if (argument == "--out")
        {
            options.output = ResolvePath (value);
            haveOutput = true;
        }
        else if (argument == "--spectrogram")
        {
            options.spectrogram = ResolvePath (value);
        }
        else
        {
            const auto blockSize = ParseInt (value);

            if (!blockSize || *blockSize < minimumBlockSize || *blockSize > maximumBlockSize)
                return { std::nullopt, "--block needs a whole number from "
                                           + std::to_string (minimumBlockSize) + " to "
                                           + std::to_string (maximumBlockSize) + ", not '" + value + "'" };

            options.blockSize = *blockSize;
        }
    }

    if (!haveInput)
        return { std::nullopt, "missing --in FILE" };

    if (!haveOutput)
        return { std::nullopt, "missing --out FILE" };

    return { options, {} };
}

std::string RenderOptions::Usage()
{
    return "usage: vessas-render --in FILE --out FILE.wav [--spectrogram FILE.png] [--block N] [--quiet]\n"
           "                    [--help]\n"
           "\n"
           "Runs an audio file (WAV, AIFF, FLAC, Ogg Vorbis or MP3) through the Vessas plug-in as a\n"
           "host would and writes the result as a 24-bit WAV file.\n"
           "\n"
           "  --in FILE     the audio to process\n"
           "  --out FILE    where to write the result (replaced only once rendering succeeded)\n"
           "  --spectrogram FILE.png\n"
           "                also draw the impulse response in use: time to the right, frequency\n"
           "                upward on a logarithmic scale, level in colour (black is silence)\n"
           "  --block N     host block size in samples (default 512)\n"
           "  --quiet       print nothing but errors\n"
           "  --help        show this text\n"
           "\n"
           "Exit codes: 0 done, 2 bad command line, 3 input or output file problem, 4 no impulse\n"
           "response loaded to draw (the audio is still written).\n";
}
