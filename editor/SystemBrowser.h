#pragma once

#include <juce_core/juce_core.h>

/** Opens an address in the user's default web browser.

    The address goes to the desktop's opener ("xdg-open", else "x-www-browser") as one argument of
    its own, never through a shell, so no character of it can run a command. (The framework's own
    launcher builds a shell command line from the address.) The opener is started detached and not
    waited for: it leaves no child behind for the host to reap. Message thread. */
namespace SystemBrowser
{
/** True when an opener could be started. */
bool Open (const juce::String& address);
} // namespace SystemBrowser
