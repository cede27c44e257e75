/*
 * Tests the plugin editor's web side: serving page files from a zip archive and through the
 * editor, the mime type table, the visualiser and cached-image routes, the window's size limits,
 * and the bridge between page sliders and processor parameters. EditorFixture builds a processor
 * in a temporary folder with an editor on it and logs the host-facing parameter callbacks under a
 * lock. Bridge tests connect through PageClient, send slider events as JSON, then read the page's
 * replies or wait on io until the log holds the expected entries.
 */
#include "PageClient.h"

#include "editor/AudioPluginAudioProcessorEditor.h"
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <thread>

using namespace std::chrono_literals;
using nlohmann::json;

namespace
{
// Copies by pointer and size, so zero bytes survive and an empty vector gives an empty string.
std::string Text (const std::vector<std::byte>& bytes)
{
    return { reinterpret_cast<const char*> (bytes.data()), bytes.size() };
}

/** A page archive small enough to read: its names are the cases of the table below. */
juce::MemoryBlock MakeArchive()
{
    // The entries mix files that should be served with traps: an uppercase extension, an empty
    // file, a file without extension and one outside dist/.
    juce::ZipFile::Builder builder;
    const auto add = [&builder] (const char* name, const std::string& content)
    {
        // The true flag makes the stream keep its own copy of content, so the temporary strings
        // may go; the builder takes the stream and compresses it at level 9.
        builder.addEntry (new juce::MemoryInputStream (content.data(), content.size(), true), 9, name,
                          juce::Time::getCurrentTime());
    };
    add ("dist/index.html", "<!doctype html>");
    add ("dist/assets/index-q0cDH6bY.js", "console.log(1)");
    add ("dist/assets/index-BdTnBRN5.css", "body{}");
    add ("dist/assets/font.woff2", std::string (5000, 'w'));
    add ("dist/x.JS", "upper");
    add ("dist/empty.txt", "");
    add ("dist/LICENSE", "plain");
    add ("outside.html", "not below dist");

    juce::MemoryBlock archive;
    juce::MemoryOutputStream output (archive, false);
    // No progress report is wanted, hence nullptr; flush trims the memory block to the bytes
    // written before it is returned.
    builder.writeToStream (output, nullptr);
    output.flush();
    return archive;
}

struct EditorFixture
{
    // The listener is removed in the destructor body, before any member is destroyed, so the
    // processor never calls into a dead log.
    EditorFixture() { processor.addListener (&gestures); }

    ~EditorFixture() { processor.removeListener (&gestures); }

    /** What the host heard, in order: "begin 0", "change 0", "end 0". */
    struct GestureLog : juce::AudioProcessorListener
    {
        // Each callback appends one line, so tests compare the exact order of begin, change and
        // end.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            Add ("change " + std::to_string (index));
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            Add ("begin " + std::to_string (index));
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            Add ("end " + std::to_string (index));
        }
        void Add (std::string entry)
        {
            // Parameter callbacks come on whatever thread changed the value, so every access takes
            // the mutex.
            const std::scoped_lock lock (mutex);
            entries.push_back (std::move (entry));
        }
        std::size_t Count()
        {
            const std::scoped_lock lock (mutex);
            return entries.size();
        }
        std::vector<std::string> Take()
        {
            const std::scoped_lock lock (mutex);
            // Returns what was logged and leaves the log empty, so each check sees only entries
            // since the previous Take.
            return std::exchange (entries, {});
        }

        std::mutex mutex;
        std::vector<std::string> entries;
    };

    std::unique_ptr<PageClient::Socket> Connect()
    {
        auto& bridge = editor->GetBridge();
        const auto root = bridge.getResourceProviderRoot().toStdString();
        // Opens a connection to the bridge's port at the path bridge below the page's resource
        // root, with a local origin for that port; a null result means the connection failed and
        // callers assert on it.
        auto socket = PageClient::Socket::Open (bridge.GetPort(),
                                                { PageClient::TargetBelow (root, "bridge"),
                                                  {},
                                                  "http://127.0.0.1:" + std::to_string (bridge.GetPort()) });

        if (socket != nullptr)
        {
            // The bridge speaks first; reading its greeting here keeps it out of the tests' reads.
            socket->Receive(); // the greeting
            // Waits on io, up to two seconds, until the bridge counts the page as connected, so
            // tests start with the page registered.
            PageClient::WaitFor (
                io, [&] { return bridge.IsPageConnected(); }, 2s);
        }

        return socket;
    }

