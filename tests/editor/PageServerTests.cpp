/*
 * These tests drive PageServer end to end over real loopback sockets, with PageClient or raw
 * Boost.Asio sockets acting as the browser. An EchoServer fixture answers each page request with
 * its path and echoes WebSocket text. The tests check the shape of the root URL and its per-server
 * token, which requests and upgrades are refused, and the limits that cut off oversized, stalled
 * or surplus connections. They also cover a Responder called after its server is gone, streaming a
 * file to slow readers, and read back-pressure through MessageHold. Several tests end by showing
 * that the same server still answers a normal request, so a refusal leaves the listener working.
 */
#include "PageClient.h"

#include "editor/PageServer.h"
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"

using namespace std::chrono_literals;

namespace
{
/** A server that answers every page request with its path and echoes every WebSocket message. */
struct EchoServer
{
    // Builds a server with the given limits that replies 200 with the request path and sends each
    // WebSocket message back prefixed "echo:". The message hold is taken by value and never kept,
    // so it is released when the handler returns and reads are never held back.
    explicit EchoServer (PageServer::Limits limits = {})
    {
        PageServer::Settings settings;
        settings.limits = limits;
        // This extra origin is why the "development origin" upgrade case is accepted alongside the
        // server's own origin.
        settings.extraOrigins = { "http://127.0.0.1:5173" };

        PageServer::Handlers handlers;
        handlers.request = [] (std::string path, PageServer::Responder respond)
        {
            respond ({ 200, "text/plain", path });
        };
        // The handler captures this and uses server, which is assigned below. A client cannot
        // reach the server before the constructor returns, because it only learns the port after
        // that.
        handlers.socketMessage =
            [this] (PageServer::ConnectionId connection, std::string text, PageServer::MessageHold)
        {
            server->Send (connection, "echo:" + text);
        };

        server = std::make_unique<PageServer> (settings, handlers);
    }

    int Port() const { return server->GetPort(); }
    // Builds a request target under the token root. As ExpectServes shows, the handler then sees
    // the path with the token stripped, for example "/assets/a.js".
    std::string Target (const std::string& path) const
    {
        return PageClient::TargetBelow (server->GetRootUrl(), path);
    }
    std::string Origin() const { return server->GetOrigin(); }

    std::unique_ptr<PageServer> server;
};

// Shows that a well-formed request below the root still reaches the handler. Called after refusals
// and cutoffs to prove that the listener keeps serving.
void ExpectServes (const EchoServer& echo)
{
    const auto answer = PageClient::Get (echo.Port(), { echo.Target ("assets/a.js"), {}, {} });
    EXPECT_EQ (answer.status, 200);
    EXPECT_EQ (answer.body, "/assets/a.js");
}
} // namespace

TEST (PageServer, ListensOnLoopbackBelowAnUnguessableRoot)
{
    const EchoServer echo;
    // The root must be the loopback address, a decimal port, then 32 lowercase hex characters and
    // a closing slash.
    const std::regex shape (R"(http://127\.0\.0\.1:(\d+)/([0-9a-f]{32})/)");
    std::smatch parts;
    const auto root = echo.server->GetRootUrl();

    ASSERT_TRUE (std::regex_match (root, parts, shape)) << "unexpected root shape";
    EXPECT_EQ (std::stoi (parts[1]), echo.Port());
    // A second, temporary server must get a different root, so the token is chosen per server
    // rather than fixed.
    EXPECT_NE (root, EchoServer().server->GetRootUrl()) << "two servers share a token";
    ExpectServes (echo);
}

