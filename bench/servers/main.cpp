// What hostile local clients can take from the page server and the catalogue, with the shipped
// limits. Client and server share this process, so memory is the rise of its resident set over a
// baseline taken with the clients connected but idle.
//
// - a normal page request's answer time while 40 clients hold half-sent requests (the page server
//   has room for 32);
// - one page flooding the bridge with 1 MB messages for 5 s: the rise in memory, and how long
//   another page's native call waits for its answer meanwhile;
// - 30 clients that ask the catalogue for a 40 MB IR file and read only the start of the answer:
//   the rise in memory, and then the time for one client to fetch the whole file.

#include "CatalogueServer.h"
#include "editor/WebBridge.h"
#include "support/ProcessMemory.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"

namespace
{
namespace net = boost::asio;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

double Milliseconds (Clock::duration duration)
{
    return std::chrono::duration<double, std::milli> (duration).count();
}

// Returns the rise of a later resident size over the baseline in megabytes. The result is clamped
// to zero when the later sample is not larger, because subtracting the size_t values would
// otherwise wrap. For example, 150 MB over a 100 MB baseline gives 50.0, and 90 MB gives 0.0.
double Megabytes (std::size_t rise, std::size_t baseline)
{
    return rise > baseline ? static_cast<double> (rise - baseline) / ProcessMemory::megabyte : 0.0;
}

void Sort (std::vector<double>& values)
{
    std::sort (values.begin(), values.end());
}

tcp::endpoint Loopback (int port)
{
    return { net::ip::make_address_v4 ("127.0.0.1"), static_cast<unsigned short> (port) };
}

/** "/<token>/" of "http://127.0.0.1:<port>/<token>/" followed by `path`. */
std::string Below (const std::string& root, const std::string& path)
{
    return root.substr (root.find ('/', root.find ("://") + 3)) + path;
}

// Forty sockets each leave a request unfinished. Then twenty requests on fresh connections are
// sent one after another and timed.
void SlowClients()
{
    PageServer::Handlers handlers;
    // The handler answers every path at once with status 200 and the path as its body, so the time
    // measured is the server's and not the handler's work.
    handlers.request = [] (std::string path, PageServer::Responder respond)
    {
        respond ({ 200, "text/plain", path });
    };
    const PageServer server ({}, handlers);
    const auto target = Below (server.GetRootUrl(), "index.html");

    net::io_context io;
    // A deque keeps each socket at a fixed address as more are added, so the reference from
    // emplace_back stays valid. The sockets stay open until the function returns.
    std::deque<tcp::socket> slow;

    for (int i = 0; i < 40; ++i)
    {
        auto& socket = slow.emplace_back (io);
        socket.connect (Loopback (server.GetPort()));
        // The header is cut off mid-name and the blank line never comes, so none of these requests
        // can be parsed to its end.
        net::write (socket, net::buffer ("GET " + target + " HTTP/1.1\r\nHo"));
    }

    std::vector<double> times;
    int failed = 0;

    for (int i = 0; i < 20; ++i)
    {
        const auto started = Clock::now();
        boost::beast::error_code error;
        tcp::socket socket (io);
        // Errors go into `error` instead of throwing, so a refused or reset connection counts as a
        // failure and the loop goes on.
        socket.connect (Loopback (server.GetPort()), error);
        http::request<http::empty_body> request (http::verb::get, target, 11);
        request.set (http::field::host, "127.0.0.1:" + std::to_string (server.GetPort()));

        if (!error)
            http::write (socket, request, error);

        boost::beast::flat_buffer buffer;
        http::response<http::string_body> response;

        if (!error)
            http::read (socket, buffer, response, error);

        // Only 200 answers are timed. The median is the sorted entry at size / 2: 17 answers give
        // index 8.
        if (error || response.result_int() != 200)
            ++failed;
        else
            times.push_back (Milliseconds (Clock::now() - started));
    }

    Sort (times);
    std::printf (
        "page request beside 40 half-sent requests: %d of 20 answered, median %.2f ms, slowest %.2f ms\n",
        20 - failed, times.empty() ? 0.0 : times[times.size() / 2], times.empty() ? 0.0 : times.back());
}

void Flood()
{
    WebBridge bridge;
    // The native function completes with its first argument, or with an empty var when called with
    // none.
    bridge.SetOptions (WebBridge::Options {}.withNativeIntegrationEnabled().withNativeFunction (
        "echo_native", [] (const juce::Array<juce::var>& args, WebBridge::NativeFunctionCompletion complete)
        { complete (args.isEmpty() ? juce::var() : args[0]); }));

    const auto root = bridge.getResourceProviderRoot().toStdString();
    const auto host = "127.0.0.1:" + std::to_string (bridge.GetPort());
    const auto origin = "http://" + host;
    // Each stream runs on the io_context it is given, so the two pages share none. The handshake
    // sends the bridge's own http origin and asks for the "bridge" path below the root's token.
    const auto open = [&] (net::io_context& io)
    {
        auto ws = std::make_unique<websocket::stream<tcp::socket>> (io);
        ws->next_layer().connect (Loopback (bridge.GetPort()));
        ws->set_option (websocket::stream_base::decorator ([&] (websocket::request_type& request)
                                                           { request.set (http::field::origin, origin); }));
        ws->handshake (host, Below (root, "bridge"));
        return ws;
    };

    net::io_context floodIo, otherIo;
    auto flood = open (floodIo);
    auto other = open (otherIo);
    // Each message is an event with a payload of 1,000,000 'x' characters plus its JSON framing,
    // sent as one WebSocket message.
    const auto message =
        R"({"type":"event","name":"nobody","payload":")" + std::string (1000000, 'x') + "\"}";
    std::atomic<int> sent { 0 };
    std::atomic<bool> stop { false };
    std::vector<double> times;
    const auto floodEnds = Clock::now() + std::chrono::seconds (5);