    static void SendSlider (PageClient::Socket& page, const std::string& slider, const json& payload)
    {
        // Every slider message has one envelope: an event named __juce__slider plus the slider id,
        // with the slider data as payload.
        page.Send (json { { "type", "event" }, { "name", "__juce__slider" + slider }, { "payload", payload } }
                       .dump());
    }

    /** The next event on a slider's channel, skipping others. */
    static json NextSliderEvent (PageClient::Socket& page, const std::string& slider,
                                 std::chrono::milliseconds timeout = 2s)
    {
        // At most 50 messages are read and anything else is dropped; a timeout or 50 misses gives
        // a null json, which callers check with is_null or by comparison.
        for (int i = 0; i < 50; ++i)
        {
            const auto text = page.Receive (timeout);

            if (!text)
                return {};

            // parse throws on text that is not JSON, which fails the test.
            const auto message = json::parse (*text);

            if (message.value ("type", "") == "event"
                && message.value ("name", "") == "__juce__slider" + slider)
                return message.at ("payload");
        }

        return {};
    }

    boost::asio::io_context io;
    LibraryTestSupport::TemporaryFolder folder;
    // Declared after folder because the processor is built from the folder's file, and members are
    // built in declaration order.
    AudioPluginAudioProcessor processor { folder.folder.getFile() };
    // Built on the processor and its core, so it comes after them and is destroyed before them.
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor =
        std::make_unique<AudioPluginAudioProcessorEditor> (processor, processor.GetCore());
    GestureLog gestures;
};
} // namespace

TEST (EditorResources, ServesPageFilesByExactNameWithTheirMimeType)
{
    const auto archiveBytes = MakeArchive();
    const PageResources::Archive archive { archiveBytes.getData(), archiveBytes.getSize() };

    struct Case
    {
        const char* url;
        const char* body; // nullptr: not found
        const char* mime;
    };

    // The url maps below dist/ in the archive and / maps to index.html; only exact entry names are
    // served, so parent paths, a dist/ prefix, directories and absent files are all not found.
    const Case cases[] = {
        { "/", "<!doctype html>", "text/html" },
        { "/index.html", "<!doctype html>", "text/html" },
        { "/assets/index-q0cDH6bY.js", "console.log(1)", "text/javascript" },
        { "/assets/index-BdTnBRN5.css", "body{}", "text/css" },
        { "/x.JS", "upper", "text/javascript" }, // the extension's case is ignored for the type...
        { "/x.js", nullptr, "" },                // ...but never for the entry
        { "/LICENSE", "plain", "" },             // no extension: served, with no type
        { "/empty.txt", nullptr, "" },           // empty entries are not found
        { "/missing.css", nullptr, "" },
        { "/assets/", nullptr, "" },
        { "/../outside.html", nullptr, "" },
        { "/dist/index.html", nullptr, "" },
        { "/favicon.ico", nullptr, "" },
    };

    for (const auto& c : cases)
    {
        // A missing file is an empty optional, not an empty body; the assert stops before reading
        // a resource that is not there.
        const auto resource = PageResources::servePageFile (archive, c.url);
        ASSERT_EQ (resource.has_value(), c.body != nullptr) << c.url;

        if (resource)
        {
            EXPECT_EQ (Text (resource->data), c.body) << c.url;
            EXPECT_EQ (resource->mimeType, c.mime) << c.url;
        }
    }

    // Checked apart because its 5000-byte body is no string literal for the table.
    const auto font = PageResources::servePageFile (archive, "/assets/font.woff2");
    ASSERT_TRUE (font.has_value());
    EXPECT_EQ (font->data.size(), 5000u);
    EXPECT_EQ (font->mimeType, "font/woff2");
}

