#include "foundation/DesktopOpener.h"

#include "ir/IrTestSupport.h"
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST (DesktopOpener, HandsTheAddressToTheDesktopsOpenerUntouchedByAnyShell)
{
    // A stand-in for the desktop's opener, first on the PATH, that writes down what it was given.
    const LibraryTestSupport::TemporaryFolder folder;
    const auto record = folder.Get().getChildFile ("opened.txt");
    const auto opener = folder.Get().getChildFile ("xdg-open");
    const auto escaped = folder.Get().getChildFile ("escaped");
    ASSERT_TRUE (opener.replaceWithText (
        "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record.getFullPathName() + "'.part && mv '"
            + record.getFullPathName() + "'.part '" + record.getFullPathName() + "'\n",
        false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    const juce::String path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ASSERT_EQ (setenv ("PATH", (folder.Get().getFullPathName() + ":" + path).toRawUTF8(), 1), 0);

    const juce::String address = "https://example.com/$(touch${IFS}" + escaped.getFullPathName()
                                 + ")\"`touch " + escaped.getFullPathName() + "`'";
    const bool started = DesktopOpener::Open (address);
    ASSERT_EQ (setenv ("PATH", path.toRawUTF8(), 1), 0);
    ASSERT_TRUE (started);

    ASSERT_TRUE (IrTestSupport::PumpUntil ([&] { return record.existsAsFile(); }, 10000));
    EXPECT_EQ (record.loadFileAsString(), "1|" + address);
    EXPECT_FALSE (escaped.exists()) << "a shell ran part of the address";
}
