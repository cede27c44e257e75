// The player, metering, resize, visualiser and browser relays, driven as the page drives them:
// calls and events over the editor's own WebSocket, against a processor prepared like a host's.

#include "PageClient.h"

#include "editor/AudioPluginAudioProcessorEditor.h"
#include "foundation/DesktopOpener.h"
#include "ir/IrTestSupport.h"
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <deque>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using nlohmann::json;

namespace
{
/** A page connected to a bridge: calls native functions and collects the events in between. */
class Page
{
public:
    // Connects to the bridge path below the bridge's resource root, with the default Host and an
    // Origin equal to the server's own address, as a page loaded from that server sends.
    explicit Page (WebBridge& bridgeToUse)
        : bridge (bridgeToUse)
    {
        const auto port = bridge.GetPort();
        socket = PageClient::Socket::Open (
            port, { PageClient::TargetBelow (bridge.getResourceProviderRoot().toStdString(), "bridge"),
                    {},
                    "http://127.0.0.1:" + std::to_string (port) });

        // When the socket could not open, the page stays unconnected and IsConnected reports
        // false; Call and NextEvent dereference socket, so they need a connected page.
        if (socket != nullptr)
        {
            // The first message after the upgrade is discarded here, so Call does not have to skip
            // it.
            socket->Receive(); // the greeting
            // io has no work of its own and is only there because WaitFor needs one; the wait runs
            // the message loop until the bridge sees the page, for up to 2 s.
            PageClient::WaitFor (
                io, [&] { return bridge.IsPageConnected(); }, 2s);
        }
    }

    // True only when the WebSocket upgrade succeeded; it does not track a later close.
    bool IsConnected() const { return socket != nullptr; }

    /** The call's "complete" message: {"result":R} or {"error":TEXT}; null when none came. A JSON
        argument is sent as the page sends it, as text; any other value is sent as it is. */
    json Call (const std::string& name, const std::optional<json>& argument = std::nullopt)
    {
        // Ids start at 1 and rise by one per call, so each completion can be matched to its call.
        const auto id = nextId++;
        json message { { "type", "call" }, { "id", id }, { "name", name }, { "args", json::array() } };

        // Without an argument, "args" is sent as an empty array.
        if (argument)
            message["args"].push_back (*argument);

        socket->Send (message.dump());

        // Up to 100 messages, each awaited for up to 5 s; everything that is not this call's
        // completion, events and stray answers alike, is queued for NextEvent so it is not lost.
        for (int i = 0; i < 100; ++i)
        {
            const auto text = socket->Receive (5s);

            if (!text)
                break;

            // A message that is not valid JSON makes json::parse throw, which fails the test.
            auto answer = json::parse (*text);

            if (answer.value ("type", "") == "complete" && answer.value ("id", -1) == id)
                return answer;

            events.push_back (std::move (answer));
        }

        // A null json means no completion came: the socket went quiet or closed, or 100 other
        // messages arrived first.
        return {};
    }

    /** The next event called `name` (earlier ones of other names are dropped); `eachTurn` runs
        between waits, to play the host's part. Null when none came within `timeout`. */
    json NextEvent (const std::string& name, const std::function<void()>& eachTurn = {},
                    std::chrono::milliseconds timeout = 10s)
    {
        // The limit is measured in wall time, so a slow eachTurn reduces the number of turns, not
        // the limit.
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (std::chrono::steady_clock::now() < deadline)
        {
            // Queued messages are examined first, including those collected by earlier Calls; each
            // one that is not the wanted event is dropped for good.
            while (!events.empty())
            {
                auto event = std::move (events.front());
                events.pop_front();

                if (event.value ("type", "") == "event" && event.value ("name", "") == name)
                    return event;
            }

            if (eachTurn)
                eachTurn();

            // The 10 ms wait keeps eachTurn running often, so a test that feeds audio blocks
            // through it keeps the engine moving while it waits.
            if (auto text = socket->Receive (10ms))
                events.push_back (json::parse (*text));
        }

        return {};
    }

    /** A JSON text result, read. */
    static json Parsed (const json& answer) { return json::parse (answer.at ("result").get<std::string>()); }

    // Public so the constructor can pass it to WaitFor; nothing is ever posted to it.
    boost::asio::io_context io;

private:
    WebBridge& bridge;
    std::unique_ptr<PageClient::Socket> socket;
    // Messages received but not yet consumed, in order of arrival.
    std::deque<json> events;
    std::int64_t nextId = 1;
};

// A processor prepared at 48 kHz with 512-sample blocks, its editor, and a page once Connect is
// called.
struct RelayFixture
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    RelayFixture()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        // The input gain fades in from silence at the start: let it arrive before measuring.
        for (int i = 0; i < 20; ++i)
            Process (0.0f, 0.0f);
    }

    // Torn down in reverse: the page's socket closes while the editor and its bridge still exist,
    // and the editor goes before the processor releases its resources.
    ~RelayFixture()
    {
        page.reset();
        editor.reset();
        processor.releaseResources();
    }

    RelayFixture (const RelayFixture&) = delete;
    RelayFixture& operator= (const RelayFixture&) = delete;

    Page& Connect()
    {
        // Replaces any earlier page; the returned reference stays valid until the next Connect or
        // the end of the fixture.
        page = std::make_unique<Page> (editor->GetBridge());
        return *page;
    }

    /** One host block whose input channels hold these constant values. */
    void Process (float left, float right)
    {
        // Two channels, each filled with one value, so a block's peak is the absolute value given,
        // e.g. -0.25 measures 0.25.
        juce::AudioBuffer<float> block (2, blockSize);
        juce::FloatVectorOperations::fill (block.getWritePointer (0), left, blockSize);
        juce::FloatVectorOperations::fill (block.getWritePointer (1), right, blockSize);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
    }

    PluginCore& Core() { return processor.GetCore(); }

    // Declared before processor, which is built on this folder; members are built in declaration
    // order.
    LibraryTestSupport::TemporaryFolder folder;
    AudioPluginAudioProcessor processor { folder.folder.getFile() };
    // Built after the processor and from its core, so it is destroyed first even when the
    // destructor has not reset it.
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor =
        std::make_unique<AudioPluginAudioProcessorEditor> (processor, processor.GetCore());
    std::unique_ptr<Page> page;
};

