// What a hostile content server can take from the web-vessa cache, with the default limits but
// 32 MB per IR file (so the run stays short on a slow disk):
//
// - an endless body for an IR file (no length announced): the most bytes ever staged on disk, how
//   long until the download is refused, and what is left of the staging folder afterwards;
// - a vessa listing the most images allowed (64), each answered slowly: the most connections open
//   at the server at once and the most download threads in this process;
// - a vessa listing 1,500 images: the same figures (a record past the limit is refused unrequested).
//
// Every load is given up after 5 s, so an unbounded client shows how far it got by then.

#include "library/WebVessaCache.h"
#include "support/LocalHttpServer.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

juce::int64 BytesBelow (const juce::File& folder)
{
    juce::int64 total = 0;

    for (const auto& file :
         folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        total += file.getSize();

    return total;
}

/** Threads of this process other than those named like the process (the main thread, the test
    server's connection threads): the framework's named threads, among them the downloads. */
int NamedThreads()
{
    std::string processName;
    std::ifstream ("/proc/self/comm") >> processName;
    int count = 0;

    for (const auto& task :
         juce::File ("/proc/self/task")
             .findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        std::string name;
        std::ifstream (task.getChildFile ("comm").getFullPathName().toStdString()) >> name;
        count += name != processName ? 1 : 0;
    }

    return count;
}

struct Figures
{
    bool cached = false;
    double seconds = 0.0;
    juce::int64 peakStagedBytes = 0, bytesLeftInStaging = 0;
    int peakThreads = 0, peakConnections = 0;
};

Figures Measure (LocalHttpServer& server, const VessaMetadata& vessa, const IrMetadata& ir)
{
    // The previous scenario's connections wind down first, so they are not counted here.
    std::this_thread::sleep_for (std::chrono::seconds (1));
    const juce::TemporaryFile root;
    DownloadLimits limits;
    limits.maximumIrFileBytes = 32 * DownloadLimits::megabyte;
    const WebVessaCache cache (root.getFile(), server.GetBaseUrl() + "/img", server.GetBaseUrl() + "/ir",
                               limits);
    const auto threadsBefore = NamedThreads();
    server.ResetPeakConnections();

    // From the catalogue in force, so the cache may fetch it.
    auto withOrigin = vessa;
    withOrigin.origin = server.GetBaseUrl().toStdString();
    Figures figures;
    std::atomic<bool> done { false };
    const auto started = Clock::now();
    std::thread load (
        [&]
        {
            figures.cached =
                cache
                    .CacheWebVessa ({ withOrigin, ir, TargetFormat::stereo },
                                    [&] { return Clock::now() - started > std::chrono::seconds (5); })
                    .has_value();
            done = true;
        });

    while (!done)
    {
        figures.peakStagedBytes = std::max (figures.peakStagedBytes, BytesBelow (root.getFile()));
        figures.peakThreads = std::max (figures.peakThreads, NamedThreads() - threadsBefore);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    load.join();
    figures.seconds = std::chrono::duration<double> (Clock::now() - started).count();
    figures.peakConnections = server.GetPeakConnections();
    figures.bytesLeftInStaging = BytesBelow (root.getFile());
    root.getFile().deleteRecursively();
    return figures;
}

void Print (const char* name, const Figures& figures)
{
    std::printf (
        "%-34s %-8s %8.2f s  peak staged %9.1f MB  left %6.1f MB  peak threads %5d  peak connections %5d\n",
        name, figures.cached ? "cached" : "refused", figures.seconds,
        static_cast<double> (figures.peakStagedBytes) / 1048576.0,
        static_cast<double> (figures.bytesLeftInStaging) / 1048576.0, figures.peakThreads,
        figures.peakConnections);
}

VessaMetadata Vessa (int images)
{
    VessaMetadata vessa;
    vessa.vessaType = VessaType::web;
    vessa.title = "Hostile";
    vessa.vessaId = "hostile";

    for (int i = 0; i < images; ++i)
        vessa.images.push_back ({ "image-" + std::to_string (i), "" });

    return vessa;
}

IrMetadata Ir()
{
    IrMetadata ir;
    ir.irId = "ir";
    ir.title = "IR";
    ir.channelFormat = ChannelFormat::stereo;
    ir.relativePath = "impulse-responses/ir";
    ir.positionMap = PositionMap { std::string ("centre.wav"), std::nullopt, std::nullopt };
    return ir;
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    LocalHttpServer server;

    if (!server.Start())
        return 1;

    LocalHttpServer::Route endless;
    endless.body = std::string (1 << 16, 'x');
    endless.endless = true;
    server.SetRoute ("/ir/hostile/ir/centre.wav", endless);
    Print ("endless IR body", Measure (server, Vessa (0), Ir()));

    // The images answer slowly; the IR never does, so every image is fetched while the load runs.
    LocalHttpServer::Route slowImage;
    slowImage.body =
        std::string ("\xFF\xD8\xFF\xE0", 4) + std::string (64, 'x') + std::string ("\xFF\xD9", 2);
    slowImage.chunkBytes = 24;
    slowImage.chunkDelayMilliseconds = 100;

    for (int i = 0; i < 1500; ++i)
        server.SetRoute ("/img/hostile/image-" + std::to_string (i) + ".jpeg", slowImage);

    LocalHttpServer::Route hang;
    hang.hang = true;
    server.SetRoute ("/ir/hostile/ir/centre.wav", hang);
    Print ("64 slow images, IR never answers", Measure (server, Vessa (64), Ir()));
    Print ("1,500 slow images", Measure (server, Vessa (1500), Ir()));
    return 0;
}
