/*
 * Drives a WebBridge from outside, the way a page would: a fixture registers native functions, an
 * event listener and a resource provider, and PageClient opens WebSocket connections or HTTP
 * requests against the bridge's port. Each connection first receives an init message and then
 * waits until the bridge reports the page connected. The tests then send call and event envelopes
 * as JSON text and check the complete, event and error messages that come back. They also cover
 * resource serving, the page's content security policy, a flooding client, nesting limits and
 * completions that outlive the bridge.
 */
#include "PageClient.h"

#include "editor/PageJson.h"
#include "editor/WebBridge.h"
#include "support/ProcessMemory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sys/socket.h>
#include <thread>

using namespace std::chrono_literals;
using nlohmann::json;

namespace
{
/** A bridge with a few native functions, an event listener and one page file. */
struct BridgeFixture
{
    // Registers everything through one Options chain passed to SetOptions; the tests below depend
    // on these exact names: echo_native, later_native, strict_native, the page_event listener and
    // the /hello.txt resource.
    BridgeFixture()
    {
        bridge.SetOptions (
            WebBridge::Options {}
                .withNativeIntegrationEnabled()
                .withNativeFunction ("echo_native", [] (const juce::Array<juce::var>& args,
                                                        WebBridge::NativeFunctionCompletion complete)
                                     { complete (args.isEmpty() ? juce::var() : args[0]); })
                .withNativeFunction ("later_native", [this] (const juce::Array<juce::var>&,
                                                             WebBridge::NativeFunctionCompletion complete)
                                     { later = std::move (complete); })
                .withNativeFunction (
                    "strict_native",
                    [] (const juce::Array<juce::var>& args, WebBridge::NativeFunctionCompletion complete)
                    {
                        // As a relay reads its argument: JSON text with typed fields.
                        const auto parsed = PageJson::Parse (args[0].toString().toStdString());
                        // A missing count makes at throw, and a count that is not a number makes
                        // get<int> throw, so bad input becomes an exception inside the native
                        // function; the malformed-message test expects the page to get a complete
                        // with an error. An empty args array gives args[0] as an empty var, whose
                        // empty text fails to parse. With {"count":1} the call completes with 2.
                        complete (parsed.at ("count").get<int>() + 1);
                    })
                .withEventListener ("page_event", [this] (const juce::var& payload) { events.add (payload); })
                .withResourceProvider (
                    [] (const juce::String& path) -> std::optional<WebBridge::Resource>
                    {
                        // Every other path yields nullopt, which the resource test expects the
                        // bridge to answer with 404.
                        if (path != "/hello.txt")
                            return std::nullopt;

                        const std::string text = "hello";
                        // Resource holds std::byte, so the characters are copied byte for byte
                        // rather than converted.
                        std::vector<std::byte> bytes (text.size());
                        std::memcpy (bytes.data(), text.data(), text.size());
                        return WebBridge::Resource { bytes, "text/plain" };
                    }));
    }

    // Returns null if the WebSocket handshake fails. Otherwise the init message has already been
    // read off the socket, so a test's first Receive sees only replies to its own sends.
    std::unique_ptr<PageClient::Socket> Connect()
    {
        // The bridge endpoint sits below the resource provider root, and the Origin header names
        // the bridge's own loopback http origin.
        const PageClient::Request request { PageClient::TargetBelow (Root(), "bridge"), {}, Origin() };
        auto socket = PageClient::Socket::Open (bridge.GetPort(), request);

        if (socket == nullptr)
            return nullptr;

        // The init message is checked with EXPECT rather than ASSERT, so a wrong first message
        // fails the test but still returns the socket.
        const auto init = socket->Receive();
        EXPECT_TRUE (init && json::parse (*init).at ("type") == "init") << init.value_or ("(nothing)");
        // The bridge counts the page as connected once the message thread has heard of it.
        PageClient::WaitFor (
            io, [this] { return bridge.IsPageConnected(); }, 2s);
        return socket;
    }

    std::string Root() const { return bridge.getResourceProviderRoot().toStdString(); }
    std::string Origin() const { return "http://127.0.0.1:" + std::to_string (bridge.GetPort()); }