// The parsed metering result: one array per group, group 0 following the input, each holding one
// entry per channel.
json Meters (Page& page)
{
    return Page::Parsed (page.Call ("get_metering_native"));
}

// One channel's entry as get_metering_native reports it; the constant block values make exact peak
// comparisons possible.
json Meter (bool clipping, double peak)
{
    return { { "isClipping", clipping }, { "peakValue", peak } };
}
} // namespace

// Calls each page function once, in this order, and compares its result with what a freshly
// prepared processor with nothing loaded answers.
TEST (PageRelays, EveryFunctionAnswersInItsShape)
{
    RelayFixture fixture;
    auto& page = fixture.Connect();
    ASSERT_TRUE (page.IsConnected());

    struct Case
    {
        const char* name;
        std::optional<json> argument;
        json result; // a string holding JSON text is compared as the JSON it holds
    };

    // Two groups of two channels, all silent and unclipped, since the fixture has only fed
    // silence.
    const json silentMeters = json::array ({ json::array ({ Meter (false, 0.0), Meter (false, 0.0) }),
                                             json::array ({ Meter (false, 0.0), Meter (false, 0.0) }) });

    // A null expected result means the function answers with nothing; begin and resize at the same
    // point make a drag of zero.
    const Case cases[] = {
        { "player_update_native", R"({"looping":false,"playing":false,"resource":"snare"})", nullptr },
        { "get_player_state_native",
          std::nullopt,
          { { "looping", false }, { "playing", false }, { "resource", "snare" } } },
        { "get_metering_native", std::nullopt, silentMeters },
        { "reset_channel_clipping_native", R"({"channelIndex":1,"groupIndex":1})", nullptr },
        { "begin_resize_native", R"({"x":10,"y":20})", nullptr },
        { "resize_native", R"({"x":10,"y":20})", nullptr },
        { "end_resize_native", std::nullopt, nullptr },
        { "get_visualiser_metadata_native",
          std::nullopt,
          { { "baseIrLengthSamples", 0 }, { "sampleRate", 8000.0 } } },
        // A real address would start the user's browser: the relay's own test covers those.
        { "open_external_url_native", R"("file:///etc/passwd")", false },
    };

    // The order matters: get_player_state_native reads back what player_update_native set just
    // before it.
    for (const auto& c : cases)
    {
        const auto answer = page.Call (c.name, c.argument);
        ASSERT_TRUE (answer.contains ("result")) << c.name << ": " << answer;
        const auto& result = answer.at ("result");
        // String results are parsed before comparing, so JSON text and a JSON value compare alike.
        EXPECT_EQ (result.is_string() ? json::parse (result.get<std::string>()) : result, c.result) << c.name;
    }

    // Begin and resize at the same position move the edge by 0, so the editor keeps 1100 by 600.
    EXPECT_EQ (fixture.editor->getBounds(), juce::Rectangle<int> (0, 0, 1100, 600)) << "a drag of nothing";
}

// Every call here has to be answered with a non-empty error and no result, and none may send a
// player command, resize the editor or reset a clip flag.
TEST (PageRelays, MalformedArgumentsAreAnsweredWithAnErrorAndChangeNothing)
{
    RelayFixture fixture;
    auto& page = fixture.Connect();
    ASSERT_TRUE (page.IsConnected());
    auto& core = fixture.Core();

    // Both inputs clipping, so that any reset would show.
    fixture.Process (1.5f, -1.5f);
    // The four latched flags: input channels 0 and 1, then output channels 0 and 1.
    const auto clipFlags = [&core]
    {
        std::vector<std::optional<bool>> flags;

        for (auto* group : { &core.inputMeters, &core.outputMeters })
            for (int channel = 0; channel < 2; ++channel)
                flags.push_back (group->ReadClip (channel));

        return flags;
    };
    const auto flagsBefore = clipFlags();
    // Only the inputs have to clip; the outputs are later compared with whatever they held here.
    ASSERT_EQ (flagsBefore[0], true);
    ASSERT_EQ (flagsBefore[1], true);

    struct Case
    {
        const char* name;
        std::optional<json> argument;
    };

    // The cases are a missing argument, broken JSON text, a JSON object sent as a value rather
    // than as text, wrong field types, missing fields, an array instead of an object, fractional
    // or out-of-range indices, and numbers beyond 32 and 64 bits.
    const Case cases[] = {
        { "player_update_native", std::nullopt },
        { "player_update_native", "{" },
        { "player_update_native",
          json { { "looping", true }, { "playing", true }, { "resource", "voice" } } },
        { "player_update_native", R"({"looping":1,"playing":true,"resource":"voice"})" },
        { "player_update_native", R"({"looping":true,"resource":"voice"})" },
        { "player_update_native", R"([true,true,"voice"])" },
        { "reset_channel_clipping_native", std::nullopt },
        { "reset_channel_clipping_native", "0" },
        { "reset_channel_clipping_native", R"({"groupIndex":"0","channelIndex":0})" },
        { "reset_channel_clipping_native", R"({"groupIndex":0})" },
        { "reset_channel_clipping_native", R"({"groupIndex":0,"channelIndex":0.5})" },
        { "reset_channel_clipping_native", R"({"groupIndex":2,"channelIndex":0})" },
        { "reset_channel_clipping_native", R"({"groupIndex":-1,"channelIndex":0})" },
        { "reset_channel_clipping_native", R"({"groupIndex":4294967296,"channelIndex":0})" },
        { "reset_channel_clipping_native", R"({"groupIndex":0,"channelIndex":18446744073709551615})" },
        { "begin_resize_native", "{\"x\":1," },
        { "begin_resize_native", R"({"x":1})" },
        { "begin_resize_native", R"({"x":"1","y":2})" },
        { "resize_native", std::nullopt },
        { "resize_native", R"({"x":-400,"y":null})" },
        { "resize_native", R"({"x":-400.5,"y":0})" },
        { "resize_native", R"({"x":-2000000000,"y":0})" },
        { "resize_native", json (12) },
    };

    for (const auto& c : cases)
    {
        const auto answer = page.Call (c.name, c.argument);
        // A null answer means no completion came at all, which fails differently from a completion
        // without an error.
        ASSERT_FALSE (answer.is_null()) << c.name << " " << c.argument.value_or ("(none)");
        EXPECT_FALSE (answer.contains ("result")) << c.name << " " << answer;
        EXPECT_FALSE (answer.value ("error", "").empty()) << c.name << " " << answer;
    }

    CommandQueue::Element command;
    // An empty queue shows that no refused update reached the player.
    EXPECT_FALSE (core.commandQueue.Pop (command)) << "a player command was sent";
    EXPECT_EQ (fixture.editor->getBounds(), juce::Rectangle<int> (0, 0, 1100, 600));

    EXPECT_EQ (clipFlags(), flagsBefore) << "a clip flag was reset";
}

TEST (PageRelays, AnUpdateStartsThePlayerAndItsReportReachesThePage)
{
    RelayFixture fixture;
    auto& page = fixture.Connect();
    ASSERT_TRUE (page.IsConnected());

    const auto answer =
        page.Call ("player_update_native", R"({"looping":true,"playing":true,"resource":"voice"})");
    ASSERT_TRUE (answer.contains ("result")) << answer;
    EXPECT_TRUE (answer.at ("result").is_null());

    // The command reaches the player with the next block; its report comes back on the engine's timer.
    const json wanted { { "looping", true }, { "playing", true }, { "resource", "voice" } };
    json event;

    // Up to 20 reports are read; reports that still describe the earlier state are skipped until
    // one matches, and each wait feeds silent blocks so the command is picked up and the timer can
    // report.
    for (int i = 0; i < 20 && event.is_null(); ++i)
    {
        const auto next = page.NextEvent ("on_player_update_native", [&] { fixture.Process (0.0f, 0.0f); });
        ASSERT_FALSE (next.is_null()) << "no report from the player";

        if (json::parse (next.at ("payload").get<std::string>()) == wanted)
            event = next;
    }

    EXPECT_FALSE (event.is_null()) << "the player never reported playing the voice in a loop";
    // The stored state has to agree with what the player reported.
    EXPECT_EQ (Page::Parsed (page.Call ("get_player_state_native")), wanted);
}

TEST (PageRelays, ARenderedIrIsAnnouncedAndServedAsTheVisualiserData)
{
    RelayFixture fixture;
    auto& page = fixture.Connect();
    ASSERT_TRUE (page.IsConnected());
    auto& core = fixture.Core();

    // Half a second of decaying noise in a user vessa.
    const auto vessa = fixture.folder.Get().getChildFile ("Room");
    // 24000 samples at 48 kHz is the half second, and it is the baseIrLengthSamples expected
    // later.
    juce::AudioBuffer<float> ir (2, 24000);
    // A fixed seed makes the noise, and so the test, the same on every run.
    juce::Random random (3);

    // Each sample is uniform noise in -1..1 times exp(-i/3000), so by the last sample the envelope
    // has fallen to about e^-8.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample (channel, i,
                          (random.nextFloat() * 2.0f - 1.0f) * std::exp (static_cast<float> (-i) / 3000.0f));

    // The file goes under impulse_responses/Room, where relativePath and the position map below
    // point.
    ASSERT_TRUE (vessa.getChildFile ("impulse_responses/Room").createDirectory());
    ASSERT_TRUE (IrTestSupport::WriteAudioFile (vessa.getChildFile ("impulse_responses/Room/centre.wav"), ir,
                                                RelayFixture::sampleRate));

    // Describes the user vessa just written: stereo, one centre file, rendered to stereo.
    IrSelection selection;
    selection.vessa.vessaType = VessaType::user;
    selection.vessa.title = "Room";
    selection.vessa.pathAttribute = vessa.getFullPathName().toStdString();
    selection.ir.title = "Room";
    selection.ir.channelFormat = ChannelFormat::stereo;
    selection.ir.positionMap = PositionMap { std::string ("centre.wav"), std::nullopt, std::nullopt };
    selection.ir.relativePath = "impulse_responses/Room";
    selection.targetFormat = TargetFormat::stereo;

    // Collects every render the IR engine reports, so the rendered length can be read after the
    // load.
    IrTestSupport::RenderRecorder recorder;
    core.irEngine.AddListener (&recorder);
    std::optional<bool> loaded;
    core.loadController.Load (selection, [&] (bool success) { loaded = success; });

    // The render is announced with a null payload; the data itself is fetched over HTTP below.
    const auto event = page.NextEvent ("on_visualiser_render_native", [&] { fixture.Process (0.0f, 0.0f); });
    ASSERT_FALSE (event.is_null());
    EXPECT_TRUE (event.at ("payload").is_null());
    // Blocks keep flowing until the load callback has run, the core has settled and the visualiser
    // has stopped rendering, so the served data belongs to the finished render.
    ASSERT_TRUE (IrTestSupport::PumpUntil (
        [&]
        {
            fixture.Process (0.0f, 0.0f);
            return loaded.has_value() && core.IsSettled() && !core.visualiserController.IsRendering();
        }));
    // Removed before the asserts, so a failed assert does not leave a listener registered on a
    // destroyed local.
    core.irEngine.RemoveListener (&recorder);
    ASSERT_TRUE (*loaded);
    ASSERT_FALSE (recorder.renders.empty());

    const auto metadata = Page::Parsed (page.Call ("get_visualiser_metadata_native"));
    EXPECT_EQ (metadata, (json { { "baseIrLengthSamples", 24000 }, { "sampleRate", 48000.0 } }));

    // 1024 frames span twice the base IR plus half a second; 512 bins of one byte per frame.
    const auto base = metadata.at ("baseIrLengthSamples").get<double>();
    // With base 24000 at 48000 Hz: (48000 + 24000) / 1024 = 70.3125, rounded to a hop of 70
    // samples; frames is the rendered IR's length divided by 70, rounded up.
    const auto hop = std::round ((2.0 * base + RelayFixture::sampleRate * 0.5) / 1024.0);
    const auto frames = std::ceil (recorder.renders.back().ir->getNumSamples() / hop);

    const auto& bridge = fixture.editor->GetBridge();
    // Fetched as a resource below the page's root, with no Origin.
    const auto body = PageClient::Get (
        bridge.GetPort(),
        { PageClient::TargetBelow (bridge.getResourceProviderRoot().toStdString(), "visualiser.bin"),
          {},
          {} });
    ASSERT_EQ (body.status, 200);
    EXPECT_EQ (body.contentType, "application/octet-stream");
    // Guards that the render was long enough for the size check to mean something.
    EXPECT_GT (frames, 100.0);
    EXPECT_EQ (body.body.size(), static_cast<std::size_t> (frames) * 512);
    EXPECT_NE (body.body.find_first_not_of ('\0'), std::string::npos) << "a spectrogram of silence";
}