TEST (EditorResources, KnowsExactlyTheThirteenPageTypes)
{
    // Lookup takes the extension with its dot and ignores case, so .WOFF2 gives what .woff2 does;
    // the thirteen are the distinct extensions with a type, and anything else, even js without its
    // dot or an empty string, gives an empty type.
    const std::pair<const char*, const char*> table[] = {
        { ".htm", "text/html" },
        { ".html", "text/html" },
        { ".txt", "text/plain" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".svg", "image/svg+xml" },
        { ".ico", "image/vnd.microsoft.icon" },
        { ".json", "application/json" },
        { ".png", "image/png" },
        { ".css", "text/css" },
        { ".map", "application/json" },
        { ".js", "text/javascript" },
        { ".woff2", "font/woff2" },
        { ".WOFF2", "font/woff2" },
        { ".mjs", "" },
        { ".wasm", "" },
        { "js", "" },
        { "", "" },
    };

    for (const auto& [extension, mime] : table)
        EXPECT_EQ (AudioPluginAudioProcessorEditor::mimeTypeForExtension (extension), mime) << extension;
}

TEST (EditorResources, RoutesTheVisualiserAndCachedImagePaths)
{
    EditorFixture fixture;
    // The visualiser path always answers, with an empty octet-stream body, instead of not found.
    const auto visualiser = fixture.editor->serveResource ("/visualiser.bin");
    ASSERT_TRUE (visualiser.has_value()) << "never reported as not found";
    EXPECT_TRUE (visualiser->data.empty());
    EXPECT_EQ (visualiser->mimeType, "application/octet-stream");

    using Ids = PageResources::WebVessaImageIds;
    // Image paths need the exact prefix and two or three segments after it, a trailing slash
    // allowed; with two the first id field stays empty, with three the first segment fills it.
    const std::pair<const char*, std::optional<Ids>> images[] = {
        { "/web_vessa_image/abc", std::nullopt },
        { "/web_vessa_image/a/b/c/d", std::nullopt },
        { "/web_vessa_imagex/a/b", std::nullopt },
        { "/web_vessa_image/a/b", Ids { {}, "a", "b" } },
        { "/web_vessa_image/a/b/", Ids { {}, "a", "b" } },
        { "/web_vessa_image/http_127.0.0.1_8080/a/b", Ids { "http_127.0.0.1_8080", "a", "b" } },
    };

    for (const auto& [url, ids] : images)
    {
        EXPECT_EQ (PageResources::parseWebVessaImagePath (url), ids) << url;
        // A fresh fixture has no cached image, so even well-formed paths are not found.
        EXPECT_FALSE (fixture.editor->serveResource (url).has_value()) << url << ": nothing is cached yet";
    }
}

