/*
 * Serves the page's files from a zip archive linked into the binary. servePageFile maps a request
 * path to an entry name, readPageFile opens the archive from memory on each call and copies that
 * entry out, and mimeTypeForExtension picks the content type from the name's last dot.
 * parseWebVessaImagePath separately splits an image request path into its three ids.
 */
#include "editor/PageResources.h"

#include <unordered_map>

namespace VessasPage
{
// The page archive, compiled in by the build (web/CMakeLists.txt).
extern const unsigned char page_zip[];
extern const int page_zipSize;
} // namespace VessasPage

namespace PageResources
{
Archive Archive::Embedded()
{
    return { VessasPage::page_zip, static_cast<std::size_t> (VessasPage::page_zipSize) };
}

juce::String mimeTypeForExtension (const juce::String& extension)
{
    // Built once, thread-safely, on first use, and only read afterwards.
    static const std::unordered_map<std::string, const char*> table {
        { ".htm", "text/html" },
        { ".html", "text/html" },
        { ".txt", "text/plain" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".svg", "image/svg+xml" },
        { ".ico", "image/vnd.microsoft.icon" },
        { ".json", "application/json" },
        { ".png", "image/png" },
        { ".css", "text/css" },
        { ".map", "application/json" },
        { ".js", "text/javascript" },
        { ".woff2", "font/woff2" },
    };

    const auto found = table.find (extension.toLowerCase().toStdString());
    return found != table.end() ? juce::String (found->second) : juce::String();
}

std::vector<std::byte> readPageFile (const Archive& archive, const juce::String& name)
{
    if (archive.data == nullptr || archive.size == 0)
        return {};

    juce::MemoryInputStream input (archive.data, archive.size, false);
    juce::ZipFile zip (input);
    // The lookup is case-sensitive, so "/Index.html" does not find "dist/index.html".
    const int index = zip.getIndexOfFileName ("dist/" + name, false);

    if (index < 0)
        return {};

    const auto* entry = zip.getEntry (index);
    const std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (index));

    // A zero-length entry counts as missing, so servePageFile answers not found for it.
    if (entry == nullptr || stream == nullptr || entry->uncompressedSize <= 0)
        return {};

    std::vector<std::byte> bytes (static_cast<std::size_t> (entry->uncompressedSize));
    std::size_t filled = 0;

    while (filled < bytes.size())
    {
        // Chunks are capped below the int range that the stream's read takes, so entries over 2
        // GiB are read in several passes.
        const auto wanted = static_cast<int> (std::min<std::size_t> (bytes.size() - filled, 0x70000000));
        const auto got = stream->read (bytes.data() + filled, wanted);

        // An error or an early end of stream stops the loop, and the resize below drops the
        // unfilled tail.
        if (got <= 0)
            break;

        filled += static_cast<std::size_t> (got);
    }

    // A damaged entry that ends early is served as far as it goes, as a reader would see it.
    bytes.resize (filled);
    return bytes;
}

std::optional<WebBridge::Resource> servePageFile (const Archive& archive, const juce::String& url)
{
    // For example, "/css/app.css" becomes "css/app.css", which is read as "dist/css/app.css".
    const auto name =
        url == "/" ? juce::String ("index.html") : url.fromFirstOccurrenceOf ("/", false, false);
    auto bytes = readPageFile (archive, name);

    if (bytes.empty())
        return std::nullopt;

    const auto dot = name.lastIndexOfChar ('.');
    // With no dot past the first character, the whole name is looked up instead. "LICENSE" thus
    // finds no type and is served with an empty MIME type.
    const auto extension = dot > 0 ? name.substring (dot) : name;
    return WebBridge::Resource { std::move (bytes), mimeTypeForExtension (extension) };
}

std::optional<WebVessaImageIds> parseWebVessaImagePath (const juce::String& url)
{
    // Split as a line reader splits at a delimiter: a leading "/" gives an empty first token, a
    // trailing one no extra token.
    juce::StringArray tokens;
    int start = 0;

    while (start < url.length())
    {
        const int slash = url.indexOfChar (start, '/');
        const int end = slash < 0 ? url.length() : slash;
        tokens.add (url.substring (start, end));
        start = end + 1;
    }

    // For example, "/web_vessa_image/v1/i2/" gives the tokens "", "web_vessa_image", "v1" and
    // "i2", four in all, so it takes the older shape with an empty originKey.
    if (tokens.size() < 4 || tokens.size() > 5 || tokens[1] != "web_vessa_image")
        return std::nullopt;

    if (tokens.size() == 4)
        return WebVessaImageIds { {}, tokens[2], tokens[3] };

    return WebVessaImageIds { tokens[2], tokens[3], tokens[4] };
}
} // namespace PageResources