TEST (PageServer, RefusesRequestsWithoutTheTokenOrFromAnotherHost)
{
    const EchoServer echo;
    const auto token = echo.server->GetRootUrl().substr (echo.Origin().size() + 1, 32);
    auto wrongToken = token;
    // Changes one character to another hex digit, so the wrong token keeps the right length and
    // format.
    wrongToken[5] = wrongToken[5] == 'a' ? 'b' : 'a';

    struct Case
    {
        const char* what;
        PageClient::Request request;
        int status;
    };

    const Case cases[] = {
        { "no token", { "/index.html", {}, {} }, 403 },
        { "token without its slash", { "/" + token, {}, {} }, 404 },
        { "wrong token", { "/" + wrongToken + "/index.html", {}, {} }, 403 },
        { "token as a query", { "/index.html?token=" + token, {}, {} }, 403 },
        { "token one character short", { "/" + token.substr (1) + "/", {}, {} }, 403 },
        { "rebinding Host",
          { echo.Target ("index.html"), "attacker.example:" + std::to_string (echo.Port()), {} },
          403 },
        { "localhost Host",
          { echo.Target ("index.html"), "localhost:" + std::to_string (echo.Port()), {} },
          403 },
        { "other port Host", { echo.Target ("index.html"), "127.0.0.1:1", {} }, 403 },
        { "bad percent escape", { echo.Target ("a%2"), {}, {} }, 400 },
        { "escaped NUL", { echo.Target ("a%00b"), {}, {} }, 400 },
    };

    for (const auto& c : cases)
    {
        const auto answer = PageClient::Get (echo.Port(), c.request);
        EXPECT_EQ (answer.status, c.status) << c.what;
        // No answer, refused or not, may repeat the token in its body.
        EXPECT_EQ (answer.body.find (token), std::string::npos) << c.what << ": the answer shows the token";
    }

    ExpectServes (echo);
}

TEST (PageServer, OpensTheWebSocketOnlyForItsOwnOriginsWithTheToken)
{
    const EchoServer echo;

    struct Case
    {
        const char* what;
        PageClient::Request request;
        // When nonzero, this is the HTTP status that Open reports through its out-parameter when
        // the upgrade is refused.
        int refusedWith; // 0: opens
    };

    // An upgrade needs the own or extra origin, with "null" and a missing Origin refused. It also
    // needs the token and the loopback Host, and only the "bridge" path upgrades, so another path
    // gives 404.
    const Case cases[] = {
        { "own origin", { echo.Target ("bridge"), {}, echo.Origin() }, 0 },
        { "development origin", { echo.Target ("bridge"), {}, "http://127.0.0.1:5173" }, 0 },
        { "foreign origin", { echo.Target ("bridge"), {}, "http://attacker.example" }, 403 },
        { "null origin", { echo.Target ("bridge"), {}, "null" }, 403 },
        { "no origin", { echo.Target ("bridge"), {}, {} }, 403 },
        { "own origin, no token", { "/bridge", {}, echo.Origin() }, 403 },
        { "own origin, foreign Host", { echo.Target ("bridge"), "evil.example:80", echo.Origin() }, 403 },
        { "another path", { echo.Target ("other"), {}, echo.Origin() }, 404 },
    };

    for (const auto& c : cases)
    {
        int refused = 0;
        const auto socket = PageClient::Socket::Open (echo.Port(), c.request, &refused);
        EXPECT_EQ (socket != nullptr, c.refusedWith == 0) << c.what;
        EXPECT_EQ (refused, c.refusedWith) << c.what;

        // A round trip through each opened socket shows that it is wired to the echo handler.
        if (socket != nullptr)
        {
            socket->Send ("ping");
            EXPECT_EQ (socket->Receive(), "echo:ping") << c.what;
        }
    }
}

