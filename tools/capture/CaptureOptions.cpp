/*
 * Turns the arguments after the program name into a CaptureOptions, or into a one-line error,
 * without throwing. Parse reads the command word first. It then walks option and value pairs,
 * accepts only the options that command allows, resolves paths against the working folder and
 * parses every other value as a number. After the loop it checks combinations: --out is always
 * required, --recording is required for deconvolve, and a sweep file and explicit sweep settings
 * cannot both be given. The sweep settings are then validated unless a sweep file will supply
 * them. Complaint and Usage give the text main prints on failure and on help.
 */
#include "CaptureOptions.h"

#include "foundation/ParseNumber.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// Takes the text as UTF-8 and resolves it against the working folder at parse time, so a later
// change of folder does not move it.
juce::File ResolvePath (const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

// A result with no options, which main treats as a bad command line: it prints Complaint and exits
// with code 2.
CaptureOptions::ParseResult Fail (std::string error)
{
    return { std::nullopt, std::move (error) };
}

// Exact, case-sensitive comparison, so '--Out' is an unknown option.
bool IsOneOf (const std::string& argument, std::initializer_list<const char*> names)
{
    return std::any_of (names.begin(), names.end(),
                        [&argument] (const char* name) { return argument == name; });
}
} // namespace

CaptureOptions::ParseResult CaptureOptions::Parse (const std::vector<std::string>& arguments)
{
    CaptureOptions options;

    // An empty command line is an error, not a request for help.
    if (arguments.empty())
        return Fail ("say which command to run: sweep or deconvolve");

    const auto& command = arguments.front();

    // Help given as the command returns the default options, whose command is already help, so
    // main prints Usage and reads nothing further.
    if (command == "--help" || command == "-h" || command == "help")
        return { options, {} };

    if (command == "sweep")
        options.command = Command::sweep;
    else if (command == "deconvolve")
        options.command = Command::deconvolve;
    else
        return Fail ("unknown command '" + command + "': the commands are sweep and deconvolve");

    // Allowed options depend on the command: --recording and --sweep only for deconvolve, --tail
    // only for sweep, and the five sweep settings for both.
    const auto deconvolving = options.command == Command::deconvolve;
    bool haveOutput = false;
    bool haveSweepSetting = false;

    // Starts at 1 to skip the command word; each accepted option also consumes the next argument,
    // so index advances by two per option.
    for (size_t index = 1; index < arguments.size(); ++index)
    {
        const auto& argument = arguments[index];

        // A help flag ends parsing at once: options after it are never checked, while earlier ones
        // have already passed their checks.
        if (argument == "--help" || argument == "-h")
        {
            options.command = Command::help;
            return { options, {} };
        }

        const auto known = IsOneOf (argument, { "--out", "--seconds", "--rate", "--from", "--to", "--level" })
                           || (deconvolving && IsOneOf (argument, { "--recording", "--sweep" }))
                           || (!deconvolving && argument == "--tail");

        if (!known)
        {
            auto message = "unknown option '" + argument;
            message += "' for ";
            message += command;
            return Fail (message);
        }

        // An option in last place with no value fails here instead of reading past the end; for
        // 'sweep --out' the size is 2 and index is 1, and 1 + 1 >= 2.
        if (index + 1 >= arguments.size())
            return Fail ("option " + argument + " needs a value");

        // The next argument is taken as the value even if it looks like an option, so '--out
        // --seconds' names a file called --seconds in the working folder.
        const auto& value = arguments[++index];

        if (argument == "--out")
        {
            options.output = ResolvePath (value);
            haveOutput = true;
            continue;
        }

        if (argument == "--recording")
        {
            options.recording = ResolvePath (value);
            continue;
        }

        if (argument == "--sweep")
        {
            options.sweepFile = ResolvePath (value);
            continue;
        }

        // Every remaining option takes a number, and an empty result from ParseNumber means the
        // text was not one.
        const auto number = vessas::ParseNumber (value);

        if (!number)
        {
            auto message = argument + " needs a number, not '";
            message += value;
            message += "'";
            return Fail (message);
        }

        // --tail is not one of the sweep's settings, so its range is checked here: 0 and 60 are
        // accepted, 60.5 is not.
        if (argument == "--tail")
        {
            if (*number < 0.0 || *number > maximumTailSeconds)
                return Fail ("--tail needs a number of seconds from 0 to 60, not '" + value + "'");

            options.tailSeconds = *number;
            continue;
        }

        // Set for any explicit sweep setting, even one equal to its default, so that combining it
        // with --sweep is caught below.
        haveSweepSetting = true;

        // The known check has already limited the names, so the final else can only be --level.
        if (argument == "--seconds")
            options.sweep.seconds = *number;
        else if (argument == "--rate")
            options.sweep.sampleRate = *number;
        else if (argument == "--from")
            options.sweep.startHz = *number;
        else if (argument == "--to")
            options.sweep.endHz = *number;
        else
            options.sweep.levelDbfs = *number;
    }

    if (!haveOutput)
        return Fail ("--out is required: the file to write");

    if (deconvolving && !options.recording)
        return Fail ("--recording is required: the recording of the played sweep");

    if (options.sweepFile && haveSweepSetting)
        return Fail ("give the sweep's settings or --sweep, not both");

    // Without --sweep the settings, defaults included, are checked now, so a bad --to is a usage
    // error with exit 2. With --sweep they are read and checked from the file when the command
    // runs.
    if (!options.sweepFile)
        if (const auto problem = vessas::ExponentialSweep::Check (options.sweep); !problem.empty())
            return Fail (problem);

    return { options, {} };
}

