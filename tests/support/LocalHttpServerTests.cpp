/*
 * Checks the test HTTP server end to end through the framework's URL streams: routed paths answer
 * with their body, unknown paths get 404, and Stop frees a client stuck on a route that never
 * answers.
 */
#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

namespace
{
struct Fetched
{
    int status = 0;
    std::string body;
    bool opened = false;
};

// status stays 0 when no response arrives; opened records separately whether a stream was created
// at all.
Fetched Fetch (const juce::String& url, int timeoutMs = 5000)
{
    Fetched result;
    int status = 0;
    auto stream = juce::URL (url).createInputStream (
        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
            .withConnectionTimeoutMs (timeoutMs)
            .withStatusCode (&status));

    result.status = status;
    if (stream != nullptr)
    {
        result.opened = true;
        result.body = stream->readEntireStreamAsString().toStdString();
    }
    return result;
}
} // namespace

TEST (LocalHttpServer, ServesRoutesAnswers404AndRecordsRequests)
{
    LocalHttpServer server;
    ASSERT_TRUE (server.Start());
    // The brace list fills Route's leading fields in order: status, contentType, body, hang,
    // truncateTo.
    server.SetRoute ("/a.txt", { 200, "text/plain", "hello", false, 0 });

    const auto ok = Fetch (server.GetBaseUrl() + "/a.txt?x=1");
    EXPECT_EQ (ok.status, 200);
    EXPECT_EQ (ok.body, "hello");

    const auto missing = Fetch (server.GetBaseUrl() + "/b.txt");
    EXPECT_EQ (missing.status, 404);

    // The query string is dropped from the recorded path.
    EXPECT_EQ (server.GetRequests(), (std::vector<std::string> { "/a.txt", "/b.txt" }));
}

TEST (LocalHttpServer, StopReleasesAHangingRequest)
{
    LocalHttpServer server;
    ASSERT_TRUE (server.Start());
    LocalHttpServer::Route hang;
    hang.hang = true;
    server.SetRoute ("/hang", hang);

    std::thread client ([&server] { Fetch (server.GetBaseUrl() + "/hang", 20000); });
    // Polls until the request is recorded, so Stop is known to meet an Answer already holding the
    // connection open.
    while (server.GetRequests().empty())
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    server.Stop();
    client.join();
}