    // A failed Receive yields a null json, which compares unequal to any expected message, so a
    // missing reply fails an EXPECT_EQ instead of hanging.
    static json Next (PageClient::Socket& socket)
    {
        const auto text = socket.Receive();
        return text ? json::parse (*text) : json();
    }

    // Passed to PageClient::WaitFor while the tests wait for the bridge's state to change.
    boost::asio::io_context io;
    WebBridge bridge;
    // Holds the completion that later_native stores instead of calling, so a test can complete the
    // call whenever it chooses.
    WebBridge::NativeFunctionCompletion later;
    // Receives each page_event payload that reaches its listener.
    juce::Array<juce::var> events;
};

// Wraps inner in depth pairs of brackets: Nested(3) is [[[1]]], three arrays deep.
std::string Nested (int depth, const std::string& inner = "1")
{
    return std::string (static_cast<std::size_t> (depth), '[') + inner
           + std::string (static_cast<std::size_t> (depth), ']');
}
} // namespace

// echo_native completes with its first argument, or with a null var when there is none, and each
// complete message carries the id of the call it answers.
TEST (WebBridge, ANativeCallTravelsToTheMessageThreadAndBack)
{
    BridgeFixture fixture;
    auto page = fixture.Connect();
    ASSERT_NE (page, nullptr);

    // The argument is a JSON string and comes back as the same string, not parsed into an object.
    page->Send (R"({"type":"call","id":7,"name":"echo_native","args":["{\"a\":[1,2]}"]})");
    EXPECT_EQ (BridgeFixture::Next (*page),
               (json { { "type", "complete" }, { "id", 7 }, { "result", "{\"a\":[1,2]}" } }));

    page->Send (R"({"type":"call","id":8,"name":"echo_native","args":[true]})");
    EXPECT_EQ (BridgeFixture::Next (*page).at ("result"), true);

    // A call with no args field behaves like one with an empty args array and completes with null.
    page->Send (R"({"type":"call","id":9,"name":"echo_native"})");
    EXPECT_EQ (BridgeFixture::Next (*page).at ("result"), nullptr);

    // A completion that comes later still reaches the page that asked.
    page->Send (R"({"type":"call","id":10,"name":"later_native","args":[]})");
    // The call stays unanswered until the test invokes the held completion.
    EXPECT_EQ (page->Receive (200ms), std::nullopt);
    ASSERT_TRUE (fixture.later);
    fixture.later (juce::var (42));
    fixture.later (juce::var (43)); // a second completion is ignored
    EXPECT_EQ (BridgeFixture::Next (*page),
               (json { { "type", "complete" }, { "id", 10 }, { "result", 42 } }));
    // Only the first completion was sent.
    EXPECT_EQ (page->Receive (200ms), std::nullopt);
}

// The served bytes and content type are exactly what the provider returned; a path the provider
// refuses gets 404.
TEST (WebBridge, ServesResourcesThroughTheProvider)
{
    BridgeFixture fixture;
    const auto found = PageClient::Get (fixture.bridge.GetPort(),
                                        { PageClient::TargetBelow (fixture.Root(), "hello.txt"), {}, {} });
    EXPECT_EQ (found.status, 200);
    EXPECT_EQ (found.contentType, "text/plain");
    EXPECT_EQ (found.body, "hello");
    EXPECT_EQ (PageClient::Get (fixture.bridge.GetPort(),
                                { PageClient::TargetBelow (fixture.Root(), "nope"), {}, {} })
                   .status,
               404);
}

// connect-src names the ws address on this bridge's own port, so the expected policy is built from
// GetPort.
TEST (WebBridge, ThePagesPolicyKeepsCodeToItselfAndLetsDataComeFromAnyWebOrigin)
{
    WebBridge bridge;
    bridge.SetOptions (WebBridge::Options {}.withResourceProvider (
        [] (const juce::String&) {
            // Any path is answered with an empty HTML body, so the request below only serves to
            // read the policy header.
            return WebBridge::Resource { {}, "text/html" };
        }));
    const auto port = std::to_string (bridge.GetPort());
    const auto answer = PageClient::Get (
        bridge.GetPort(),
        { PageClient::TargetBelow (bridge.getResourceProviderRoot().toStdString(), ""), {}, {} });
    EXPECT_EQ (
        answer.contentSecurityPolicy,
        "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' http: "
        "https:; connect-src 'self' ws://127.0.0.1:"
            + port
            + " http: https:; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors "
              "'none'");
}