TEST (PageRelays, PollingReportsEachPeriodsPeakAndKeepsTheClipFlagUntilReset)
{
    RelayFixture fixture;
    auto& page = fixture.Connect();
    ASSERT_TRUE (page.IsConnected());

    // Peaks are absolute, so -0.25 reads 0.25.
    fixture.Process (0.5f, -0.25f);
    const auto first = Meters (page);
    // Only the input group is compared exactly; for the outputs only the channel count is checked.
    EXPECT_EQ (first.at (0), json::array ({ Meter (false, 0.5), Meter (false, 0.25) }));
    EXPECT_EQ (first.at (1).size(), 2u);

    // No block since: every peak is 0. A silent block: still 0.
    const json silent = json::array ({ json::array ({ Meter (false, 0.0), Meter (false, 0.0) }),
                                       json::array ({ Meter (false, 0.0), Meter (false, 0.0) }) });
    // Each poll reports the peak since the previous poll, so a poll with no block in between reads
    // 0.
    EXPECT_EQ (Meters (page), silent);
    fixture.Process (0.0f, 0.0f);
    EXPECT_EQ (Meters (page), silent);

    // Full scale on both inputs latches both flags; polling leaves them set.
    fixture.Process (1.5f, -1.0f);
    // 1.5 and -1.0 both set the flag, so a peak of exactly 1.0 counts as a clip.
    EXPECT_EQ (Meters (page).at (0), json::array ({ Meter (true, 1.5), Meter (true, 1.0) }));
    // The second poll reads peaks of 0, but the flags stay set until a reset.
    EXPECT_EQ (Meters (page).at (0), json::array ({ Meter (true, 0.0), Meter (true, 0.0) }));

    // The channel index wraps round the group: 2 is channel 0, 3 is channel 1.
    const auto reset = [&] (int group, int channel)
    {
        return page.Call ("reset_channel_clipping_native",
                          json { { "groupIndex", group }, { "channelIndex", channel } }.dump());
    };
    // Channel 2 wraps to 0, so only the left input's flag clears.
    EXPECT_TRUE (reset (0, 2).at ("result").is_null());
    EXPECT_EQ (Meters (page).at (0), json::array ({ Meter (false, 0.0), Meter (true, 0.0) }));
    reset (0, 3);
    EXPECT_EQ (Meters (page).at (0), json::array ({ Meter (false, 0.0), Meter (false, 0.0) }));
}