TEST (PageServer, CutsOffClientsThatBreakALimitAndServesTheNext)
{
    // Small limits and short timeouts keep each cutoff case quick.
    PageServer::Limits limits;
    limits.maxMessageBytes = 1024;
    limits.maxHeaderBytes = 2048;
    limits.readTimeout = 300ms;
    limits.requestTimeout = 300ms;
    const EchoServer echo (limits);
    const PageClient::Request socketRequest { echo.Target ("bridge"), {}, echo.Origin() };

    {
        SCOPED_TRACE ("a message larger than the limit");
        auto socket = PageClient::Socket::Open (echo.Port(), socketRequest);
        ASSERT_NE (socket, nullptr);
        // Exactly maxMessageBytes (1024) still passes and is echoed. One byte more (1025) makes
        // the server close the socket.
        socket->Send (std::string (1024, 'x'));
        EXPECT_EQ (socket->Receive(), "echo:" + std::string (1024, 'x'));
        socket->Send (std::string (1025, 'x'));
        EXPECT_TRUE (socket->WaitForClose (2s));
    }

    {
        SCOPED_TRACE ("a header larger than the limit");
        // A 3000-character path pushes the request head past the 2048-byte header limit. Status 0
        // shows that no HTTP answer came back at all.
        PageClient::Request request { echo.Target (std::string (3000, 'a')), {}, {} };
        EXPECT_EQ (PageClient::Get (echo.Port(), request).status, 0);
    }

    {
        SCOPED_TRACE ("an HTTP client that stops halfway through its request");
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket stalled (io);
        stalled.connect (
            { boost::asio::ip::make_address_v4 ("127.0.0.1"), static_cast<unsigned short> (echo.Port()) });
        // The request line is sent but the headers stop mid-name and are never finished, so only
        // the request timeout can end the connection.
        boost::asio::write (
            stalled, boost::asio::buffer (std::string ("GET ") + echo.Target ("x") + " HTTP/1.1\r\nHo"));
        const auto started = std::chrono::steady_clock::now();
        boost::system::error_code error;
        char byte = 0;
        // Blocks until the server drops the connection. The 5 s bound is well above the 300 ms
        // request timeout but still catches a server that never gives up.
        stalled.read_some (boost::asio::buffer (&byte, 1), error);
        EXPECT_TRUE (error == boost::asio::error::eof || error == boost::asio::error::connection_reset)
            << error.message();
        EXPECT_LT (std::chrono::steady_clock::now() - started, 5s);
    }

    {
        SCOPED_TRACE ("a WebSocket client that stops answering pings");
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket silent (io);
        silent.connect (
            { boost::asio::ip::make_address_v4 ("127.0.0.1"), static_cast<unsigned short> (echo.Port()) });
        // A complete upgrade request with a valid Host, Origin and a fixed key. After it, this raw
        // socket never answers the server's pings.
        const auto upgrade = "GET " + echo.Target ("bridge") + " HTTP/1.1\r\nHost: 127.0.0.1:"
                             + std::to_string (echo.Port()) + "\r\nOrigin: " + echo.Origin()
                             + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                               "dGhlIHNhbXBsZSBub25jZQ==\r\n"
                               "Sec-WebSocket-Version: 13\r\n\r\n";
        boost::asio::write (silent, boost::asio::buffer (upgrade));
        boost::system::error_code error;
        std::array<char, 4096> bytes {};
        std::size_t total = 0;

        // Read the upgrade answer and the pings until the server gives up on us.
        while (!error && total < 100000)
            total += silent.read_some (boost::asio::buffer (bytes), error);

        EXPECT_TRUE (error == boost::asio::error::eof || error == boost::asio::error::connection_reset)
            << error.message();
        // The captured bytes must hold the 101 status, which shows that the upgrade succeeded
        // before the server closed it for not answering.
        EXPECT_NE (std::string (bytes.data(), std::min<std::size_t> (total, bytes.size())).find ("101"),
                   std::string::npos);
    }

    // After all four cutoffs, both plain HTTP and a fresh WebSocket still work.
    ExpectServes (echo);
    auto next = PageClient::Socket::Open (echo.Port(), socketRequest);
    ASSERT_NE (next, nullptr);
    next->Send ("still here");
    EXPECT_EQ (next->Receive(), "echo:still here");
}

TEST (PageServer, TurnsAwayConnectionsBeyondTheLimit)
{
    PageServer::Limits limits;
    // With two upgraded sockets open, a third Open must fail.
    limits.maxConnections = 2;
    const EchoServer echo (limits);
    const PageClient::Request socketRequest { echo.Target ("bridge"), {}, echo.Origin() };

    auto first = PageClient::Socket::Open (echo.Port(), socketRequest);
    auto second = PageClient::Socket::Open (echo.Port(), socketRequest);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (PageClient::Socket::Open (echo.Port(), socketRequest), nullptr);

    // Closing frees the slots, but the server sees this asynchronously. Each Open attempt takes
    // its own round trip, so up to 50 attempts give it time without a fixed sleep.
    first->Close();
    second->Close();
    // The server notices the closed connections on its own thread; give it a moment.
    std::unique_ptr<PageClient::Socket> third;

    for (int attempt = 0; attempt < 50 && third == nullptr; ++attempt)
        third = PageClient::Socket::Open (echo.Port(), socketRequest);

    EXPECT_NE (third, nullptr);
}