// A second connection floods the bridge with 1 MB events while the first keeps making calls. The
// test checks that each call is answered within 500 ms and that resident memory grows by less than
// 64 MB.
TEST (WebBridge, AFloodingPageNeitherGrowsMemoryNorDelaysAnotherPage)
{
    BridgeFixture fixture;
    auto other = fixture.Connect();
    ASSERT_NE (other, nullptr);

    // The flooding page writes from a thread of its own, blocking whenever the server stops reading.
    namespace websocket = boost::beast::websocket;
    // The flooding client uses its own io_context and a plain Beast stream, so each write blocks
    // synchronously in the flooder thread.
    boost::asio::io_context floodIo;
    websocket::stream<boost::asio::ip::tcp::socket> flood (floodIo);
    flood.next_layer().connect ({ boost::asio::ip::make_address_v4 ("127.0.0.1"),
                                  static_cast<unsigned short> (fixture.bridge.GetPort()) });
    flood.set_option (websocket::stream_base::decorator (
        [&] (websocket::request_type& request)
        { request.set (boost::beast::http::field::origin, fixture.Origin()); }));
    // Same Origin header and target as Connect, so the bridge accepts it like any page.
    flood.handshake ("127.0.0.1:" + std::to_string (fixture.bridge.GetPort()),
                     PageClient::TargetBelow (fixture.Root(), "bridge"));

    // An event no one listens to: read and parsed in full, and never answered.
    const auto message =
        R"({"type":"event","name":"nobody","payload":")" + std::string (1000000, 'x') + R"("})";
    // Atomic because the flooder thread increments it while the main thread reads it at the end.
    std::atomic<int> sent { 0 };
    // One deadline shared by both loops, so the flood and the measuring rounds end together.
    const auto floodEnds = std::chrono::steady_clock::now() + 3s;
    std::thread flooder (
        [&]
        {
            boost::system::error_code error;

            // The flood ends by itself: while it lasts, the framework's message queue may never run
            // empty, and the message loop returns to this test only when it does.
            while (!error && std::chrono::steady_clock::now() < floodEnds)
            {
                // A write error ends the loop, for example once the socket is shut down below.
                flood.write (boost::asio::buffer (message), error);
                ++sent;
            }
        });

    // Taken after the connections are open, so only growth during the flood counts against the
    // limit.
    const auto baseline = ProcessMemory::ResidentBytes();
    std::size_t peak = baseline;
    std::vector<std::chrono::steady_clock::duration> answerTimes;

    // Each round waits 150 ms, samples memory, then times one echo_native call on the other page
    // with a fresh id.
    for (int id = 1; std::chrono::steady_clock::now() < floodEnds; ++id)
    {
        // The predicate never holds, so this always spends the full 150 ms in WaitFor.
        PageClient::WaitFor (
            fixture.io, [] { return false; }, 150ms);
        peak = std::max (peak, ProcessMemory::ResidentBytes());

        const auto asked = std::chrono::steady_clock::now();
        other->Send (R"({"type":"call","id":)" + std::to_string (id)
                     + R"(,"name":"echo_native","args":[1]})");
        const auto answer = BridgeFixture::Next (*other);
        answerTimes.push_back (std::chrono::steady_clock::now() - asked);
        EXPECT_EQ (answer, (json { { "type", "complete" }, { "id", id }, { "result", 1 } }));
    }

    ::shutdown (flood.next_layer().native_handle(), SHUT_RDWR);
    // The shutdown makes any blocked write fail, so the flooder sees the error and its thread can
    // be joined.
    flooder.join();

    // More than 10 writes means more than 10 MB was offered to the server.
    EXPECT_GT (sent.load(), 10) << "the flood never got going";
    EXPECT_LT (*std::max_element (answerTimes.begin(), answerTimes.end()), 500ms)
        << "another page's call waited behind the flood";

    // The memory bound is checked only where ProcessMemory can measure it.
    if (ProcessMemory::measurable)
    {
        EXPECT_LT (peak - baseline, 64 * ProcessMemory::megabyte)
            << "the server took in " << sent.load() << " messages of 1 MB";
    }
}

