/*
 * Tests the UI server's command-line parsing and its scripted file chooser. Parse turns an
 * argument list into options or an error string, and GetContentServers then lays per-service base
 * addresses over a catalogue base, which itself lies over the defaults it is given.
 * ScriptedFileChooser instances that share one ChooserScript take its entries in launch order and
 * answer later, through the message loop.
 */
#include "ir/IrTestSupport.h"
#include "tools/ui-server/ScriptedFileChooser.h"
#include "tools/ui-server/UiServerOptions.h"

#include <gtest/gtest.h>

namespace
{
const ContentServers build { "https://b/api", "https://b/images", "https://b/profiles", "https://b/irs" };
} // namespace

TEST (UiServerOptions, ReadsChoicesAndContentServers)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<std::string> choices;
        ContentServers servers;
    };

    // Each case pairs the arguments with the choices and the merged servers expected. A catalogue
    // base with a trailing slash gets each service path added without a doubled slash, and a
    // trailing slash on a single base such as --irs-url is dropped.
    const Case cases[] = {
        { {}, {}, build },
        { { "--choose", "a.wav", "--choose", "cancel", "--choose", "/gone" },
          { "a.wav", "cancel", "/gone" },
          build },
        { { "--catalogue", "http://127.0.0.1:9000/" },
          {},
          { "http://127.0.0.1:9000/api", "http://127.0.0.1:9000/images", "http://127.0.0.1:9000/profiles",
            "http://127.0.0.1:9000/irs" } },
        // Each base on its own goes over the catalogue's, in any order.
        { { "--irs-url", "https://files.example/irs/", "--catalogue", "http://c", "--api-url",
            "https://a/api" },
          {},
          { "https://a/api", "http://c/images", "http://c/profiles", "https://files.example/irs" } },
        { { "--images-url", "http://i", "--profiles-url", "http://p" },
          {},
          { "https://b/api", "http://i", "http://p", "https://b/irs" } },
    };

    for (const auto& c : cases)
    {
        const auto parsed = UiServerOptions::Parse (c.arguments);
        // ASSERT ends the test at the first case that fails to parse, and the streamed error names
        // the reason.
        ASSERT_TRUE (parsed.options.has_value()) << parsed.error;
        EXPECT_EQ (parsed.options->choices, c.choices);
        const auto servers = parsed.options->GetContentServers (build);
        EXPECT_EQ (servers.api, c.servers.api);
        EXPECT_EQ (servers.images, c.servers.images);
        EXPECT_EQ (servers.profiles, c.servers.profiles);
        EXPECT_EQ (servers.irs, c.servers.irs);
    }

    // Refused input covers a flag with no value, an empty choice, a catalogue with no scheme, a
    // non-HTTP scheme, no host, a query string and a space.
    const std::vector<std::string> refused[] = {
        { "--choose" },
        { "--choose", "" },
        { "--catalogue" },
        { "--catalogue", "127.0.0.1:9000" },
        { "--catalogue", "file:///etc" },
        { "--catalogue", "http://" },
        { "--api-url", "http:///api" },
        { "--irs-url", "https://x/irs?y=1" },
        { "--images-url", "https://x/a b" },
    };

    for (const auto& arguments : refused)
    {
        const auto parsed = UiServerOptions::Parse (arguments);
        // The last argument labels the failure with the value or flag at fault.
        EXPECT_FALSE (parsed.options.has_value()) << arguments.back();
        EXPECT_FALSE (parsed.error.empty());
    }
}

TEST (UiServerOptions, ScriptedChoosersAnswerInOrderLaterAndThenCancel)
{
    // Both choosers below share this one script, so the order of Launch calls, not which chooser
    // is used, decides which entry each answer takes.
    const auto script =
        std::make_shared<ChooserScript> (std::vector<std::string> { "/a.wav", "cancel", "/gone" });
    ScriptedFileChooser folders (script), files (script);
    std::vector<juce::File> answers;
    const auto record = [&answers] (const juce::File& chosen)
    {
        answers.push_back (chosen);
    };

    folders.Launch ("Pick Project Directory", {}, 0, record);
    // Launch only queues its answer, so nothing arrives until the message loop is pumped.
    EXPECT_TRUE (answers.empty()) << "answered before the message loop ran, unlike a real chooser";
    files.Launch ("Pick Audio File", "*.wav", 0, record);
    IrTestSupport::PumpUntil ([&] { return answers.size() == 2; }, 2000);

    // A chooser opened again before it answered answers only the second time.
    files.Launch ("Pick Audio File", "*.wav", 0,
                  [] (const juce::File&) { FAIL() << "a replaced chooser answered"; });
    // This launch replaces the one just above on the same chooser, so only this callback may run.
    files.Launch ("Pick Audio File", "*.wav", 0, record);
    IrTestSupport::PumpUntil ([&] { return answers.size() == 3; }, 2000);
    // Pumping a little longer gives a callback from the replaced launch time to run and fail the
    // test.
    IrTestSupport::Pump (20);

    // The "cancel" entry answers with an empty juce::File, and so does the third answer.
    EXPECT_EQ (answers, (std::vector<juce::File> { juce::File ("/a.wav"), juce::File(), juce::File() }));

    // A destroyed chooser answers nothing.
    {
        ScriptedFileChooser gone (script);
        // The chooser is destroyed at the closing brace, before the loop can deliver its answer.
        gone.Launch ("Pick Audio File", "*.wav", 0,
                     [] (const juce::File&) { FAIL() << "a destroyed chooser answered"; });
    }
    IrTestSupport::Pump (20);
}

TEST (UiServerOptions, ReadsATestRoomBesideTheInput)
{
    // Flags are read by name, so --room may come before --in.
    const auto parsed = UiServerOptions::Parse ({ "--room", "room.wav", "--in", "voice.wav" });
    ASSERT_TRUE (parsed.options.has_value()) << parsed.error;
    EXPECT_EQ (parsed.options->roomFile, "room.wav");
    EXPECT_EQ (parsed.options->inputFile, "voice.wav");

    EXPECT_FALSE (UiServerOptions::Parse ({ "--room" }).options.has_value());
    EXPECT_FALSE (UiServerOptions::Parse ({ "--room", "" }).options.has_value());
    // The usage text must document the flag with its argument.
    EXPECT_NE (UiServerOptions::Usage().find ("--room FILE"), std::string::npos);
}
