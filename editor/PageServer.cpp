#include "editor/PageServer.h"

#include "editor/HttpConditions.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>

// Beast's async_write and friends default a pointer parameter to 0, which this warning reports at
// every call site of ours.
#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace
{
constexpr std::size_t tokenBytes = 16;

/** An open file as Beast's file body reads it, cut to `length` bytes from where it stands: the
    body of a 206 answer. */
class FileWindow
{
public:
    FileWindow() = default;

    FileWindow (beast::file opened, std::uint64_t bytes)
        : file (std::move (opened))
        , length (bytes)
    {
    }

    bool is_open() const { return file.is_open(); }
    void close (beast::error_code& error) { file.close (error); }

    void open (const char* path, beast::file_mode mode, beast::error_code& error)
    {
        file.open (path, mode, error);
        length = error ? 0 : file.size (error);
    }

    std::uint64_t size (beast::error_code& error) const
    {
        error = {};
        return length;
    }

    std::uint64_t pos (beast::error_code& error) const { return file.pos (error); }
    void seek (std::uint64_t offset, beast::error_code& error) { file.seek (offset, error); }

    std::size_t read (void* buffer, std::size_t bytes, beast::error_code& error) const
    {
        return file.read (buffer, bytes, error);
    }

    std::size_t write (const void* buffer, std::size_t bytes, beast::error_code& error)
    {
        return file.write (buffer, bytes, error);
    }

private:
    beast::file file;
    std::uint64_t length = 0;
};

using WindowBody = http::basic_file_body<FileWindow>;
constexpr std::uint64_t maxRequestBodyBytes = std::uint64_t { 64 } * 1024;

std::string MakeToken()
{
    std::array<unsigned char, tokenBytes> bytes {};
    std::size_t filled = 0;

    while (filled < bytes.size())
    {
        const auto got = getrandom (bytes.data() + filled, bytes.size() - filled, 0);

        if (got < 0)
        {
            if (errno == EINTR)
                continue;

            throw std::runtime_error ("the system gave no random bytes for the page's access token");
        }

        filled += static_cast<std::size_t> (got);
    }

    static constexpr char digits[] = "0123456789abcdef";
    std::string token;

    for (const auto byte : bytes)
    {
        token += digits[byte >> 4];
        token += digits[byte & 0x0f];
    }

    return token;
}

/** Takes as long for a near miss as for a far one, so timing tells nothing about the token. */
bool ConstantTimeEquals (std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;

    unsigned char difference = 0;

    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char> (a[i] ^ b[i]);

    return difference == 0;
}

int HexValue (char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/** Child processes started with exec (a launched web browser, a file manager) must not inherit
    the listening socket, or its port would stay open after the server is gone. */
void SetCloseOnExec (int descriptor) noexcept
{
    const int flags = fcntl (descriptor, F_GETFD);

    if (flags >= 0)
        fcntl (descriptor, F_SETFD, flags | FD_CLOEXEC);
}

class Connection;
class HttpSession;
class SocketSession;
} // namespace

struct PageServer::Impl
{
    /** Lets callers on other threads reach the I/O thread while the server lives, and only then. */
    struct Gate
    {
        std::mutex mutex;
        Impl* server = nullptr;

        void Post (std::function<void (Impl&)> call)
        {
            const std::scoped_lock lock (mutex);

            if (server != nullptr)
                net::post (*server->io, [target = server, call = std::move (call)] { call (*target); });
        }
    };

    Impl (Settings s, Handlers h)
        : settings (std::move (s))
        , handlers (std::move (h))
        , token (MakeToken())
    {
    }

    enum class PathCheck
    {
        allowed,
        forbidden,
        malformed
    };

    PathCheck CheckTarget (std::string_view target, std::string& pathBelowRoot) const
    {
        if (const auto query = target.find ('?'); query != std::string_view::npos)
            target = target.substr (0, query);

        if (target.empty() || target.front() != '/')
            return PathCheck::forbidden;

        target.remove_prefix (1);
        const auto slash = target.find ('/');
        const auto first = target.substr (0, slash);

        if (!ConstantTimeEquals (first, token))
            return PathCheck::forbidden;

        if (slash == std::string_view::npos)
        {
            pathBelowRoot.clear();
            return PathCheck::allowed;
        }

        auto decoded = PageServer::PercentDecode (target.substr (slash));

        if (!decoded)
            return PathCheck::malformed;

        pathBelowRoot = std::move (*decoded);
        return PathCheck::allowed;
    }

    bool OriginAllowed (std::string_view requestOrigin) const
    {
        if (requestOrigin == origin)
            return true;

        for (const auto& extra : settings.extraOrigins)
            if (requestOrigin == extra)
                return true;

        return false;
    }

    void Accept();

    /** Whether a newcomer from `peer` may stay: under the per-peer cap, and with room, made if need
        be by pushing out the oldest connection that has not proven itself. */
    bool MakeRoomFor (const net::ip::address& peer);

    Settings settings;
    Handlers handlers;
    const std::string token;

    std::unique_ptr<net::io_context> io = std::make_unique<net::io_context> (1);
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<net::steady_timer> acceptRetry;
    int port = 0;
    std::string host;
    std::string origin;

    // Touched on the I/O thread only (and while tearing down, after it has stopped).
    bool stopping = false;
    std::size_t connections = 0;
    /** Every connection, oldest first; each one takes itself out as it goes. */
    std::list<Connection*> live;
    std::map<net::ip::address, std::size_t> perPeer;
    ConnectionId nextConnection = 1;
    std::unordered_map<ConnectionId, std::weak_ptr<SocketSession>> sockets;
    std::uint64_t nextAnswer = 1;
    std::unordered_map<std::uint64_t, std::shared_ptr<HttpSession>> awaitingAnswer;

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::thread thread;
};

namespace
{
using Impl = PageServer::Impl;

/** What the server keeps of every connection to find room for a newcomer. */
class Connection
{
public:
    Connection (Impl& owner, net::ip::address peerAddress)
        : server (owner)
        , peer (std::move (peerAddress))
        , place (owner.live.insert (owner.live.end(), this))
    {
        ++server.connections;
        ++server.perPeer[peer];
    }

    virtual ~Connection()
    {
        StopCounting();
        server.live.erase (place);
    }

    Connection (const Connection&) = delete;
    Connection& operator= (const Connection&) = delete;

    /** Ends the connection to make room: its pending operations fail, and with them it goes. */
    virtual void Drop() = 0;

    /** Shown the token, or (on an open server) sent a whole request: never pushed out. */
    bool proven = false;
    /** Still counted against the limits; false once dropped or handed on. */
    bool counted = true;

protected:
    /** The connection no longer takes a place: it is dropped, or its socket moved on. */
    void StopCounting()
    {
        if (!counted)
            return;

        counted = false;
        --server.connections;

        if (const auto found = server.perPeer.find (peer);
            found != server.perPeer.end() && --found->second == 0)
            server.perPeer.erase (found);
    }

    Impl& server;
    const net::ip::address peer;

private:
    const std::list<Connection*>::iterator place;
};

class SocketSession final : public Connection, public std::enable_shared_from_this<SocketSession>
{
public:
    SocketSession (Impl& owner, tcp::socket socket, net::ip::address peerAddress)
        : Connection (owner, std::move (peerAddress))
        , ws (std::move (socket))
        , id (owner.nextConnection++)
    {
        // Only a request that showed the token and a good Origin becomes a WebSocket.
        proven = true;
    }

    ~SocketSession() override { ReportClosed(); }

    void Accept (http::request<http::string_body> upgrade)
    {
        request = std::move (upgrade);
        const auto timeout = server.settings.limits.readTimeout;
        websocket::stream_base::timeout timeouts {};
        timeouts.handshake_timeout = timeout;
        timeouts.idle_timeout = timeout;
        timeouts.keep_alive_pings = true;
        ws.set_option (timeouts);
        ws.read_message_max (server.settings.limits.maxMessageBytes);
        beast::get_lowest_layer (ws).expires_never();

        ws.async_accept (request,
                         [self = shared_from_this()] (beast::error_code error)
                         {
                             if (!error)
                                 self->Opened();
                         });
    }

    void Send (std::string text)
    {
        if (closed)
            return;

        pendingBytes += text.size();

        // A page that stops reading would otherwise make us hold its events without end.
        if (pendingBytes > server.settings.limits.maxPendingOutputBytes)
        {
            Abort();
            return;
        }

        outgoing.push_back (std::move (text));

        if (outgoing.size() == 1)
            WriteNext();
    }

    /** Callers hold a reference of their own: this may drop the last other one. */
    void Abort()
    {
        ReportClosed();
        StopCounting();
        beast::error_code ignored;
        beast::get_lowest_layer (ws).socket().close (ignored);
        parked.reset();
    }

    void Drop() override { Abort(); }

    /** The owner is done with one message: read the next if the connection was waiting for room. */
    void Handled()
    {
        if (inFlight > 0)
            --inFlight;

        if (parked != nullptr)
        {
            const auto self = std::move (parked);
            ReadWhenThereIsRoom();
        }
    }

    /** Lets go of the reference a waiting connection holds to itself, as the server stops. */
    void Unpark() { parked.reset(); }

private:
    void Opened()
    {
        opened = true;
        server.sockets[id] = weak_from_this();

        if (server.handlers.socketOpened && !server.stopping)
            server.handlers.socketOpened (id);

        Read();
    }

    void Read()
    {
        ws.async_read (buffer, [self = shared_from_this()] (beast::error_code error, std::size_t)
                       { self->OnRead (error); });
    }

    void ReadWhenThereIsRoom()
    {
        if (closed)
            return;

        if (inFlight < std::max<std::size_t> (server.settings.limits.maxMessagesInFlight, 1))
            Read();
        else
            parked = shared_from_this(); // nothing else holds a connection that is not reading
    }

    PageServer::MessageHold MakeHold()
    {
        ++inFlight;

        // Runs wherever the owner drops the last copy; the count belongs to the I/O thread, and
        // the connection may be gone by the time the post arrives.
        return PageServer::MessageHold (nullptr,
                                        [gate = server.gate, weak = weak_from_this()] (const void*)
                                        {
                                            try
                                            {
                                                gate->Post (
                                                    [weak] (Impl&)
                                                    {
                                                        if (const auto session = weak.lock())
                                                            session->Handled();
                                                    });
                                            }
                                            catch (...)
                                            {
                                                // Out of memory: this one connection stops reading, and
                                                // nothing else breaks.
                                            }
                                        });
    }

    void OnRead (beast::error_code error)
    {
        if (error)
        {
            // Too large a message, a silent client, a closed page: this connection ends here.
            Abort();
            return;
        }

        if (!ws.got_text())
        {
            Abort();
            return;
        }

        auto text = beast::buffers_to_string (buffer.data());
        buffer.consume (buffer.size());
        auto hold = MakeHold();

        if (server.handlers.socketMessage && !server.stopping)
            server.handlers.socketMessage (id, std::move (text), std::move (hold));

        hold.reset();
        ReadWhenThereIsRoom();
    }

    void WriteNext()
    {
        ws.text (true);
        ws.async_write (net::buffer (outgoing.front()),
                        [self = shared_from_this()] (beast::error_code error, std::size_t)
                        {
                            if (error)
                            {
                                self->Abort();
                                return;
                            }

                            self->pendingBytes -= self->outgoing.front().size();
                            self->outgoing.pop_front();

                            if (!self->outgoing.empty() && !self->closed)
                                self->WriteNext();
                        });
    }

    void ReportClosed()
    {
        if (closed)
            return;

        closed = true;

        if (!opened)
            return;

        server.sockets.erase (id);

        if (server.handlers.socketClosed && !server.stopping)
            server.handlers.socketClosed (id);
    }

    websocket::stream<beast::tcp_stream> ws;
    const PageServer::ConnectionId id;
    http::request<http::string_body> request;
    beast::flat_buffer buffer;
    std::deque<std::string> outgoing;
    std::size_t pendingBytes = 0;
    std::size_t inFlight = 0;
    /** Set while the next read waits for room, and keeps the connection alive meanwhile. */
    std::shared_ptr<SocketSession> parked;
    bool opened = false;
    bool closed = false;
};

class HttpSession final : public Connection, public std::enable_shared_from_this<HttpSession>
{
public:
    HttpSession (Impl& owner, tcp::socket socket, net::ip::address peerAddress)
        : Connection (owner, std::move (peerAddress))
        , stream (std::move (socket))
    {
    }

    void Read()
    {
        parser.emplace();
        parser->header_limit (static_cast<std::uint32_t> (server.settings.limits.maxHeaderBytes));
        parser->body_limit (maxRequestBodyBytes);
        // The whole request, not each byte of it: a client dribbling its header keeps no place.
        stream.expires_after (server.settings.limits.requestTimeout);

        http::async_read (stream, buffer, *parser,
                          [self = shared_from_this()] (beast::error_code error, std::size_t)
                          { self->OnRead (error); });
    }

    void Write (PageServer::Response answer)
    {
        if (answer.file.empty())
        {
            auto response = std::make_shared<http::response<http::string_body>> (
                static_cast<http::status> (answer.status), request.version());
            SetHeaders (*response, answer);
            response->body() = std::move (answer.body);
            return Send (std::move (response));
        }

        if (answer.conditional)
            return WriteConditional (std::move (answer));

        auto response = std::make_shared<http::response<http::file_body>> (
            static_cast<http::status> (answer.status), request.version());
        beast::error_code error;
        response->body().open (answer.file.c_str(), beast::file_mode::scan, error);

        if (error)
            return Write ({ 404, "text/plain; charset=utf-8", "Not Found" });

        SetHeaders (*response, answer);
        Send (std::move (response));
    }

    void Drop() override
    {
        StopCounting();
        Close();
    }

private:
    /** Opens the file first and judges the request on what was opened, so that a file replaced in
        between can never go out under the tags of the one before. */
    void WriteConditional (PageServer::Response answer)
    {
        beast::error_code error;
        beast::file file;
        file.open (answer.file.c_str(), beast::file_mode::scan, error);
        struct stat status = {};

        if (error || fstat (file.native_handle(), &status) != 0 || !S_ISREG (status.st_mode))
            return Write ({ 404, "text/plain; charset=utf-8", "Not Found" });

        const auto field = [this] (http::field name)
        {
            const auto value = request[name];
            return std::string_view { value.data(), value.size() };
        };
        const auto plan = HttpConditions::ForFile (
            { field (http::field::if_none_match), field (http::field::if_modified_since),
              field (http::field::range), field (http::field::if_range) },
            { static_cast<std::uint64_t> (status.st_size), status.st_mtim });
        answer.headers.insert (answer.headers.begin(), plan.headers.begin(), plan.headers.end());

        if (plan.status == 304 || plan.status == 416)
        {
            auto response = std::make_shared<http::response<http::string_body>> (
                static_cast<http::status> (plan.status), request.version());

            if (plan.status == 304)
                answer.contentType.clear();
            else
                response->body() = "Range Not Satisfiable";

            SetHeaders (*response, answer);

            if (plan.status == 416)
                response->set (http::field::content_type, "text/plain; charset=utf-8");

            return Send (std::move (response));
        }

        file.seek (plan.offset, error);

        auto response = std::make_shared<http::response<WindowBody>> (static_cast<http::status> (plan.status),
                                                                      request.version());

        if (!error)
            response->body().reset (FileWindow (std::move (file), plan.length), error);

        if (error)
            return Write ({ 404, "text/plain; charset=utf-8", "Not Found" });

        SetHeaders (*response, answer);
        Send (std::move (response));
    }

    template <class Body>
    void SetHeaders (http::response<Body>& response, const PageServer::Response& answer) const
    {
        if (!answer.contentType.empty())
            response.set (http::field::content_type, answer.contentType);

        // Nothing of the page is guessed at, and nothing of its address leaves with a link.
        response.set ("X-Content-Type-Options", "nosniff");
        response.set ("Referrer-Policy", "no-referrer");
        response.set (http::field::cache_control, "no-cache");

        for (const auto& [name, value] : server.settings.headers)
            response.set (name, value);

        for (const auto& [name, value] : answer.headers)
            response.set (name, value);
    }

    template <class Body>
    void Send (std::shared_ptr<http::response<Body>> response)
    {
        response->keep_alive (keepAlive);

        // A 304 describes the body the client already holds: no length of its own.
        if (response->result() != http::status::not_modified)
            response->prepare_payload();

        // An open server's owner may answer HEAD as GET: its header alone goes out, with the
        // length of the body a GET gets.
        if (request.method() == http::verb::head)
        {
            auto head = std::make_shared<http::response<http::empty_body>> (response->base());
            auto headSerializer = std::make_shared<http::response_serializer<http::empty_body>> (*head);
            return WriteSome (std::move (head), std::move (headSerializer));
        }

        auto serializer = std::make_shared<http::response_serializer<Body>> (*response);
        WriteSome (std::move (response), std::move (serializer));
    }

    /** Writes as the client takes it, with the time limit counted afresh from each step: a slow
        reader gets the whole answer, and only a client that takes nothing at all is cut. */
    template <class Body>
    void WriteSome (std::shared_ptr<http::response<Body>> response,
                    std::shared_ptr<http::response_serializer<Body>> serializer)
    {
        stream.expires_after (server.settings.limits.writeStallTimeout);
        http::async_write_some (
            stream, *serializer,
            [self = shared_from_this(), response, serializer] (beast::error_code error, std::size_t) mutable
            {
                if (error)
                    return self->Close();

                if (!serializer->is_done())
                    return self->WriteSome (std::move (response), std::move (serializer));

                if (!self->keepAlive)
                    return self->Close();

                self->Read();
            });
    }

    void OnRead (beast::error_code error)
    {
        if (error)
        {
            // The peer left, sent too large a header or body, or was too slow: no answer is owed.
            Close();
            return;
        }

        stream.expires_never();
        request = parser->release();
        keepAlive = request.keep_alive();

        if (!server.settings.guarded)
        {
            proven = true;
            return HandOnOpenRequest();
        }

        if (request[http::field::host] != server.host)
            return Reject (http::status::forbidden);

        std::string path;

        const auto target = request.target();

        switch (server.CheckTarget ({ target.data(), target.size() }, path))
        {
            case Impl::PathCheck::forbidden:
                return Reject (http::status::forbidden);
            case Impl::PathCheck::malformed:
                return Reject (http::status::bad_request);
            case Impl::PathCheck::allowed:
                break;
        }

        proven = true;

        // The printed address ends in "/"; without it relative asset paths would miss the token.
        if (path.empty())
            return Reject (http::status::not_found);

        if (websocket::is_upgrade (request))
        {
            if (path != server.settings.socketPath)
                return Reject (http::status::not_found);

            const auto origin = request[http::field::origin];

            if (!server.OriginAllowed ({ origin.data(), origin.size() }))
                return Reject (http::status::forbidden);

            // The socket moves on, and its place with it.
            StopCounting();
            std::make_shared<SocketSession> (server, stream.release_socket(), peer)
                ->Accept (std::move (request));
            return;
        }

        if (request.method() != http::verb::get)
            return Reject (http::status::method_not_allowed);

        if (!server.handlers.request || server.stopping)
            return Reject (http::status::not_found);

        const auto answerId = server.nextAnswer++;
        server.awaitingAnswer[answerId] = shared_from_this();
        server.handlers.request (path, MakeResponder (answerId));
    }

    void HandOnOpenRequest()
    {
        const auto target = request.target();
        const std::string_view whole { target.data(), target.size() };
        const auto queryStart = whole.find ('?');
        const auto rawPath = whole.substr (0, queryStart);

        if (rawPath.empty() || rawPath.front() != '/')
            return Reject (http::status::bad_request);

        auto path = PageServer::PercentDecode (rawPath);

        if (!path)
            return Reject (http::status::bad_request);

        if (!server.handlers.open || server.stopping)
            return Reject (http::status::not_found);

        PageServer::Request open;
        open.method = std::string (request.method_string());
        open.path = std::move (*path);

        for (const auto& field : request)
            open.headers.emplace_back (std::string (field.name_string()), std::string (field.value()));

        if (queryStart != std::string_view::npos)
            open.query = std::string (whole.substr (queryStart + 1));

        const auto answerId = server.nextAnswer++;
        server.awaitingAnswer[answerId] = shared_from_this();
        server.handlers.open (std::move (open), MakeResponder (answerId));
    }

    PageServer::Responder MakeResponder (std::uint64_t answerId)
    {
        /** Answers once; an owner that drops the responder unanswered still frees the connection. */
        struct Pending
        {
            std::shared_ptr<Impl::Gate> gate;
            std::uint64_t id;
            std::atomic<bool> answered { false };

            void Answer (PageServer::Response response)
            {
                if (answered.exchange (true))
                    return;

                gate->Post (
                    [answerId = id, response = std::move (response)] (Impl& owner) mutable
                    {
                        const auto found = owner.awaitingAnswer.find (answerId);

                        if (found == owner.awaitingAnswer.end())
                            return;

                        const auto session = found->second;
                        owner.awaitingAnswer.erase (found);
                        session->Write (std::move (response));
                    });
            }

            ~Pending() { Answer ({ 503, "text/plain; charset=utf-8", "Service Unavailable" }); }
        };

        auto pending = std::make_shared<Pending>();
        pending->gate = server.gate;
        pending->id = answerId;
        return [pending] (PageServer::Response response)
        {
            pending->Answer (std::move (response));
        };
    }

    void Reject (http::status status)
    {
        keepAlive = false;
        Write ({ static_cast<int> (status), "text/plain; charset=utf-8",
                 std::string (http::obsolete_reason (status)) });
    }

    void Close()
    {
        beast::error_code ignored;
        stream.socket().shutdown (tcp::socket::shutdown_both, ignored);
        stream.socket().close (ignored);
    }

    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    http::request<http::string_body> request;
    bool keepAlive = false;
};
} // namespace

void PageServer::Impl::Accept()
{
    acceptor->async_accept (
        [this] (beast::error_code error, tcp::socket socket)
        {
            if (error == net::error::operation_aborted || stopping)
                return;

            if (error)
            {
                // Out of descriptors, say: try again shortly instead of spinning.
                acceptRetry->expires_after (std::chrono::milliseconds (100));
                acceptRetry->async_wait (
                    [this] (beast::error_code waitError)
                    {
                        if (!waitError)
                            Accept();
                    });
                return;
            }

            SetCloseOnExec (socket.native_handle());
            beast::error_code peerError;
            const auto peer = socket.remote_endpoint (peerError).address();

            if (!peerError && MakeRoomFor (peer))
            {
                std::make_shared<HttpSession> (*this, std::move (socket), peer)->Read();
            }
            else
            {
                beast::error_code ignored;
                socket.close (ignored);
            }

            Accept();
        });
}

bool PageServer::Impl::MakeRoomFor (const net::ip::address& peer)
{
    const auto perPeerCap = settings.limits.maxConnectionsPerPeer;

    if (const auto found = perPeer.find (peer);
        perPeerCap > 0 && found != perPeer.end() && found->second >= perPeerCap)
        return false;

    if (connections < settings.limits.maxConnections)
        return true;

    for (auto* connection : live)
    {
        if (connection->counted && !connection->proven)
        {
            connection->Drop();
            return true;
        }
    }

    return false;
}

PageServer::PageServer (Settings settings, Handlers handlers)
    : impl (std::make_shared<Impl> (std::move (settings), std::move (handlers)))
{
    auto& server = *impl;

    if (server.settings.port < 0 || server.settings.port > 65535)
        throw std::runtime_error ("the page server's port must lie between 0 and 65535");

    try
    {
        const tcp::endpoint endpoint (net::ip::make_address (server.settings.address),
                                      static_cast<unsigned short> (server.settings.port));
        server.acceptor = std::make_unique<tcp::acceptor> (*server.io);
        server.acceptor->open (endpoint.protocol());
        SetCloseOnExec (server.acceptor->native_handle());
        server.acceptor->set_option (net::socket_base::reuse_address (true));
        server.acceptor->bind (endpoint);
        server.acceptor->listen (net::socket_base::max_listen_connections);
    }
    catch (const boost::system::system_error& error)
    {
        throw std::runtime_error ("the page server cannot listen on " + server.settings.address + " port "
                                  + std::to_string (server.settings.port) + ": " + error.code().message());
    }

    server.port = server.acceptor->local_endpoint().port();
    const auto address = server.acceptor->local_endpoint().address();
    const auto addressText = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    server.host = addressText + ":" + std::to_string (server.port);
    server.origin = "http://" + server.host;
    server.acceptRetry = std::make_unique<net::steady_timer> (*server.io);
    server.gate->server = &server;
    server.Accept();
    server.thread = std::thread ([&server] { server.io->run(); });
}

PageServer::~PageServer()
{
    auto& server = *impl;

    {
        const std::scoped_lock lock (server.gate->mutex);
        server.gate->server = nullptr;
    }

    server.io->stop();

    if (server.thread.joinable())
        server.thread.join();

    // Destroying the context destroys every pending operation, and with them the sessions and
    // their sockets; the owner hears of none of it.
    server.stopping = true;
    server.awaitingAnswer.clear();

    // A connection waiting for room holds itself; let go, so that it closes with the rest.
    std::vector<std::shared_ptr<SocketSession>> waiting;

    for (const auto& [id, session] : server.sockets)
        if (auto held = session.lock())
            waiting.push_back (std::move (held));

    for (const auto& session : waiting)
        session->Unpark();

    waiting.clear();
    server.acceptRetry.reset();
    server.acceptor.reset();
    server.io.reset();
}

int PageServer::GetPort() const noexcept
{
    return impl->port;
}

std::string PageServer::GetRootUrl() const
{
    if (!impl->settings.guarded)
        return impl->origin + "/";

    return impl->origin + "/" + impl->token + "/";
}

std::string PageServer::GetOrigin() const
{
    return impl->origin;
}

void PageServer::Send (ConnectionId connection, std::string text)
{
    impl->gate->Post (
        [connection, text = std::move (text)] (Impl& server) mutable
        {
            const auto found = server.sockets.find (connection);

            if (found == server.sockets.end())
                return;

            if (const auto session = found->second.lock())
                session->Send (std::move (text));
        });
}

std::string PageServer::Request::GetHeader (std::string_view name) const
{
    std::string joined;

    for (const auto& [field, value] : headers)
    {
        if (!beast::iequals (field, beast::string_view { name.data(), name.size() }))
            continue;

        if (!joined.empty())
            joined += ", ";

        joined += value;
    }

    return joined;
}

std::optional<std::string> PageServer::PercentDecode (std::string_view text, bool plusIsSpace)
{
    std::string decoded;
    decoded.reserve (text.size());

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (plusIsSpace && text[i] == '+')
        {
            decoded += ' ';
            continue;
        }

        if (text[i] != '%')
        {
            decoded += text[i];
            continue;
        }

        if (i + 2 >= text.size())
            return std::nullopt;

        const int high = HexValue (text[i + 1]);
        const int low = HexValue (text[i + 2]);

        if (high < 0 || low < 0)
            return std::nullopt;

        const auto c = static_cast<char> (high * 16 + low);

        if (c == '\0')
            return std::nullopt;

        decoded += c;
        i += 2;
    }

    return decoded;
}