TEST (WebBridge, EventsReachConnectedPagesAndAreDroppedWithNone)
{
    BridgeFixture fixture;
    // No page is connected yet, so this event is dropped rather than kept for a later page.
    fixture.bridge.emitEventIfBrowserIsVisible ("on_something", "{\"n\":1}");

    auto first = fixture.Connect();
    auto second = fixture.Connect();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    // Receive with a timeout returns nullopt when nothing arrives within 200 ms.
    EXPECT_EQ (first->Receive (200ms), std::nullopt) << "an event sent with no page connected was queued";

    fixture.bridge.emitEventIfBrowserIsVisible ("on_something", "{\"n\":2}");
    // An empty payload reaches the pages as JSON null.
    fixture.bridge.emitEventIfBrowserIsVisible ("on_nothing", {});
    const json expected { { "type", "event" }, { "name", "on_something" }, { "payload", "{\"n\":2}" } };

    // Both pages get both events, in the order they were emitted.
    for (auto* page : { first.get(), second.get() })
    {
        EXPECT_EQ (BridgeFixture::Next (*page), expected);
        EXPECT_EQ (BridgeFixture::Next (*page),
                   (json { { "type", "event" }, { "name", "on_nothing" }, { "payload", nullptr } }));
    }

    // The page's own events reach their listener on the message thread.
    first->Send (R"({"type":"event","name":"page_event","payload":{"x":1.5}})");
    // An event with no listener is dropped; only page_event should ever reach the events array.
    first->Send (R"({"type":"event","name":"nobody_listens","payload":1})");
    PageClient::WaitFor (
        fixture.io, [&] { return fixture.events.size() == 1; }, 2s);
    ASSERT_EQ (fixture.events.size(), 1);
    // A JSON object payload arrives as a var whose properties hold the fields.
    EXPECT_EQ (static_cast<double> (fixture.events[0].getProperty ("x", {})), 1.5);

    first->Close();
    second->Close();
    // Once both sockets close, the bridge stops reporting a page connected.
    EXPECT_TRUE (PageClient::WaitFor (
        fixture.io, [&] { return !fixture.bridge.IsPageConnected(); }, 2s));
}

TEST (WebBridge, MalformedMessagesAreAnsweredWithAnErrorAndChangeNothing)
{
    BridgeFixture fixture;
    auto page = fixture.Connect();
    ASSERT_NE (page, nullptr);

    // Each case is sent once and must be answered; the bridge must stay usable afterwards.
    struct Case
    {
        const char* what;
        std::string message;
        std::string answerType; // "error" (no call to answer) or "complete" with an error
    };

    // Once a call has a numeric id, every later fault (bad name, bad args, a throwing native
    // function) is answered with a complete carrying an error for that id. Faults before that
    // point get a bare error with a message.
    const Case cases[] = {
        { "not JSON", "{\"type\":\"call\",", "error" },
        { "not an object", "[1,2]", "error" },
        { "unknown type", R"({"type":"hack"})", "error" },
        { "call without id", R"({"type":"call","name":"echo_native"})", "error" },
        { "call with a text id", R"({"type":"call","id":"1","name":"echo_native"})", "error" },
        { "unknown function", R"({"type":"call","id":1,"name":"format_disk_native"})", "complete" },
        { "name not a string", R"({"type":"call","id":2,"name":5})", "complete" },
        { "args not an array", R"({"type":"call","id":3,"name":"echo_native","args":{}})", "complete" },
        { "argument not JSON", R"({"type":"call","id":4,"name":"strict_native","args":["{"]})", "complete" },
        { "argument of the wrong type",
          R"({"type":"call","id":5,"name":"strict_native","args":["{\"count\":\"x\"}"]})", "complete" },
        { "missing argument", R"({"type":"call","id":6,"name":"strict_native","args":[]})", "complete" },
        { "event without a name", R"({"type":"event","payload":1})", "error" },
    };

    for (const auto& c : cases)
    {
        page->Send (c.message);
        const auto answer = BridgeFixture::Next (*page);
        ASSERT_TRUE (answer.is_object()) << c.what << ": no answer";
        EXPECT_EQ (answer.value ("type", ""), c.answerType) << c.what;
        // Bare errors carry their text in message, completes carry it in error.
        const auto& text = c.answerType == "error" ? answer.at ("message") : answer.at ("error");
        EXPECT_TRUE (text.is_string() && !text.get<std::string>().empty()) << c.what;
        // Root is the origin, a slash, then a path. With a 21-character origin, substr starts at
        // 22 and takes the next 32 characters, which must not appear in any error text.
        EXPECT_EQ (text.get<std::string>().find (fixture.Root().substr (fixture.Origin().size() + 1, 32)),
                   std::string::npos)
            << c.what << ": the error shows the token";
    }

    // No case, including the nameless event, reached the page_event listener.
    EXPECT_TRUE (fixture.events.isEmpty());
    // The bridge still answers normally after every malformed message: count 1 completes with 2.
    page->Send (R"({"type":"call","id":99,"name":"strict_native","args":["{\"count\":1}"]})");
    EXPECT_EQ (BridgeFixture::Next (*page).at ("result"), 2);
}

