/*
 * Gives file choosers their answers from a queue filled from the command line. ChooserScript
 * converts each answer to a file or to a cancel and hands them out in order. ScriptedFileChooser
 * takes the next answer at launch and delivers it asynchronously. A counter shared only through a
 * weak pointer drops an answer when a newer launch has happened or the chooser is gone.
 */
#include "ScriptedFileChooser.h"

ChooserScript::ChooserScript (const std::vector<std::string>& answersToGive)
{
    // "cancel" becomes an empty File, and any other answer is resolved against the working
    // directory.
    for (const auto& answer : answersToGive)
        answers.push_back (answer == "cancel" ? juce::File()
                                              : juce::File::getCurrentWorkingDirectory().getChildFile (
                                                  juce::String::fromUTF8 (answer.c_str())));
}

juce::File ChooserScript::Next()
{
    if (answers.empty())
        return {};

    auto next = answers.front();
    answers.pop_front();
    return next;
}

ScriptedFileChooser::ScriptedFileChooser (std::shared_ptr<ChooserScript> scriptToUse)
    : script (std::move (scriptToUse))
{
}

void ScriptedFileChooser::Launch (const juce::String&, const juce::String&, int,
                                  std::function<void (const juce::File&)> done)
{
    // The increment makes every answer still queued from an earlier launch stale.
    const int number = ++*open;
    juce::MessageManager::callAsync (
        [weakOpen = std::weak_ptr<int> (open), number,
         answer = script != nullptr ? script->Next() : juce::File(), done = std::move (done)]
        {
            // Locking fails once the chooser, which owns the counter, has been destroyed.
            const auto stillOpen = weakOpen.lock();

            if (stillOpen != nullptr && *stillOpen == number)
                done (answer);
        });
}