// Ends with a newline, so main writes it without adding one.
std::string CaptureOptions::Complaint (const std::string& error)
{
    return "vessas-capture: " + error + "\nRun vessas-capture --help for the options.\n";
}

// The help text main prints on stdout. Its exit codes match CaptureExitCode and its tail range
// matches maximumTailSeconds, so the text must change whenever those do.
std::string CaptureOptions::Usage()
{
    return R"(vessas-capture: measure a room's impulse response with a sine sweep.

Play the sweep into the room through a loudspeaker, record it with one or more
microphones, then turn the recording into an impulse response that Vessas can use.

  vessas-capture sweep --out FILE [--seconds S] [--rate R] [--from HZ] [--to HZ]
                       [--level DBFS] [--tail S]
      Writes the sweep as a 24-bit WAV file, followed by --tail seconds of
      silence during which the room dies away. The file also notes the
      sweep's settings, which deconvolve --sweep reads back.

  vessas-capture deconvolve --recording FILE --out FILE
                       [--sweep FILE | --seconds S --rate R --from HZ --to HZ --level DBFS]
      Reads the recording (WAV, AIFF, FLAC, Ogg Vorbis or MP3; every channel
      becomes one channel of the impulse response), writes the impulse response
      as a 32-bit float WAV file and prints the capture's quality figures.
      The sweep's settings are given again, with the same options and defaults
      as for sweep, or read from the sweep file that sweep wrote (--sweep FILE).

Sweep settings:
  --seconds S    the sweep's length, 0.25 to 120 seconds (default 10). Longer sweeps
                 lift the room above its noise and keep distortion apart from the
                 response: the Nth harmonic lands S * ln N / ln (to / from) seconds
                 before it, which must exceed the room's decay to the noise floor.
  --rate R       sample rate in Hz, 8000 to 768000 (default 48000); the recording
                 must have the same rate
  --from HZ      start frequency (default 20)
  --to HZ        end frequency, at most half the rate (default 20000); at least
                 an octave above --from
  --level DBFS   the sweep's peak level, -60 to 0 dBFS (default -6). Start low and
                 raise the loudspeaker's volume with care: a sweep at full level
                 can damage tweeters and hearing.
  --tail S       seconds of silence after the sweep in its file, 0 to 60 (default 4)

Recording:
  Play and record on the SAME DEVICE, on one device clock (one sound card, or
  interfaces locked to one word clock). Two clocks always differ slightly, and
  the impulse response then smears. Start recording before the sweep begins and
  stop after the room has died away; the delay before the sound arrives is
  trimmed and reported. Keep the input's peak below -0.3 dBFS.

Results:
  The impulse response starts 2 ms before the earliest direct sound of any
  channel and ends where the decay meets the noise floor; one cut and one gain
  serve all channels, so the differences between microphones survive. The
  figures printed are the trimmed delay, the peak-to-noise ratio (warned under
  40 dB), when the noise floor is reached, the input's peak and clipping
  (warned at -0.3 dBFS or above) and silent input channels.

Exit codes:
  0 success, 1 other failure, 2 bad command line, 3 a file cannot be read or
  written, 4 the recording is shorter than the sweep, 5 the recording's rate
  differs from the sweep's, 6 the recording is silent.
)";
}