TEST (WebBridge, RefusesMessagesNestedDeeperThanTheLimitAndGoesOn)
{
    BridgeFixture fixture;
    auto page = fixture.Connect();
    ASSERT_NE (page, nullptr);

    // The envelope is one level, "args" a second: the argument may nest the rest.
    const auto deepest = Nested (PageJson::maxDepth - 2);
    // maxDepth minus 2 levels in the argument, plus args and the envelope, makes exactly maxDepth
    // levels, which is accepted and echoed back parsed.
    page->Send (R"({"type":"call","id":1,"name":"echo_native","args":[)" + deepest + "]}");
    EXPECT_EQ (BridgeFixture::Next (*page).at ("result"), json::parse (deepest));

    // One level more is refused as a whole message, so the answer is a bare error rather than a
    // complete for id 2.
    page->Send (R"({"type":"call","id":2,"name":"echo_native","args":[)" + Nested (PageJson::maxDepth - 1)
                + "]}");
    const auto refused = BridgeFixture::Next (*page);
    EXPECT_EQ (refused.value ("type", ""), "error");

    // A bomb of a hundred thousand levels is refused just the same, without exhausting the stack.
    page->Send (Nested (100000));
    // The next call proves the connection survived the refusal.
    EXPECT_EQ (BridgeFixture::Next (*page).value ("type", ""), "error");

    page->Send (R"({"type":"call","id":3,"name":"echo_native","args":[1]})");
    EXPECT_EQ (BridgeFixture::Next (*page).at ("result"), 1);

    // The enclosing object adds one level to maxDepth, so Parse throws TooDeep; Nested(maxDepth)
    // alone sits exactly at the limit and parses.
    EXPECT_THROW (PageJson::Parse ("{\"a\":" + Nested (PageJson::maxDepth) + "}"), PageJson::TooDeep);
    EXPECT_NO_THROW (PageJson::Parse (Nested (PageJson::maxDepth)));
}

// A completion copied out of the fixture is called only after the bridge and its page are
// destroyed, and must do nothing harmful.
TEST (WebBridge, ACompletionAfterTheBridgeIsGoneIsDropped)
{
    WebBridge::NativeFunctionCompletion kept;

    {
        BridgeFixture fixture;
        auto page = fixture.Connect();
        ASSERT_NE (page, nullptr);
        page->Send (R"({"type":"call","id":1,"name":"later_native"})");
        // Waits until later_native has run on the message thread and stored its completion.
        PageClient::WaitFor (
            fixture.io, [&] { return static_cast<bool> (fixture.later); }, 2s);
        // A copy, so the completion survives the fixture's destruction at the end of the block.
        kept = fixture.later;
    }

    ASSERT_TRUE (kept);
    // The bridge this completion belongs to no longer exists.
    kept (juce::var (1));
    // Runs the message loop for 20 ms so anything the completion posted is dispatched while the
    // bridge is gone.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