TEST (PageRelays, TheGripResizesTheEditorWithinItsLimits)
{
    // Never shown, as in vessas-ui-server: no window, but the editor's own limits.
    struct Step
    {
        const char* name;
        std::optional<json> position;
        juce::Rectangle<int> bounds;
    };

    // First drag: begin at (500,400); (600,450) adds 100 by 50 to 1100 by 600, giving 1200 by 650;
    // (100,400) would give 700 by 600, so the width stops at 750; far points reach the limits, 750
    // by 562 and 2000 by 1500.
    const std::pair<const char*, std::vector<Step>> drags[] = {
        { "a drag",
          { { "begin_resize_native", json { { "x", 500 }, { "y", 400 } }, { 0, 0, 1100, 600 } },
            { "resize_native", json { { "x", 600 }, { "y", 450 } }, { 0, 0, 1200, 650 } },
            { "resize_native", json { { "x", 100 }, { "y", 400 } }, { 0, 0, 750, 600 } },
            { "resize_native", json { { "x", -5000 }, { "y", -5000 } }, { 0, 0, 750, 562 } },
            { "resize_native", json { { "x", 5000 }, { "y", 5000 } }, { 0, 0, 2000, 1500 } },
            { "end_resize_native", std::nullopt, { 0, 0, 2000, 1500 } } } },
        { "no begin: from a start of zero",
          { { "resize_native", json { { "x", 900 }, { "y", 700 } }, { 0, 0, 900, 700 } },
            { "resize_native", json { { "x", 20 }, { "y", 30 } }, { 0, 0, 750, 562 } },
            { "end_resize_native", std::nullopt, { 0, 0, 750, 562 } } } },
    };

    // Without a begin, the expected sizes equal the positions themselves, clamped: (900,700) gives
    // 900 by 700, and (20,30) gives the minimum, 750 by 562.
    for (const auto& [drag, steps] : drags)
    {
        // A fresh fixture per drag, so each one starts from 1100 by 600 with no drag in progress.
        RelayFixture fixture;
        auto& page = fixture.Connect();
        ASSERT_TRUE (page.IsConnected());

        for (const auto& step : steps)
        {
            // Positions are sent as JSON text, as the page sends them.
            const auto answer = page.Call (
                step.name, step.position ? std::optional<json> (step.position->dump()) : std::nullopt);
            EXPECT_TRUE (answer.contains ("result")) << drag << ", " << step.name << ": " << answer;
            EXPECT_EQ (fixture.editor->getBounds(), step.bounds) << drag << ", " << step.name;
        }
    }
}

