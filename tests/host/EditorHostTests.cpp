// Opens and closes the editor of the built Vessas.vst3 and Vessas.lv2 the way a DAW does, in a real
// window under an X server (scripts/test starts Xvfb), and checks that closing it leaves nothing
// behind: no browser process and no open port.

#include "host/HostProcesses.h"
#include "host/XErrors.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace
{
// Before anything opens the display.
const bool xPrepared = XErrors::Prepare();

std::set<std::string> OwnSocketInodes()
{
    std::set<std::string> inodes;

    if (auto* fds = opendir ("/proc/self/fd"))
    {
        while (auto* entry = readdir (fds))
        {
            char target[256] = {};
            const auto path = std::string ("/proc/self/fd/") + entry->d_name;
            const auto length = readlink (path.c_str(), target, sizeof (target) - 1);
            const std::string link (target, length > 0 ? static_cast<std::size_t> (length) : 0);

            if (link.rfind ("socket:[", 0) == 0)
                inodes.insert (link.substr (8, link.size() - 9));
        }

        closedir (fds);
    }

    return inodes;
}

struct TcpSocket
{
    int localPort;
    int remotePort;
    int state; // 0x0A listening, 0x01 established
    std::string inode;
};

std::vector<TcpSocket> TcpSockets()
{
    std::vector<TcpSocket> sockets;
    std::ifstream table ("/proc/net/tcp");
    std::string line;
    std::getline (table, line);

    while (std::getline (table, line))
    {
        std::istringstream fields (line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout
            >> inode;
        const auto port = [] (const std::string& address)
        {
            return std::stoi (address.substr (address.find (':') + 1), nullptr, 16);
        };
        sockets.push_back ({ port (local), port (remote), std::stoi (state, nullptr, 16), inode });
    }

    return sockets;
}

std::set<int> OwnListeningPorts()
{
    const auto inodes = OwnSocketInodes();
    std::set<int> ports;

    for (const auto& socket : TcpSockets())
        if (socket.state == 0x0A && inodes.count (socket.inode) != 0)
            ports.insert (socket.localPort);

    return ports;
}

bool AnyoneListensOn (int port)
{
    for (const auto& socket : TcpSockets())
        if (socket.state == 0x0A && socket.localPort == port)
            return true;

    return false;
}

int ConnectionsTo (int port)
{
    int count = 0;

    for (const auto& socket : TcpSockets())
        if (socket.state == 0x01 && socket.remotePort == port)
            ++count;

    return count;
}

template <typename Condition>
bool PumpUntil (Condition condition, int milliseconds)
{
    for (auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
         juce::Time::getMillisecondCounter() < end;)
    {
        if (condition())
            return true;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    return condition();
}

std::unique_ptr<juce::AudioPluginInstance> Instantiate (juce::AudioPluginFormat& format,
                                                        const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);

    if (found.size() != 1)
        return nullptr;

    juce::String error;
    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}

/** Opens the hosted instance's editor in a window three times and closes it again, checking that
    its page is served and the web view program from the bundle connects, that nothing of either
    outlives it, that no browser engine or toolkit was loaded into this, the host's, process, and
    that none of it caused an X error (on which a GTK 2 host exits). */
void OpenAndCloseTheEditorThreeTimes (juce::AudioPluginInstance& hosted)
{
    auto* instance = &hosted;
    instance->prepareToPlay (48000.0, 512);
    const auto portsBefore = OwnListeningPorts();
    const auto processesBefore = HostProcesses::Descendants();
    XErrors::Take();

    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);

        std::set<int> newPorts;
        ASSERT_TRUE (PumpUntil (
            [&]
            {
                newPorts.clear();
                for (const int port : OwnListeningPorts())
                    if (portsBefore.count (port) == 0)
                        newPorts.insert (port);
                return newPorts.size() == 1;
            },
            10000))
            << "the editor's page server did not start";
        const int port = *newPorts.begin();

        // The embedded browser fetched the page and connected to its bridge.
        EXPECT_TRUE (PumpUntil ([&] { return ConnectionsTo (port) > 0; }, 20000))
            << "the embedded browser never connected";
        std::set<int> browserProcesses;

        for (const int pid : HostProcesses::Descendants())
            if (processesBefore.count (pid) == 0)
                browserProcesses.insert (pid);

        EXPECT_FALSE (browserProcesses.empty()) << "no browser process was started";
        EXPECT_TRUE (std::any_of (browserProcesses.begin(), browserProcesses.end(),
                                  [] (int pid) { return HostProcesses::NameOf (pid) == "vessas-webview"; }))
            << "the bundle's vessas-webview did not run";

        editor.reset();

        EXPECT_TRUE (PumpUntil (
            [&]
            {
                for (const int pid : browserProcesses)
                    if (HostProcesses::IsAlive (pid))
                        return false;
                return true;
            },
            10000))
            << "a browser process outlived the editor";
        EXPECT_TRUE (PumpUntil ([&] { return !AnyoneListensOn (port); }, 5000))
            << "port " << port << " stayed open";
        EXPECT_TRUE (HostProcesses::Zombies ("vessas-webview").empty()) << "the web view was not reaped";
        EXPECT_EQ (XErrors::Take(), std::vector<std::string> {}) << "X errors while the editor was open";
    }

    // A GTK 2 or Qt host cannot hold GTK 3, and no host should carry a browser engine's threads.
    for (const auto& library : HostProcesses::MappedLibraries())
        for (const auto* foreign : { "libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk" })
            EXPECT_EQ (library.rfind (foreign, 0), std::string::npos)
                << library << " was loaded into the host";

    EXPECT_EQ (OwnListeningPorts(), portsBefore);
    instance->releaseResources();
}
} // namespace

TEST (Vst3HostEditor, OpensAndClosesThreeTimesLeavingNoProcessPortOrToolkitBehind)
{
    if (!xPrepared)
        GTEST_SKIP() << "needs an X display; scripts/test runs this under Xvfb";

    juce::VST3PluginFormat format;
    const auto instance = Instantiate (format, VESSAS_VST3_BUNDLE);
    ASSERT_NE (instance, nullptr);
    OpenAndCloseTheEditorThreeTimes (*instance);
}

TEST (Lv2HostEditor, OpensAndClosesThreeTimesLeavingNoProcessPortOrToolkitBehind)
{
    if (!xPrepared)
        GTEST_SKIP() << "needs an X display; scripts/test runs this under Xvfb";

    // As in the other LV2 tests: the built bundle only, and a home of the tests' own.
    const juce::File home (VESSAS_LV2_TEST_HOME);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::LV2PluginFormat format;
    format.searchPathsForPlugins (
        juce::FileSearchPath (juce::File (VESSAS_LV2_BUNDLE).getParentDirectory().getFullPathName()), false,
        false);

    const auto instance = Instantiate (format, VESSAS_LV2_URI);
    ASSERT_NE (instance, nullptr);
    OpenAndCloseTheEditorThreeTimes (*instance);
}
