#include "library/FileChooserLauncher.h"

void SystemFileChooserLauncher::Launch (const juce::String& title, const juce::String& patterns, int flags,
                                        std::function<void (const juce::File&)> done)
{
    // Replacing the chooser closes the previous one; its callback never runs.
    chooser = std::make_unique<juce::FileChooser> (title, juce::File(), patterns);
    chooser->launchAsync (flags, [done = std::move (done)] (const juce::FileChooser& closed)
                          { done (closed.getResult()); });
}