TEST (BrowserRelay, OpensOnlyWebAddressesWithAHost)
{
    // A bridge of its own carrying only the browser relay, with no processor or editor.
    WebBridge bridge;
    std::vector<juce::String> opened;
    bool systemAccepts = true;
    // The opener records each address it receives and answers with systemAccepts, so a refusal by
    // the relay and a refusal by the system can be told apart.
    BrowserRelay relay (bridge,
                        [&] (const juce::String& address)
                        {
                            opened.push_back (address);
                            return systemAccepts;
                        },
                        { 1000, 60000 });
    bridge.SetOptions (relay.buildOptions (WebBridge::Options {}.withNativeIntegrationEnabled()));
    Page page (bridge);
    ASSERT_TRUE (page.IsConnected());

    struct Case
    {
        std::optional<json> argument;
        bool opens;
    };

    const auto address = [] (const char* text)
    {
        // Turns a text into the JSON text of a string, the form the page sends.
        return std::optional<json> (json (text).dump());
    };
    // Accepted: http or https in any letter case, with a host, optionally with user, port or an
    // IPv6 literal. Refused: other schemes, no host, spaces, control or non-ASCII characters, a
    // bad port or bracket, 9000 extra characters, and arguments that are not the JSON text of a
    // string.
    const Case cases[] = {
        { address ("https://example.com/a/b?c=1&d=%20#e"), true },
        { address ("HTTP://Example.COM"), true },
        { address ("http://user@example.com:8080/x"), true },
        { address ("http://[::1]:5173/"), true },
        { address ("https://example.com/$(reboot)"), true }, // no shell sees it
        { address ("file:///etc/passwd"), false },
        { address ("javascript:alert(1)"), false },
        { address ("mailto:someone@example.com"), false },
        { address ("ftp://example.com/"), false },
        { address ("//example.com/"), false },
        { address ("https://"), false },
        { address ("https:///etc/passwd"), false },
        { address ("http://:80/"), false },
        { address ("http://user@/"), false },
        { address ("http://[::1/"), false },
        { address ("https://example.com:80a/"), false },
        { address ("https://exa mple.com/"), false },
        { address ("https://example.com/\"; rm -rf ~; \""), false },
        { address ("https://example.com/\n"), false },
        { address ("https://exämple.com/"), false },
        { address (("https://example.com/" + std::string (9000, 'a')).c_str()), false },
        { std::optional<json> ("https://example.com/"), false }, // text, not a JSON string
        { std::optional<json> ("{"), false },
        { std::optional<json> ("5"), false },
        { std::optional<json> (json { { "url", "https://example.com/" } }.dump()), false },
        { json (5), false },
        { std::nullopt, false },
    };

    for (const auto& c : cases)
    {
        opened.clear();
        const auto answer = page.Call ("open_external_url_native", c.argument);
        const auto shown = c.argument.value_or ("(none)").dump();
        ASSERT_TRUE (answer.contains ("result")) << shown << ": " << answer;
        // A refusal answers false rather than an error, so every case expects a result.
        EXPECT_EQ (answer.at ("result"), c.opens) << shown;
        ASSERT_EQ (opened.size(), c.opens ? 1u : 0u) << shown;

        if (c.opens)
        {
            // An accepted address reaches the opener unchanged.
            EXPECT_EQ (opened[0].toStdString(),
                       json::parse (c.argument->get<std::string>()).get<std::string>())
                << shown;
        }
    }

    systemAccepts = false;
    // With the system refusing, the relay still hands over the address but answers false.
    EXPECT_EQ (page.Call ("open_external_url_native", address ("https://example.com/")).at ("result"), false);
    EXPECT_EQ (opened.size(), 1u);
}