TEST (EditorResources, TheBuiltPageNamesOnlyFilesItCarries)
{
    EditorFixture fixture;
    const auto index = fixture.editor->serveResource ("/");
    ASSERT_TRUE (index.has_value());
    EXPECT_EQ (index->mimeType, "text/html");

    const auto html = Text (index->data);
    // Captures the path after ./ so it can be served with a leading slash, as the browser would
    // ask for it.
    const std::regex reference (R"re((?:src|href)="\./(assets/[^"]+)")re");
    int found = 0;

    // found counts in the loop header, so after the loop it holds the number of references.
    for (auto it = std::sregex_iterator (html.begin(), html.end(), reference); it != std::sregex_iterator();
         ++it, ++found)
    {
        const auto asset = fixture.editor->serveResource ("/" + juce::String ((*it)[1].str()));
        ASSERT_TRUE (asset.has_value()) << (*it)[1].str();
        EXPECT_TRUE (asset->mimeType == "text/javascript" || asset->mimeType == "text/css")
            << asset->mimeType;
    }

    EXPECT_GE (found, 2) << "the page should load a script and a style sheet by relative path";
    EXPECT_EQ (html.find ("=\"/assets"), std::string::npos) << "absolute asset paths would miss the token";
}

TEST (Editor, OpensAt1100By600WithTheHostResizingWithinItsLimits)
{
    // Two rounds build and destroy an editor each, so state left by the first must not change the
    // size or limits of the second.
    for (int round = 0; round < 2; ++round)
    {
        EditorFixture fixture;
        auto& editor = *fixture.editor;
        EXPECT_EQ (editor.getWidth(), 1100);
        EXPECT_EQ (editor.getHeight(), 600);
        EXPECT_TRUE (editor.isResizable());
        // The editor draws no corner of its own; resizing comes from the host, within the limits
        // below.
        EXPECT_EQ (editor.resizableCorner, nullptr);
        auto* limits = editor.getConstrainer();
        ASSERT_NE (limits, nullptr);
        EXPECT_EQ (limits->getMinimumWidth(), 750);
        EXPECT_EQ (limits->getMinimumHeight(), 562);
        EXPECT_EQ (limits->getMaximumWidth(), 2000);
        EXPECT_EQ (limits->getMaximumHeight(), 1500);
        EXPECT_FALSE (editor.IsShowingEmbeddedBrowser()) << "a browser was started off screen";
    }
}

TEST (EditorSliders, APageChangeMovesTheParameterAsAHostGestureWould)
{
    EditorFixture fixture;
    auto page = fixture.Connect();
    ASSERT_NE (page, nullptr);
    // The parameter behind the slider; its index is what the gesture log records.
    auto& dryWet = *fixture.processor.GetCore().parameters.dryWetMix;
    const auto index = std::to_string (dryWet.getParameterIndex());
    const std::string slider = "dry_wet_mix_parameter";

    // A drag: one gesture around all its changes.
    EditorFixture::SendSlider (*page, slider, { { "eventType", "sliderDragStarted" } });
    EditorFixture::SendSlider (*page, slider, { { "eventType", "valueChanged" }, { "value", 70 } });
    EditorFixture::SendSlider (*page, slider, { { "eventType", "valueChanged" }, { "value", 75 } });
    EditorFixture::SendSlider (*page, slider, { { "eventType", "sliderDragEnded" } });
    // Waits until all four callbacks are logged, or five seconds pass.
    PageClient::WaitFor (
        fixture.io, [&] { return fixture.gestures.Count() == 4; }, 5s);
    // The drag's last value is the one kept.
    EXPECT_FLOAT_EQ (dryWet.get(), 75.0f);
    EXPECT_EQ (fixture.gestures.Take(), (std::vector<std::string> { "begin " + index, "change " + index,
                                                                    "change " + index, "end " + index }));

    // A step from the keyboard is a gesture of its own; values are clamped to the range.
    EditorFixture::SendSlider (*page, slider, { { "eventType", "valueChanged" }, { "value", 250 } });
    PageClient::WaitFor (
        fixture.io, [&] { return fixture.gestures.Count() == 3; }, 5s);
    // 250 is above the top of the range, so the value lands at 100.
    EXPECT_FLOAT_EQ (dryWet.get(), 100.0f);
    EXPECT_EQ (fixture.gestures.Take(),
               (std::vector<std::string> { "begin " + index, "change " + index, "end " + index }));

    // Nonsense changes nothing and is answered with an error.
    for (const auto& payload :
         { json { { "eventType", "valueChanged" }, { "value", "7" } },
           json { { "eventType", "valueChanged" } }, json { { "eventType", "explode" } }, json (3) })
    {
        // The bad payloads are a value as a string, no value, an unknown event type and a payload
        // that is not an object.
        EditorFixture::SendSlider (*page, slider, payload);
        auto answer = page->Receive();

        // Skip the echoes of the accepted changes above.
        while (answer && json::parse (*answer).value ("type", "") == "event")
            answer = page->Receive();

        ASSERT_TRUE (answer.has_value()) << payload;
        EXPECT_EQ (json::parse (*answer).value ("type", ""), "error") << payload;
    }

    EXPECT_FLOAT_EQ (dryWet.get(), 100.0f);
    // The rejected messages started no gesture, so nothing was logged.
    EXPECT_TRUE (fixture.gestures.Take().empty());

    // A page that leaves mid-drag does not leave the host waiting for the gesture's end.
    EditorFixture::SendSlider (*page, slider, { { "eventType", "sliderDragStarted" } });
    EditorFixture::SendSlider (*page, slider, { { "eventType", "valueChanged" }, { "value", 10 } });
    PageClient::WaitFor (
        fixture.io, [&] { return dryWet.get() == 10.0f; }, 2s);
    // The wait above makes sure the change was applied before the close, so the log holds it along
    // with begin and end.
    page->Close();
    PageClient::WaitFor (
        fixture.io, [&] { return fixture.gestures.Count() == 3; }, 5s);
    EXPECT_EQ (fixture.gestures.Take(),
               (std::vector<std::string> { "begin " + index, "change " + index, "end " + index }));
}

TEST (EditorSliders, HostChangesAndTheInitialUpdateReachThePage)
{
    EditorFixture fixture;
    auto page = fixture.Connect();
    ASSERT_NE (page, nullptr);
    const std::string slider = "input_gain_parameter";

    // The bridge answers with two events: the slider's properties, then its current value.
    EditorFixture::SendSlider (*page, slider, { { "eventType", "requestInitialUpdate" } });
    const auto properties = EditorFixture::NextSliderEvent (*page, slider);
    // Each fallback of value() differs from the expected value, so a missing key fails rather than
    // passing by default.
    EXPECT_EQ (properties.value ("eventType", ""), "propertiesChanged");
    EXPECT_EQ (properties.value ("name", ""), "Input");
    EXPECT_EQ (properties.value ("label", ""), "dB");
    EXPECT_FLOAT_EQ (properties.value ("start", 0.0f), -100.0f);
    EXPECT_FLOAT_EQ (properties.value ("defaultValue", 1.0f), 0.0f);
    EXPECT_GT (properties.value ("skew", 0.0), 1.0) << "the gain range is skewed towards 0 dB";
    const auto initial = EditorFixture::NextSliderEvent (*page, slider);
    EXPECT_EQ (initial, (json { { "eventType", "valueChanged" }, { "value", 0.0 } }));

    // Automation arrives on the host's thread, not the message thread.
    auto& inputGain = *fixture.processor.GetCore().parameters.inputGain;
    // The thread changes the value through the host path and is joined first, so the change exists
    // before the page is read; the bridge has to carry it from that thread to the page.
    std::thread automation ([&] { inputGain.setValueNotifyingHost (inputGain.convertTo0to1 (-12.0f)); });
    automation.join();
    const auto moved = EditorFixture::NextSliderEvent (*page, slider);
    EXPECT_EQ (moved.value ("eventType", ""), "valueChanged");
    EXPECT_NEAR (moved.value ("value", 0.0), -12.0, 1e-4);
}

TEST (EditorSliders, AChangeIsNotEchoedToThePageThatMadeItButReachesTheOthers)
{
    EditorFixture fixture;
    auto mover = fixture.Connect();
    auto watcher = fixture.Connect();
    ASSERT_NE (mover, nullptr);
    ASSERT_NE (watcher, nullptr);
    const std::string slider = "predelay_parameter";

    // The watcher must get the mover's value, as a number.
    EditorFixture::SendSlider (*mover, slider, { { "eventType", "valueChanged" }, { "value", 120 } });
    EXPECT_EQ (EditorFixture::NextSliderEvent (*watcher, slider),
               (json { { "eventType", "valueChanged" }, { "value", 120.0 } }));
    // A late echo would set the page back while its user moves on.
    EXPECT_TRUE (EditorFixture::NextSliderEvent (*mover, slider, 200ms).is_null());

    // Asked for, the value goes to the page that asked as well.
    EditorFixture::SendSlider (*mover, slider, { { "eventType", "requestInitialUpdate" } });
    // An explicit request is answered even to the page that made the change, with the value it
    // set.
    EXPECT_EQ (EditorFixture::NextSliderEvent (*mover, slider).value ("eventType", ""), "propertiesChanged");
    EXPECT_EQ (EditorFixture::NextSliderEvent (*mover, slider),
               (json { { "eventType", "valueChanged" }, { "value", 120.0 } }));
}