TEST (PageServer, AResponderAnsweredAfterTheServerIsGoneDoesNothing)
{
    // Declared outside the server's scope, so the responder outlives the server.
    PageServer::Responder kept;
    std::atomic<bool> asked { false };
    int port = 0;
    std::string target;

    {
        PageServer::Handlers handlers;
        // Keeps the responder without answering, so the 300 ms Get below times out with status 0.
        handlers.request = [&] (std::string, PageServer::Responder respond)
        {
            kept = std::move (respond);
            asked = true;
        };
        // Destroyed at the end of the block while its responder is still pending.
        PageServer server ({}, handlers);
        port = server.GetPort();
        target = PageClient::TargetBelow (server.GetRootUrl(), "x");

        const auto answer = PageClient::Get (port, { target, {}, {} }, 300ms);
        EXPECT_TRUE (asked.load());
        EXPECT_EQ (answer.status, 0) << "answered before the owner did";
    }

    // Answering through the stale responder must have no effect: nothing is sent and the port
    // stays closed.
    kept ({ 200, "text/plain", "late" });
    EXPECT_EQ (PageClient::Get (port, { target, {}, {} }, 300ms).status, 0) << "the port is still open";
}

namespace
{
/** Raw connections that each sent the start of a request and then nothing more. */
struct HalfSentRequests
{
    // Each socket connects and sends only a partial request line and header, then stays open while
    // the object lives. A deque is used because emplace_back keeps earlier sockets in place, so
    // the reference used in the loop stays valid.
    HalfSentRequests (int port, std::size_t count, const std::string& target)
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            auto& socket = sockets.emplace_back (io);
            socket.connect (
                { boost::asio::ip::make_address_v4 ("127.0.0.1"), static_cast<unsigned short> (port) });
            boost::asio::write (socket, boost::asio::buffer ("GET " + target + " HTTP/1.1\r\nHo"));
        }
    }

    // Declared before sockets, so the sockets are destroyed before their io_context.
    boost::asio::io_context io;
    std::deque<boost::asio::ip::tcp::socket> sockets;
};

/** Reads at most `limit` bytes, or to the end, from a connection: what arrived, in order. */
std::string ReadUpTo (boost::asio::ip::tcp::socket& socket, std::size_t limit)
{
    // Stops on any error, end of stream included, or at the limit. Each read asks for at most the
    // remaining room, so a limit of 1000 is never overshot.
    std::string received;
    std::array<char, 64 * 1024> chunk {};
    boost::system::error_code error;

    while (!error && received.size() < limit)
    {
        const auto got = socket.read_some (
            boost::asio::buffer (chunk.data(), std::min (chunk.size(), limit - received.size())), error);
        received.append (chunk.data(), got);
    }

    return received;
}
} // namespace

TEST (PageServer, AnswersPromptlyWhileSlowClientsHoldHalfSentRequests)
{
    const EchoServer echo; // the shipped limits: 32 connections, 2 s for a request
    auto page = PageClient::Socket::Open (echo.Port(), { echo.Target ("bridge"), {}, echo.Origin() });
    ASSERT_NE (page, nullptr);

    // Forty stalled clients, more than the 32-connection limit, each hold a half-sent request.
    const HalfSentRequests slow (echo.Port(), 40, echo.Target ("slow"));

    for (int round = 0; round < 3; ++round)
    {
        const auto started = std::chrono::steady_clock::now();
        // Despite the crowd, each of three fresh requests must get a 200 within 500 ms.
        const auto answer = PageClient::Get (echo.Port(), { echo.Target ("assets/a.js"), {}, {} }, 2s);
        EXPECT_EQ (answer.status, 200) << "round " << round;
        EXPECT_LT (std::chrono::steady_clock::now() - started, 500ms) << "round " << round;
    }

    // The page had shown the token, so the crowd never pushed it out.
    page->Send ("still here");
    EXPECT_EQ (page->Receive(), "echo:still here");
}