TEST (BrowserRelay, OpeningsShareOneRateLimit)
{
    WebBridge bridge;
    std::vector<juce::String> opened;
    BrowserRelay relay (bridge,
                        [&] (const juce::String& address)
                        {
                            opened.push_back (address);
                            return true;
                        },
                        { 2, 400 });
    bridge.SetOptions (relay.buildOptions (WebBridge::Options {}.withNativeIntegrationEnabled()));
    Page page (bridge);
    ASSERT_TRUE (page.IsConnected());

    const auto link = std::optional<json> (json ("https://example.com/").dump());
    const auto call = [&] (const char* name, const std::optional<json>& argument = std::nullopt)
    {
        return page.Call (name, argument).at ("result");
    };

    // The file address is refused and uses nothing up; the link and the page opening take the two
    // openings the relay allows; the next two calls, one of each kind, are refused.
    EXPECT_EQ (call ("open_external_url_native", std::optional<json> (json ("file:///x").dump())), false);
    EXPECT_EQ (call ("open_external_url_native", link), true) << "a refused address does not count";
    EXPECT_EQ (call ("open_page_in_browser_native"), true);
    EXPECT_EQ (call ("open_external_url_native", link), false) << "the limit is shared";
    EXPECT_EQ (call ("open_page_in_browser_native"), false);
    ASSERT_EQ (opened.size(), 2u);
    // The page opening hands the opener a file address rather than the page's own.
    EXPECT_TRUE (opened[1].startsWith ("file://")) << "the page goes through its forwarder";

    // 450 ms outlasts the 400 given to the relay, so a new opening is allowed.
    juce::Thread::sleep (450);
    EXPECT_EQ (call ("open_page_in_browser_native"), true) << "a new window allows again";
    EXPECT_EQ (opened.size(), 3u);
}

namespace
{
/** A stand-in for the desktop's opener, first on the PATH while it lives, that writes down the
    number of arguments it was given and the first: "1|<address>". */
struct FakeOpener
{
    // Writes a shell script named xdg-open into a temporary folder and puts that folder first on
    // PATH, so an opener looked up by name finds it; ready is false if any step fails.
    FakeOpener()
    {
        const auto opener = folder.Get().getChildFile ("xdg-open");
        const auto file = record.getFullPathName();
        // The script writes "$#|$1" into a .part file and then renames it, so Opened never reads a
        // half-written record.
        ready = opener.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + file
                                            + "'.part && mv '" + file + "'.part '" + file + "'\n",
                                        false, false, "\n")
                && opener.setExecutePermission (true)
                && setenv ("PATH", (folder.Get().getFullPathName() + ":" + path).toRawUTF8(), 1) == 0;
    }

    // Restores the PATH that was read before the constructor changed it.
    ~FakeOpener() { setenv ("PATH", path.toRawUTF8(), 1); }

    FakeOpener (const FakeOpener&) = delete;
    FakeOpener& operator= (const FakeOpener&) = delete;

    /** What the opener was given, once it ran. */
    std::optional<juce::String> Opened() const
    {
        // Pumps until the record appears, with a limit of 10000; nothing comes back if the opener
        // never ran.
        if (!IrTestSupport::PumpUntil ([&] { return record.existsAsFile(); }, 10000))
            return std::nullopt;

        return record.loadFileAsString();
    }

    const LibraryTestSupport::TemporaryFolder folder;
    const juce::File record = folder.Get().getChildFile ("opened.txt");
    // Read as a member initialiser, before the constructor body prepends the folder.
    const juce::String path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    bool ready = false;
};
} // namespace

