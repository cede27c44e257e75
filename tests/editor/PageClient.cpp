#include "PageClient.h"

#include <juce_events/juce_events.h>

#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace PageClient
{
// Returns true as soon as done() holds, and false once the deadline has passed with done() still
// false; each turn costs at most one poll plus about 2 ms of message loop.
bool WaitFor (net::io_context& io, const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        // poll leaves the context stopped when it runs out of ready work, and a stopped context
        // runs nothing more, so restart is needed before each poll to keep later handlers running.
        io.restart();
        // poll runs only the handlers that are ready now and never blocks, so a silent server
        // cannot hold up the message loop.
        io.poll();

        // Checked again here so a handler that has just finished does not cost another turn of the
        // message loop.
        if (done())
            break;

        // Running the message loop lets code that answers on the JUCE message thread make progress
        // while this thread waits.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}

namespace
{
std::string HostFor (int port, const Request& request)
{
    return request.host.empty() ? "127.0.0.1:" + std::to_string (port) : request.host;
}

// Succeeds only if the connect handler ran within 5 s and reported no error; a timeout and a
// refused connection both give false.
bool Connect (net::io_context& io, beast::tcp_stream& stream, int port)
{
    bool done = false;
    beast::error_code result;
    stream.async_connect (
        tcp::endpoint (net::ip::make_address_v4 ("127.0.0.1"), static_cast<unsigned short> (port)),
        [&] (beast::error_code error)
        {
            result = error;
            done = true;
        });
    return WaitFor (
               io, [&] { return done; }, 5s)
           && !result;
}
} // namespace

// Answers with a default HttpAnswer, status 0, when the connect, the write, the read or the wait
// fails; the read is started only from the write's handler, so the two steps run strictly in
// order.
HttpAnswer Get (int port, const Request& request, std::chrono::milliseconds timeout)
{
    net::io_context io;
    beast::tcp_stream stream (io);

    if (!Connect (io, stream, port))
        return {};

    // 11 is Beast's encoding of HTTP/1.1.
    http::request<http::empty_body> message (http::verb::get, request.target, 11);
    message.set (http::field::host, HostFor (port, request));

    // Origin is sent only when the request names one, so requests without it can be checked too.
    if (!request.origin.empty())
        message.set (http::field::origin, request.origin);

    bool done = false;
    beast::error_code result;
    beast::flat_buffer buffer;
    http::response<http::string_body> response;

    http::async_write (stream, message,
                       [&] (beast::error_code error, std::size_t)
                       {
                           if (error)
                           {
                               result = error;
                               done = true;
                               return;
                           }

                           http::async_read (stream, buffer, response,
                                             [&] (beast::error_code readError, std::size_t)
                                             {
                                                 result = readError;
                                                 done = true;
                                             });
                       });

    // timeout covers the write and the read together; connecting has its own 5 s.
    if (!WaitFor (
            io, [&] { return done; }, timeout)
        || result)
        return {};

    // A missing Content-Type or Content-Security-Policy header comes back as an empty string.
    return { static_cast<int> (response.result_int()), std::string (response[http::field::content_type]),
             response.body(), std::string (response["Content-Security-Policy"]) };
}

std::string TargetBelow (const std::string& rootUrl, const std::string& path)
{
    const auto afterScheme = rootUrl.find ("://");
    const auto pathStart = rootUrl.find ('/', afterScheme + 3);
    return rootUrl.substr (pathStart) + path;
}

std::unique_ptr<Socket> Socket::Open (int port, const Request& request, int* refusedStatus)
{
    // new is used because the constructor is private, which make_unique cannot reach.
    std::unique_ptr<Socket> socket (new Socket());
    // Built on the socket's own io, so after the move into the WebSocket stream every handler runs
    // on socket->io.
    auto stream = std::make_unique<beast::tcp_stream> (socket->io);

    if (!Connect (socket->io, *stream, port))
        return nullptr;

    // The connected stream moves into the WebSocket stream, which owns the connection from here
    // on.
    socket->ws = std::make_unique<websocket::stream<beast::tcp_stream>> (std::move (*stream));
    const auto host = HostFor (port, request);
    const auto origin = request.origin;
    // The decorator keeps its own copy of origin because the option is stored on the stream and
    // applied when the upgrade request is built.
    socket->ws->set_option (websocket::stream_base::decorator (
        [origin] (websocket::request_type& upgrade)
        {
            if (!origin.empty())
                upgrade.set (http::field::origin, origin);
        }));

    bool done = false;
    beast::error_code result;
    websocket::response_type response;
    socket->ws->async_handshake (response, host, request.target,
                                 [&] (beast::error_code error)
                                 {
                                     result = error;
                                     done = true;
                                 });

    // A refusal and a timeout both return nullptr; refusedStatus receives whatever status the
    // handshake response holds at that point.
    if (!WaitFor (
            socket->io, [&] { return done; }, 5s)
        || result)
    {
        if (refusedStatus != nullptr)
            *refusedStatus = static_cast<int> (response.result_int());

        return nullptr;
    }

    // Reading starts at once, so messages sent right after the upgrade are not missed; the loop
    // then advances whenever this socket's io is polled.
    socket->ReadNext();
    return socket;
}

// Re-arms itself after each message, keeping one read pending; any read error, including the one
// caused by Close, ends the loop and sets closed.
void Socket::ReadNext()
{
    ws->async_read (buffer,
                    [this] (beast::error_code error, std::size_t)
                    {
                        if (error)
                        {
                            closed = true;
                            return;
                        }

                        received.push_back (beast::buffers_to_string (buffer.data()));
                        // The buffer has to be emptied before the next read, or the next message
                        // would be appended to this one.
                        buffer.consume (buffer.size());
                        ReadNext();
                    });
}

// Sends one text frame and waits up to 5 s for it to be written; a write error marks the socket
// closed, and a timeout is not reported to the caller.
void Socket::Send (const std::string& text)
{
    bool done = false;
    ws->text (true);
    ws->async_write (net::buffer (text),
                     [&] (beast::error_code error, std::size_t)
                     {
                         if (error)
                             closed = true;
                         done = true;
                     });
    WaitFor (
        io, [&] { return done; }, 5s);
}

// Messages already queued are still handed out after the connection has closed; nothing comes back
// only when the queue is empty.
std::optional<std::string> Socket::Receive (std::chrono::milliseconds timeout)
{
    WaitFor (
        io, [this] { return !received.empty() || closed; }, timeout);

    if (received.empty())
        return std::nullopt;

    auto message = std::move (received.front());
    received.pop_front();
    return message;
}

bool Socket::WaitForClose (std::chrono::milliseconds timeout)
{
    WaitFor (
        io, [this] { return closed; }, timeout);
    return closed;
}

// Closing the TCP socket directly, with no WebSocket close handshake, makes the pending read fail,
// and that failure sets closed; the wait gives the handler up to 1 s to run.
void Socket::Close()
{
    beast::error_code ignored;
    beast::get_lowest_layer (*ws).socket().close (ignored);
    WaitFor (
        io, [this] { return closed; }, 1s);
}
} // namespace PageClient
