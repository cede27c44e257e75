#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

/** A real HTTP and WebSocket client for the page server's tests, on 127.0.0.1.

    Everything runs on the calling thread, which is also the framework's message thread in the
    tests: while a call waits it keeps the framework's message loop running, so a bridge that
    answers from the message thread can answer. Every wait has a time limit. */
namespace PageClient
{
using namespace std::chrono_literals;

/** Runs the client's I/O and the message loop until `done` or the time is up. */
bool WaitFor (boost::asio::io_context& io, const std::function<bool()>& done,
              std::chrono::milliseconds timeout);

struct HttpAnswer
{
    int status = 0; // 0: no answer, the connection was closed or timed out
    std::string contentType;
    std::string body;
    std::string contentSecurityPolicy;
};

struct Request
{
    std::string target;
    std::string host; // the server's own "127.0.0.1:<port>" when empty
    std::string origin;
};

HttpAnswer Get (int port, const Request& request, std::chrono::milliseconds timeout = 5s);

/** "/<token>/..." of a page address "http://127.0.0.1:<port>/<token>/" joined with `path`. */
std::string TargetBelow (const std::string& rootUrl, const std::string& path);

class Socket
{
public:
    /** Opens a WebSocket; nothing when refused, with the refusal's HTTP status in `refusedStatus`. */
    static std::unique_ptr<Socket> Open (int port, const Request& request, int* refusedStatus = nullptr);

    void Send (const std::string& text);
    /** The next message, or nothing when none came in time or the connection closed. */
    std::optional<std::string> Receive (std::chrono::milliseconds timeout = 5s);
    /** True once the server has closed the connection (waits up to `timeout` for it). */
    bool WaitForClose (std::chrono::milliseconds timeout);
    void Close();

private:
    Socket() = default;
    void ReadNext();

    boost::asio::io_context io;
    std::unique_ptr<boost::beast::websocket::stream<boost::beast::tcp_stream>> ws;
    boost::beast::flat_buffer buffer;
    std::deque<std::string> received;
    bool closed = false;
};
} // namespace PageClient
