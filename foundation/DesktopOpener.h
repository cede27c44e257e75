#pragma once

#include <juce_core/juce_core.h>

/** Hands a folder or an address to the desktop (xdg-open), which shows it in the file manager or
    the web browser the user chose.

    The framework's own way goes through a shell command line with the target in double quotes,
    where a folder named with "$(...)" or a quote would run commands of its own. Here the target is
    one argument of the program and no shell sees it. The program runs detached: it keeps none of
    our descriptors (an open port would stay busy while a file manager it started runs) and is
    never left as a zombie. Any thread. */
namespace DesktopOpener
{
/** True when xdg-open (found on the PATH) could be started; what it then does is the desktop's
    affair. */
bool Open (const juce::String& target);

/** The same with another program, which receives `target` as its one argument. */
bool OpenWith (const juce::File& program, const juce::String& target);

/** Shows a folder, or the folder holding a file; nothing when neither exists. */
void RevealInFileManager (const juce::File& fileOrFolder);
} // namespace DesktopOpener
