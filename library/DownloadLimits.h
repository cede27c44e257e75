#pragma once

#include <juce_core/juce_core.h>

/** How much the web-vessa cache may take from a content server, and how long it waits for it.

    A content server is outside input: without these bounds a hostile or broken one fills the disk
    with an endless body, starts a thread and a connection per image it lists, or holds a load open
    for ever. The defaults suit real IRs and pictures; tests set them small. */
struct DownloadLimits
{
    static constexpr juce::int64 megabyte = juce::int64 { 1 } << 20;

    /** One IR file: far above any real one. */
    juce::int64 maximumIrFileBytes = 256 * megabyte;
    /** Everything one load downloads together: its images and its IR's files. */
    juce::int64 maximumLoadBytes = 512 * megabyte;
    juce::int64 maximumImageBytes = 5 * megabyte;
    /** A vessa that lists more images than this is refused before anything is requested. */
    int maximumImagesPerVessa = 64;

    /** Downloads that run at once, through one pool of this many threads per cache. */
    int maximumConcurrentDownloads = 4;
    /** Redirects followed per file; each must stay on the origin it came from. */
    int maximumRedirects = 5;

    /** A download (or its connection) that receives nothing for this long ends: in the transport's
        terms, less than 100 bytes a second, averaged over its last five seconds, for this long (so a
        stall right after a burst ends up to five seconds later). A slow download that keeps
        receiving is never cut, however long it takes. Counted in whole seconds, at least one. */
    int stallTimeoutMilliseconds = 30000;
    /** How often a waiting load looks at its downloads and at its cancellation. */
    int pollIntervalMilliseconds = 200;
};
