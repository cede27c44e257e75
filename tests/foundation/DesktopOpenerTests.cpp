#include "foundation/DesktopOpener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

TEST (DesktopOpener, HandsTheTargetOverAsOneArgumentThatNoShellReads)
{
    const juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto answer = folder.getChildFile ("arguments");
    const auto program = folder.getChildFile ("opener");

    // Stands in for xdg-open: writes each argument it got on a line of its own, and which
    // descriptors it inherited.
    const auto out = answer.getFullPathName();
    const auto script = "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + out + ".part'\nls /proc/$$/fd >> '"
                        + out + ".part'\nmv '" + out + ".part' '" + out + "'\n";
    ASSERT_TRUE (program.replaceWithText (script, false, false, "\n"));
    chmod (program.getFullPathName().toRawUTF8(), S_IRWXU);

    // Descriptors of ours that the program must not keep (a listening port among them, in a host).
    int pipes[4][2] {};

    for (auto& pair : pipes)
        ASSERT_EQ (pipe (pair), 0);

    const auto target =
        folder.getChildFile ("My \"vessas\" $(touch pwned) `touch pwned`; touch pwned").getFullPathName();
    ASSERT_TRUE (DesktopOpener::OpenWith (program, target));

    for (auto& pair : pipes)
    {
        close (pair[0]);
        close (pair[1]);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while (!answer.existsAsFile() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    juce::StringArray lines;
    lines.addLines (answer.loadFileAsString().trimEnd());
    ASSERT_GE (lines.size(), 2);
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], target);
    EXPECT_FALSE (folder.getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());

    // Standard input, output and error, and what the shell itself opened to run the script.
    lines.removeRange (0, 2);
    EXPECT_LE (lines.size(), 5) << lines.joinIntoString (" ");

    EXPECT_FALSE (DesktopOpener::OpenWith (folder.getChildFile ("missing"), target));
}