TEST (PageServer, CapsConnectionsPerPeerOnlyWhenAsked)
{
    // An unguarded server, with guarded set to false, routes requests to the open handler. A
    // per-peer cap of 0 leaves connections from one address uncapped.
    const auto openServer = [] (std::size_t perPeer)
    {
        PageServer::Settings settings;
        settings.guarded = false;
        settings.limits.maxConnectionsPerPeer = perPeer;
        PageServer::Handlers handlers;
        handlers.open = [] (PageServer::Request, PageServer::Responder respond)
        {
            respond ({ 200, "text/plain", "ok" });
        };
        return std::make_unique<PageServer> (settings, handlers);
    };

    const auto uncapped = openServer (0);
    const auto capped = openServer (2);
    // Each server gets two stalled connections from 127.0.0.1. The uncapped one still answers a
    // third request, while the capped one gives nothing within 1 s.
    HalfSentRequests heldUncapped (uncapped->GetPort(), 2, "/x");
    HalfSentRequests heldCapped (capped->GetPort(), 2, "/x");

    EXPECT_EQ (PageClient::Get (uncapped->GetPort(), { "/x", {}, {} }).status, 200);
    EXPECT_EQ (PageClient::Get (capped->GetPort(), { "/x", {}, {} }, 1s).status, 0)
        << "a third from one address";

    // Closing one held connection must free its place. The retry loop allows for the server
    // noticing the close asynchronously.
    heldCapped.sockets.front().close();
    int status = 0;

    for (int attempt = 0; attempt < 50 && status != 200; ++attempt)
        status = PageClient::Get (capped->GetPort(), { "/x", {}, {} }, 1s).status;

    EXPECT_EQ (status, 200) << "the place freed by a closed connection is not given again";
}