TEST (PageLauncher, HandsTheBrowserAForwardingPageInANewFolderOnlyTheUserCanRead)
{
    const juce::String address = "http://127.0.0.1:4000/0123456789abcdef0123456789abcdef/";
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
    juce::File forwarder;

    {
        // In its own scope, so the launcher is destroyed before the final check.
        const FakeOpener opener;
        ASSERT_TRUE (opener.ready);
        PageLauncher launcher;
        ASSERT_TRUE (launcher.OpenInBrowser (address));
        const auto opened = opener.Opened();
        ASSERT_TRUE (opened.has_value());
        // "1|" shows the opener received exactly one argument, and that argument is a file
        // address.
        ASSERT_TRUE (opened->startsWith ("1|file://")) << *opened;
        // The forwarding page's path, taken from the file address after the count.
        forwarder = juce::URL (opened->fromFirstOccurrenceOf ("|", false, false)).getLocalFile();

        // Not the address itself on the opener's command line: a page that forwards to it.
        EXPECT_FALSE (opened->contains ("0123456789abcdef"));
        // The forwarder's content has to send the browser on to the exact address.
        EXPECT_TRUE (forwarder.loadFileAsString().contains ("location.replace(\"" + address + "\")"));

        const auto folder = forwarder.getParentDirectory();
        // The folder sits directly in the system's temporary directory.
        EXPECT_EQ (folder.getParentDirectory(), temporary);
        EXPECT_TRUE (folder.getFileName().startsWith ("vessas-page-"));
        // The name has to carry more than the fixed prefix.
        EXPECT_NE (folder.getFileName(), "vessas-page-") << "a name another user could take first";
        struct stat folderStatus
        {
        };
        struct stat fileStatus
        {
        };
        // lstat does not follow a symbolic link, so a link in the folder's place fails the
        // directory check below.
        ASSERT_EQ (lstat (folder.getFullPathName().toRawUTF8(), &folderStatus), 0);
        ASSERT_EQ (stat (forwarder.getFullPathName().toRawUTF8(), &fileStatus), 0);
        EXPECT_TRUE (S_ISDIR (folderStatus.st_mode)) << "not a planted link";
        // Owned by the running user and readable only by them: 0700 for the folder, 0600 for the
        // file.
        EXPECT_EQ (folderStatus.st_uid, geteuid());
        EXPECT_EQ (folderStatus.st_mode & 0777u, 0700u);
        EXPECT_EQ (fileStatus.st_mode & 0777u, 0600u);
    }

    // Once the launcher is gone, the folder with the address in it has to be removed.
    EXPECT_FALSE (forwarder.getParentDirectory().exists()) << "left behind with the address in it";
}

namespace
{
/** A relay fixture whose preferences name a user folder, for captures saved as vessas. */
struct CaptureFixture
{
    // Unlike RelayFixture, it connects the page at once and feeds no silence first.
    CaptureFixture()
    {
        processor.setRateAndBufferSizeDetails (RelayFixture::sampleRate, RelayFixture::blockSize);
        processor.prepareToPlay (RelayFixture::sampleRate, RelayFixture::blockSize);
        // played starts silent, so the first looped block has silent input.
        played.clear();
        page = std::make_unique<Page> (editor->GetBridge());
    }

    ~CaptureFixture()
    {
        page.reset();
        editor.reset();
        processor.releaseResources();
    }

    CaptureFixture (const CaptureFixture&) = delete;
    CaptureFixture& operator= (const CaptureFixture&) = delete;

    // Runs as a member initialiser, so the preferences exist before processor, declared after it,
    // is built; it always returns true.
    static bool WritePreferences (const juce::File& folder, const juce::File& user)
    {
        LibraryTestSupport::WriteText (
            folder.getChildFile ("preferences.json"),
            json { { "userPaths", { user.getFullPathName().toStdString() } } }.dump());
        return true;
    }

    /** One host block whose input is the previous block's output, halved: a loudspeaker heard
        through a microphone, a block later. */
    void ProcessLoop()
    {
        juce::AudioBuffer<float> block (2, RelayFixture::blockSize);
        // Each channel copies the last output at a constant gain of 0.5, the ramp running from 0.5
        // to 0.5.
        for (int channel = 0; channel < 2; ++channel)
            block.copyFromWithRamp (channel, 0, played.getReadPointer (channel), RelayFixture::blockSize,
                                    0.5f, 0.5f);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        // processBlock works in place, so block now holds the output that the next call feeds
        // back.
        played.makeCopyOf (block);
    }

    // Built in declaration order: folders, preferences, processor, editor; the page is made in the
    // constructor once the editor exists.
    LibraryTestSupport::TemporaryFolder folder, user;
    bool preferencesWritten = WritePreferences (folder.Get(), user.Get());
    AudioPluginAudioProcessor processor { folder.Get() };
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor =
        std::make_unique<AudioPluginAudioProcessorEditor> (processor, processor.GetCore());
    std::unique_ptr<Page> page;
    juce::AudioBuffer<float> played { 2, RelayFixture::blockSize };
};

// A one-second sweep and a half-second tail, so the capture lasts 1.5 s, on outputs 0 and 1 and
// inputs 0 and 1.
const char* const shortCapture = R"({"sweepSeconds":1,"startHz":40,"endHz":16000,"levelDbfs":-12,)"
                                 R"("tailSeconds":0.5,"outputChannels":[0,1],"inputChannels":[0,1],)"
                                 R"("fourChannelFormat":"foa"})";
} // namespace

