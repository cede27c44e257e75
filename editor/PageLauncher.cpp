#include "editor/PageLauncher.h"

#include "editor/SystemBrowser.h"

#include <sys/stat.h>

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
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("vessas-page-", "", false);

        if (!folder.createDirectory())
        {
            folder = juce::File();
            return false;
        }

        chmod (folder.getFullPathName().toRawUTF8(), S_IRWXU);
    }

    const auto forwarder = folder.getChildFile ("open.html");
    const juce::String html =
        "<!doctype html><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
        "<title>Vessas</title><script>location.replace(\""
        + pageAddress + "\")</script><a href=\"" + pageAddress + "\">Open Vessas</a>\n";

    if (!forwarder.replaceWithText (html))
        return false;

    chmod (forwarder.getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR);
    return SystemBrowser::Open (juce::URL (forwarder).toString (false));
}