TEST (PageServer, StreamsAFileToASlowReaderAndCutsOnlyAStalledOne)
{
    const LibraryTestSupport::TemporaryFolder folder;
    const auto file =
        std::filesystem::path (folder.Get().getChildFile ("big.bin").getFullPathName().toStdString());
    // Fills 8 MiB with a deterministic, varying byte pattern, so a dropped, repeated or reordered
    // chunk fails the comparison below.
    std::string content (8 * 1024 * 1024, '\0');

    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char> ((i * 7919) >> 8);

    std::ofstream (file, std::ios::binary) << content;

    PageServer::Settings settings;
    settings.guarded = false;
    // A write that cannot progress for 500 ms ends the connection, but total transfer time is not
    // limited.
    settings.limits.writeStallTimeout = 500ms;
    PageServer::Handlers handlers;
    handlers.open = [&file] (PageServer::Request request, PageServer::Responder respond)
    {
        PageServer::Response answer { 200, "application/octet-stream", {} };
        // Only "/big" maps to the real file. Any other path points at a file that does not exist,
        // giving the 404 case.
        answer.file = request.path == "/big" ? file : file.parent_path() / "missing";
        respond (std::move (answer));
    };
    const PageServer server (settings, handlers);

    // The socket is declared after its context, so that it goes first.
    struct Client
    {
        std::unique_ptr<boost::asio::io_context> io = std::make_unique<boost::asio::io_context>();
        std::unique_ptr<boost::asio::ip::tcp::socket> socket;
    };

    const auto request = [&] (const std::string& path)
    {
        Client client;
        client.socket = std::make_unique<boost::asio::ip::tcp::socket> (*client.io);
        auto& socket = client.socket;
        socket->open (boost::asio::ip::tcp::v4());
        // A small receive buffer makes the server's writes block as soon as the client stops
        // reading, so the stall timeout comes into play.
        socket->set_option (boost::asio::socket_base::receive_buffer_size (32 * 1024));
        socket->connect ({ boost::asio::ip::make_address_v4 ("127.0.0.1"),
                           static_cast<unsigned short> (server.GetPort()) });
        // Connection: close makes the server end the stream after the body, so ReadUpTo stops at
        // end of stream.
        boost::asio::write (
            *socket,
            boost::asio::buffer ("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        return client;
    };

    {
        SCOPED_TRACE ("a reader that takes a little at a time, for longer than the time limit in all");
        auto [io, socket] = request ("/big");
        const auto started = std::chrono::steady_clock::now();
        std::string received;
        std::string chunk;

        // Reads 256 KiB, then pauses 30 ms, and stops when a read comes back short at end of
        // stream. About 33 rounds give roughly a second of pauses in all, yet each pause stays far
        // below the 500 ms stall limit.
        do
        {
            chunk = ReadUpTo (*socket, 256 * 1024);
            received += chunk;
            std::this_thread::sleep_for (30ms);
        } while (chunk.size() == 256 * 1024);

        EXPECT_GT (std::chrono::steady_clock::now() - started, 1s) << "too fast to show anything";
        const auto bodyStart = received.find ("\r\n\r\n");
        ASSERT_NE (bodyStart, std::string::npos);
        EXPECT_NE (received.find ("Content-Length: " + std::to_string (content.size())), std::string::npos);
        // The body after the blank line must equal the file byte for byte.
        EXPECT_TRUE (received.compare (bodyStart + 4, std::string::npos, content) == 0)
            << "the file came incomplete";
    }

    {
        SCOPED_TRACE ("a reader that takes nothing for longer than the time limit");
        auto [io, socket] = request ("/big");
        // Two seconds without reading is four times the stall limit, so the server gives up and
        // less than the whole file arrives.
        std::this_thread::sleep_for (2s);
        EXPECT_LT (ReadUpTo (*socket, 2 * content.size()).size(), content.size());
    }

    {
        SCOPED_TRACE ("a file that cannot be opened");
        auto [io, socket] = request ("/missing");
        // A file that cannot be opened must still produce a response that begins with "HTTP/1.1
        // 404".
        EXPECT_EQ (ReadUpTo (*socket, 1000).rfind ("HTTP/1.1 404", 0), 0U);
    }
}

TEST (PageServer, ReadsAConnectionsNextMessageOnlyOnceTheOwnerHasRoom)
{
    std::mutex mutex;
    // Each kept MessageHold counts as a message in flight, and dropping it gives back room for one
    // more read.
    std::vector<std::pair<std::string, PageServer::MessageHold>> held;

    const auto takeHeld = [&]
    {
        const std::scoped_lock lock (mutex);
        return std::exchange (held, {});
    };
    const auto heldCount = [&]
    {
        const std::scoped_lock lock (mutex);
        return held.size();
    };

    PageServer::Settings settings;
    // With room for three, the server must not read a fourth message while three holds are alive.
    settings.limits.maxMessagesInFlight = 3;
    PageServer::Handlers handlers;
    handlers.socketMessage = [&] (PageServer::ConnectionId, std::string text, PageServer::MessageHold hold)
    {
        const std::scoped_lock lock (mutex);
        held.emplace_back (std::move (text), std::move (hold));
    };
    auto server = std::make_unique<PageServer> (settings, handlers);
    const PageClient::Request socketRequest { PageClient::TargetBelow (server->GetRootUrl(), "bridge"),
                                              {},
                                              server->GetOrigin() };
    // Used only as the context in which WaitFor waits.
    boost::asio::io_context io;

    auto page = PageClient::Socket::Open (server->GetPort(), socketRequest);
    ASSERT_NE (page, nullptr);

    // Sends messages "0" through "7" at once.
    for (int i = 0; i < 8; ++i)
        page->Send (std::to_string (i));

    PageClient::WaitFor (
        io, [&] { return heldCount() >= 3; }, 2s);
    // After three arrive, waiting a further 200 ms shows that no fourth slips in.
    std::this_thread::sleep_for (200ms);
    ASSERT_EQ (heldCount(), 3U) << "read past the owner's room";

    // Handled on this thread, dropped here: the next ones come in, in order.
    auto first = takeHeld();
    EXPECT_EQ (first.front().first, "0");
    first.clear();
    PageClient::WaitFor (
        io, [&] { return heldCount() >= 3; }, 2s);
    EXPECT_EQ (takeHeld().back().first, "5");

    // A page that leaves, and a server that goes, while a read waits for room: the holds dropped
    // afterwards find nothing to wake.
    PageClient::WaitFor (
        io, [&] { return heldCount() >= 2; }, 2s);
    page->Send ("8");
    PageClient::WaitFor (
        io, [&] { return heldCount() >= 3; }, 2s);
    auto late = takeHeld();
    EXPECT_EQ (late.back().first, "8");
    page->Close();
    late.clear();

    // A new connection sends five messages but only three are read. The server is then destroyed
    // while reads wait for room, and the leftover holds are dropped after it is gone.
    auto second = PageClient::Socket::Open (server->GetPort(), socketRequest);
    ASSERT_NE (second, nullptr);

    for (int i = 0; i < 5; ++i)
        second->Send ("second");

    PageClient::WaitFor (
        io, [&] { return heldCount() >= 3; }, 2s);
    EXPECT_EQ (heldCount(), 3U);
    server.reset();
    held.clear();
}
