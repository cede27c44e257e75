#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** Opens the framework's asynchronous file chooser for the library controllers, and lets tests
    answer in the user's place.

    At most one chooser is open per launcher: launching another closes the previous one, whose
    callback is then never called. Message thread only. */
class FileChooserLauncher
{
public:
    virtual ~FileChooserLauncher() = default;

    /** `done` runs later on the message thread with the chosen file, or with juce::File() when the
        user cancelled. `flags` are juce::FileBrowserComponent flags. */
    virtual void Launch (const juce::String& title, const juce::String& patterns, int flags,
                         std::function<void (const juce::File&)> done) = 0;
};

/** The real chooser: a juce::FileChooser with no initial location. */
class SystemFileChooserLauncher final : public FileChooserLauncher
{
public:
    void Launch (const juce::String& title, const juce::String& patterns, int flags,
                 std::function<void (const juce::File&)> done) override;

private:
    std::unique_ptr<juce::FileChooser> chooser;
};
