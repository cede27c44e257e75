#pragma once

#include "library/FileChooserLauncher.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

/** The answers of a run's file choosers, given on the command line (--choose), so that a test in
    another process can pick a file, cancel, or pick a file that is missing.

    One script serves every chooser of the run (the preferences' folder chooser and the user-vessa
    form's file chooser) in the order they are opened. Once it is used up, and in a run with no
    script and no display, every chooser answers cancel. Message thread only. */
class ChooserScript
{
public:
    /** Each answer is a path or "cancel". */
    explicit ChooserScript (const std::vector<std::string>& answers);

    /** The next answer: the file (which need not exist), or juce::File() for a cancel. */
    juce::File Next();

private:
    std::deque<juce::File> answers;
};

/** A chooser that answers from a script instead of asking: like the real one it answers later, on
    the message thread, and opening another before it answered closes the first unanswered. */
class ScriptedFileChooser final : public FileChooserLauncher
{
public:
    explicit ScriptedFileChooser (std::shared_ptr<ChooserScript> script);

    void Launch (const juce::String& title, const juce::String& patterns, int flags,
                 std::function<void (const juce::File&)> done) override;

private:
    std::shared_ptr<ChooserScript> script;
    /** The number of the chooser open now; shared with the answers on their way, so that an answer
        to a replaced chooser, or to a destroyed one, is dropped. */
    std::shared_ptr<int> open = std::make_shared<int> (0);
};