TEST (CaptureRelay, ACaptureRunsFromThePageAndIsSavedAsTheCurrentVessa)
{
    CaptureFixture fixture;
    auto& page = *fixture.page;
    ASSERT_TRUE (page.IsConnected());

    EXPECT_EQ (Page::Parsed (page.Call ("get_capture_native")).at ("phase"), "idle");
    // The capture functions return their results as text, "true" here.
    ASSERT_EQ (page.Call ("start_capture_native", shortCapture).at ("result"), "true");

    const auto progress = page.NextEvent ("on_capture_progress_native", [&] { fixture.ProcessLoop(); });
    ASSERT_FALSE (progress.is_null());
    // The 1 s sweep plus the 0.5 s tail gives 1.5.
    EXPECT_NEAR (json::parse (progress.at ("payload").get<std::string>()).at ("totalSeconds").get<double>(),
                 1.5, 0.01)
        << "the sweep and its tail";

    json state;
    // Reads up to 50 update events, each fed by looped blocks, until the phase is ready or failed;
    // state keeps the last payload for the failure message.
    const auto ready = [&]
    {
        for (int i = 0; i < 50; ++i)
        {
            const auto event = page.NextEvent ("on_capture_updated_native", [&] { fixture.ProcessLoop(); });
            if (event.is_null())
                return false;
            state = json::parse (event.at ("payload").get<std::string>());
            if (state.at ("phase") == "ready" || state.at ("phase") == "failed")
                return state.at ("phase") == "ready";
        }
        return false;
    };
    ASSERT_TRUE (ready()) << state;
    const auto& result = state.at ("result");
    EXPECT_EQ (result.at ("channels"), 2);
    // The looped signal has to stand clearly above its noise.
    EXPECT_GT (result.at ("peakToNoiseDb").get<double>(), 40.0);
    EXPECT_TRUE (result.at ("warnings").is_array());
    // Fetched straight from the editor rather than over HTTP.
    const auto spectrogram = fixture.editor->serveResource ("/capture_visualiser.bin");
    ASSERT_TRUE (spectrogram.has_value());
    EXPECT_GT (spectrogram->data.size(), 0u);
    // The size has to be a whole number of 512-byte frames.
    EXPECT_EQ (spectrogram->data.size() % 512, 0u);

    const auto saved = page.Call (
        "save_capture_native",
        json { { "path", fixture.user.Get().getFullPathName().toStdString() }, { "title", "Stairwell" } }
            .dump());
    ASSERT_EQ (saved.value ("result", json()), "true") << saved;

    // The saved capture becomes the loaded IR, under the given title.
    const auto current = fixture.processor.GetCore().loadController.GetCurrentIr();
    ASSERT_TRUE (current.has_value());
    EXPECT_EQ (current->vessa.title, "Stairwell");
    // Files are laid out as a user vessa named after the title.
    EXPECT_TRUE (
        fixture.user.Get().getChildFile ("Stairwell/impulse_responses/Stairwell/centre.wav").existsAsFile());
    EXPECT_EQ (Page::Parsed (page.Call ("get_capture_native")).at ("phase"), "idle")
        << "a saved capture is over";
}

TEST (CaptureRelay, RefusesBadRequestsClearlyAndClosingTheEditorEndsACapture)
{
    CaptureFixture fixture;
    auto& page = *fixture.page;
    ASSERT_TRUE (page.IsConnected());

    // Malformed: the call itself fails.
    for (
        const auto& [name, argument] : std::vector<std::pair<const char*, std::optional<json>>> {
            { "start_capture_native", std::nullopt },
            { "start_capture_native", "{" },
            { "start_capture_native", R"({"sweepSeconds":"10"})" },
            { "start_capture_native", R"([1,2])" },
            { "start_capture_native",
              R"({"sweepSeconds":1,"startHz":40,"endHz":16000,"levelDbfs":-12,"tailSeconds":1,"outputChannels":[0],"inputChannels":[0],"fourChannelFormat":"5.1"})" },
            { "save_capture_native", R"({"path":"/tmp"})" },
            { "save_capture_native", R"({"path":"/tmp","title":7})" },
        })
    {
        // Malformed input yields an error and no result.
        const auto answer = page.Call (name, argument);
        EXPECT_FALSE (answer.contains ("result")) << name << " " << answer;
        EXPECT_FALSE (answer.value ("error", "").empty()) << name << " " << answer;
    }

    // Well formed but impossible: answered with a sentence for the user.
    for (
        const auto& [name, argument] : std::vector<std::pair<const char*, json>> {
            { "start_capture_native",
              R"({"sweepSeconds":1000,"startHz":40,"endHz":16000,"levelDbfs":-12,"tailSeconds":1,"outputChannels":[0],"inputChannels":[0],"fourChannelFormat":"foa"})" },
            { "start_capture_native",
              R"({"sweepSeconds":1,"startHz":40,"endHz":16000,"levelDbfs":6,"tailSeconds":1,"outputChannels":[0],"inputChannels":[0],"fourChannelFormat":"foa"})" },
            { "start_capture_native",
              R"({"sweepSeconds":1,"startHz":40,"endHz":16000,"levelDbfs":-12,"tailSeconds":1,"outputChannels":[0],"inputChannels":[0,1,2,3],"fourChannelFormat":"foa"})" },
            { "save_capture_native", R"({"path":"/tmp","title":"Room"})" },
        })
    {
        // A 1000 s sweep, a level of +6 dBFS, four input channels, and a save with no capture
        // ready all complete with a result: JSON text holding a non-empty "error".
        const auto answer = page.Call (name, argument);
        ASSERT_TRUE (answer.contains ("result")) << name << " " << answer;
        EXPECT_FALSE (Page::Parsed (answer).value ("error", "").empty()) << name << " " << answer;
    }

    // None of the refused calls may start a capture or change the stored settings.
    EXPECT_EQ (fixture.processor.GetCore().captureController.GetPhase(), CaptureController::Phase::idle);
    EXPECT_EQ (fixture.processor.GetCore().captureController.GetSettings(), CaptureSettings {})
        << "refused settings are not kept for the state";
    // Nothing may have been written into the user folder.
    EXPECT_TRUE (fixture.user.Get().findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());

    ASSERT_EQ (page.Call ("start_capture_native", shortCapture).at ("result"), "true");
    fixture.ProcessLoop();
    // The page goes first, then the editor; destroying the editor mid-capture has to return the
    // capture to idle.
    fixture.page.reset();
    fixture.editor.reset();
    EXPECT_EQ (fixture.processor.GetCore().captureController.GetPhase(), CaptureController::Phase::idle);
}
