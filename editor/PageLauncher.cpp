#include "editor/PageLauncher.h"

#include "foundation/DesktopOpener.h"

#include <cstdlib>
#include <sys/stat.h>

PageLauncher::PageLauncher (Opener opener)
    : open (opener ? std::move (opener) : Opener (DesktopOpener::Open))
{
}

PageLauncher::~PageLauncher()
{
    if (folder != juce::File())
        folder.deleteRecursively();
}

bool PageLauncher::OpenInBrowser (const juce::String& pageAddress)
{
    if (!pageAddress.startsWith ("http://127.0.0.1:") || pageAddress.containsAnyOf ("\"'<>\\ \n\r"))
        return false;

    if (folder == juce::File())
    {
        // Made new and private in one step, under a name nobody can guess: a folder another user
        // created first (or a link planted under a predictable name) would let them read the
        // address.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("vessas-page-XXXXXX")
                           .getFullPathName()
                           .toStdString();

        if (mkdtemp (pattern.data()) == nullptr)
            return false;

        folder = juce::File (pattern);
    }

    const auto forwarder = folder.getChildFile ("open.html");
    const juce::String html =
        "<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
        "<title>Vessas</title><script>location.replace(\""
        + pageAddress + "\")</script><a href=\"" + pageAddress + "\">Open Vessas</a>\n";

    if (!forwarder.replaceWithText (html))
        return false;

    chmod (forwarder.getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR);
    return open (juce::URL (forwarder).toString (false));
}