    std::thread flooder (
        [&]
        {
            boost::system::error_code error;

            // The flood ends by itself: while it lasts, the message thread may never leave the
            // framework's queue, which it empties before returning.
            while (!error && Clock::now() < floodEnds)
            {
                flood->write (net::buffer (message), error);
                ++sent;
            }
        });

    std::thread caller (
        [&]
        {
            boost::beast::flat_buffer buffer;
            boost::system::error_code error;
            other->read (buffer, error); // the page's init
            buffer.consume (buffer.size());

            // A call goes out every 100 ms, with ids counting up from 1, until stop is set or a
            // read or write fails. Each call is timed from just before its write until the next
            // message arrives, which is taken as its answer.
            for (int id = 1; !stop && !error; ++id)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                const auto asked = Clock::now();
                other->write (net::buffer (R"({"type":"call","id":)" + std::to_string (id)
                                           + R"(,"name":"echo_native","args":[1]})"),
                              error);

                if (!error)
                    other->read (buffer, error);

                buffer.consume (buffer.size());

                if (!error)
                    times.push_back (Milliseconds (Clock::now() - asked));
            }
        });

    // The baseline is read after both pages are connected and the threads have started. The
    // sampler polls every 5 ms until the flood ends and keeps the largest value.
    const auto baseline = ProcessMemory::ResidentBytes();
    std::atomic<std::size_t> peak { baseline };
    std::thread sampler (
        [&]
        {
            while (Clock::now() < floodEnds)
            {
                peak = std::max (peak.load(), ProcessMemory::ResidentBytes());
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });

    // The main thread is the message thread here, so it has to pump the framework's loop in 5 ms
    // slices for the bridge's work to be done.
    while (Clock::now() < floodEnds)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    sampler.join();
    // Setting stop first makes the caller's loop end after its current call. Shutting the flood
    // socket makes a write the flooder is blocked in fail.
    stop = true;
    ::shutdown (flood->next_layer().native_handle(), SHUT_RDWR);

    // The caller may be waiting for an answer: let the message thread give it.
    const auto until = Clock::now() + std::chrono::seconds (2);

    // Shutting both sockets after the grace period unblocks any read or write still waiting, so
    // both joins return.
    while (Clock::now() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    ::shutdown (flood->next_layer().native_handle(), SHUT_RDWR);
    ::shutdown (other->next_layer().native_handle(), SHUT_RDWR);
    flooder.join();
    caller.join();

    Sort (times);
    std::printf (
        "1 MB messages from one page for 5 s: %d sent, memory +%.1f MB at most; another page's %zu calls: "
        "median %.2f ms, slowest %.2f ms\n",
        sent.load(), Megabytes (peak.load(), baseline), times.size(),
        times.empty() ? 0.0 : times[times.size() / 2], times.empty() ? 0.0 : times.back());
}

void HeldDownloads()
{
    namespace fs = std::filesystem;
    // The process id in the folder name keeps runs that overlap from sharing a folder.
    const auto folder = fs::temp_directory_path() / ("vessas-bench-servers-" + std::to_string (::getpid()));
    const auto irFolder = folder / "Big" / "impulse_responses" / "Main";
    fs::create_directories (irFolder);
    // The catalogue entry names one mono IR whose centre position is centre.wav under
    // impulse_responses/Main. The requests below fetch it as /irs/Big/Main/centre.wav.
    std::ofstream (folder / "Big" / "Big.json")
        << R"({"vessaType":"user","title":"Big","images":[],"irs":[{"title":"Main","channelFormat":"mono",)"
           R"("positionMap":{"centre":"centre.wav"},"relativePath":"impulse_responses/Main"}]})";
    constexpr std::size_t fileBytes = 40 * ProcessMemory::megabyte;
    {
        std::ofstream file (irFolder / "centre.wav", std::ios::binary);
        const std::string block (ProcessMemory::megabyte, 'w');

        // fileBytes / block.size() is 40, so the file holds exactly forty 1 MB blocks.
        for (std::size_t i = 0; i < fileBytes / block.size(); ++i)
            file << block;
    }

    {
        // The server lives in this block, so it and every socket are destroyed before the folder
        // is removed.
        const CatalogueServer server (std::make_shared<const Catalogue> (folder), {});
        // The request lacks its closing blank line, so the held clients and the full reader can
        // each add their own ending.
        const std::string request = "GET /irs/Big/Main/centre.wav HTTP/1.1\r\nHost: x\r\n";
        net::io_context io;
        std::vector<tcp::socket> clients;
        const auto baseline = ProcessMemory::ResidentBytes();

        // Each client sends the whole request, reads once, at most 512 bytes, and never reads
        // again. The sockets stay open in `clients` to the end of the block, so their answers stay
        // unread.
        for (int i = 0; i < 30; ++i)
        {
            auto& client = clients.emplace_back (io);
            client.connect (Loopback (server.GetPort()));
            net::write (client, net::buffer (request + "\r\n"));
            std::array<char, 512> start {};
            client.read_some (net::buffer (start));
        }

        // The one-second wait gives the server time to take whatever memory the held answers cost
        // before the sample.
        std::this_thread::sleep_for (std::chrono::seconds (1));
        const auto held = ProcessMemory::ResidentBytes();

        const auto started = Clock::now();
        tcp::socket reader (io);
        reader.connect (Loopback (server.GetPort()));
        // "Connection: close" lets net::read run to the end of the stream, which leaves eof in
        // error. whole then holds the headers and the body, so the reported size is slightly above
        // 40 MB.
        net::write (reader, net::buffer (request + "Connection: close\r\n\r\n"));
        boost::system::error_code error;
        std::string whole;
        net::read (reader, net::dynamic_buffer (whole), error);
        const auto seconds = std::chrono::duration<double> (Clock::now() - started).count();

        std::printf ("30 clients holding a 40 MB download open: memory +%.1f MB; meanwhile one full download "
                     "of %.1f MB took %.2f s\n",
                     Megabytes (held, baseline), static_cast<double> (whole.size()) / ProcessMemory::megabyte,
                     seconds);
    }

    fs::remove_all (folder);
}
} // namespace

int main()
{
    // The initialiser sets up the message manager that Flood pumps. It lives until all three
    // benches have run.
    const juce::ScopedJuceInitialiser_GUI framework;
    SlowClients();
    Flood();
    HeldDownloads();
    return 0;
}
