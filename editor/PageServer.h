#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/** A small HTTP and WebSocket server for one page, on 127.0.0.1 only, guarded by a secret; or,
    built open (Settings::guarded false), a plain HTTP server for content meant to be public.

    Every address it answers lies below a random root path, "/<token>/", whose token (128 bits from
    the system's CSPRNG) only the owner learns, through GetRootUrl(). A request whose path does not
    start with the token, whose Host is not this server's own "127.0.0.1:<port>", or a WebSocket
    upgrade whose Origin is not this server's own origin (or one of the extra origins given at
    construction) is answered 403 and closed. The token is compared in constant time and never
    appears in a log, an exception or an answer.

    One I/O thread accepts, parses and writes; it never runs the owner's logic. It hands each
    request and each WebSocket message to the handlers, which must return quickly: an owner with
    work to do posts it elsewhere and answers later through the Responder, from any thread.

    Limits keep a hostile or broken client from holding the server: the request header size, the
    WebSocket message size, the number of concurrent connections (and, optionally, per peer
    address), a time limit on sending a whole request, a time limit on a silent WebSocket (pinged
    first) and on a write that makes no progress, and a cap on unsent output to a client that does
    not read. A client that breaks one is disconnected; the others go on. When every connection is
    taken, the oldest one that has not yet shown the token (on an open server: sent a whole
    request) makes way for the newcomer, so that half-sent requests cannot lock the page out;
    connections that have shown it are never pushed out.

    A WebSocket's messages are read only as fast as the owner handles them: each one travels with a
    MessageHold, and while maxMessagesInFlight of a connection's holds are alive its next message
    stays unread, so a flooding page waits in its own socket instead of in the owner's queue.

    Construct, call and destroy on any one thread; Send and Responder may be called from any thread
    while the server lives and are dropped afterwards. */
class PageServer
{
public:
    struct Limits
    {
        std::size_t maxHeaderBytes = 8 * 1024;
        std::size_t maxMessageBytes = 1024 * 1024;
        std::size_t maxConnections = 32;
        /** Connections from one peer address at once; 0 for no cap. Every local client arrives from
            127.0.0.1 (and everyone behind a proxy as the proxy), so it suits only a server that
            faces many hosts directly. */
        std::size_t maxConnectionsPerPeer = 0;
        std::size_t maxPendingOutputBytes = 8 * 1024 * 1024;
        /** A connection's WebSocket messages the owner may hold at once (see MessageHold). */
        std::size_t maxMessagesInFlight = 4;
        /** From a connection's start, or its previous answer, to a whole request. */
        std::chrono::milliseconds requestTimeout { 2000 };
        /** How long a WebSocket may stay silent, and its opening handshake take. */
        std::chrono::milliseconds readTimeout { 15000 };
        /** How long a write may make no progress; one that progresses, however slowly, goes on. */
        std::chrono::milliseconds writeStallTimeout { 15000 };
    };

    struct Settings
    {
        /** 0 lets the system pick a free port. */
        int port = 0;
        Limits limits;
        /** Origins besides the server's own that may open the WebSocket, such as a development
            server's "http://127.0.0.1:5173". The token is still required. */
        std::vector<std::string> extraOrigins;
        /** The WebSocket's path below the root. */
        std::string socketPath = "/bridge";
        /** The IPv4 or IPv6 address to listen on. */
        std::string address = "127.0.0.1";
        /** A guarded server (the page's) has the secret root, checks Host and Origin, carries the
            WebSocket and hands GETs to Handlers::request. An open server (content anyone who can
            reach the address may read) has no secret, no Host check and no WebSocket, and hands
            every request, whatever its method, to Handlers::open; Host and Origin checks would only
            get in the way of the other names and origins such a server is reached by. */
        bool guarded = true;
        /** Headers added to every answer, refusals included. */
        std::vector<std::pair<std::string, std::string>> headers;
    };

    struct Response
    {
        int status = 200;
        std::string contentType;
        std::string body;
        /** Further headers, set after (and so over) the server's own. */
        std::vector<std::pair<std::string, std::string>> headers {};
        /** When set, the body is this file instead of `body`, read from disk as the client takes
            it, so a large download costs the server a small buffer. Answers 404 when the file
            cannot be opened. */
        std::filesystem::path file {};
        /** With `file`: answer as a static file server does, from the opened file's size and
            modification time and the request's validators and range (see HttpConditions): 200
            or 206 with ETag, Last-Modified and Accept-Ranges, 304 or 416. `status` is then
            not used. Judged on the file as opened, so the tags always describe the bytes sent. */
        bool conditional = false;
    };

    /** One request to an open server. An answer to a HEAD request is sent without its body. */
    struct Request
    {
        std::string method;
        /** Percent-decoded, starting with "/", without the query. */
        std::string path;
        /** As received, after the "?": its parameters are the owner's to decode. */
        std::string query;
        /** Every header field as received, in order. */
        std::vector<std::pair<std::string, std::string>> headers {};

        /** The field's value, its name compared ignoring case, repeated fields joined with ", "
            as HTTP lists are; empty when absent. */
        std::string GetHeader (std::string_view name) const;
    };

    /** Answers one HTTP request exactly once, from any thread. Dropping it unanswered answers 503. */
    using Responder = std::function<void (Response)>;
    using ConnectionId = std::uint64_t;
    /** Keeps one WebSocket message counted against its connection while the owner works on it.
        Drop every copy (from any thread) once the message is handled; the connection reads its next
        message only while fewer than Limits::maxMessagesInFlight holds are alive. */
    using MessageHold = std::shared_ptr<const void>;

    /** Called on the I/O thread. `path` is the request's path below the root, starting with "/",
        percent-decoded, without the query. */
    struct Handlers
    {
        std::function<void (std::string path, Responder respond)> request;
        std::function<void (ConnectionId)> socketOpened;
        std::function<void (ConnectionId, std::string text, MessageHold hold)> socketMessage;
        std::function<void (ConnectionId)> socketClosed;
        /** An open server's every request. */
        std::function<void (Request request, Responder respond)> open;
    };

    /** Starts listening at once; throws std::runtime_error when it cannot. */
    PageServer (Settings settings, Handlers handlers);
    /** Closes every connection and the listening socket and joins the I/O thread. */
    ~PageServer();

    PageServer (const PageServer&) = delete;
    PageServer& operator= (const PageServer&) = delete;

    int GetPort() const noexcept;
    /** "http://127.0.0.1:<port>/<token>/": the page's address. Contains the secret. An open server's
        root is its origin followed by "/". */
    std::string GetRootUrl() const;
    /** "http://<address>:<port>", an IPv6 address in brackets. */
    std::string GetOrigin() const;

    /** Queues a text message for one WebSocket connection; dropped when it has closed. */
    void Send (ConnectionId connection, std::string text);

    /** Decodes %XX escapes, and "+" as a space when `plusIsSpace` (form-encoded query values).
        Nothing for a broken escape or one that decodes to NUL. */
    static std::optional<std::string> PercentDecode (std::string_view text, bool plusIsSpace = false);

    struct Impl;

private:
    std::shared_ptr<Impl> impl;
};
