// One message from the page, as the editor's bridge receives it, through every relay: any bytes,
// never a crash, nothing written outside a throw-away folder (HOME included, where a name read as
// "~" would land), and no process started: the file choosers are scripted, and recorders stand in
// for the desktop's opener and file manager.
//
// "@USER@" in an input stands for the user folder registered in the preferences, so that committed
// seeds can name real files: its path changes with every process.
#include "FuzzTarget.h"
#include "ScratchFolder.h"

#include "editor/AudioPluginAudioProcessorEditor.h"
#include "plugin/AudioPluginAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace
{
/** Answers each chooser at once, in turn: the user folder (or the audio file in it), another
    folder, or a cancel. */
class ScriptedChooser final : public FileChooserLauncher
{
public:
    explicit ScriptedChooser (juce::File userFolderToUse)
        : userFolder (std::move (userFolderToUse))
    {
    }

    void Launch (const juce::String&, const juce::String&, int flags,
                 std::function<void (const juce::File&)> done) override
    {
        static int turn = 0;
        const auto folders = (flags & juce::FileBrowserComponent::canSelectDirectories) != 0;

        switch (turn++ % 3)
        {
            case 0:
                done (folders ? userFolder : userFolder.getChildFile ("sound.wav"));
                break;
            case 1:
                done (userFolder.getParentDirectory());
                break;
            default:
                done (juce::File());
                break;
        }
    }

private:
    const juce::File userFolder;
};

bool WriteSound (const juce::File& file)
{
    juce::AudioBuffer<float> impulse (1, 64);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (impulse, 0, impulse.getNumSamples());
}

/** One editor for the whole run, on a config folder and a user folder inside the scratch folder. */
struct Instance
{
    Instance()
    {
        // The desktop's caches (fontconfig's, when the editor first lays out text) go elsewhere:
        // the home folder stays empty unless a message reaches it.
        if (!home.createDirectory() || setenv ("HOME", home.getFullPathName().toRawUTF8(), 1) != 0
            || setenv ("XDG_CACHE_HOME",
                       scratch.Folder().getChildFile ("cache").getFullPathName().toRawUTF8(), 1)
                   != 0
            || !userFolder.createDirectory() || !WriteSound (userFolder.getChildFile ("sound.wav")))
            __builtin_trap();

        PluginSettings settings;
        // The discard port on this machine: every download is refused at once.
        settings.contentServers = ContentServers::AtOrigin ("http://127.0.0.1:9");
        settings.makeFileChooser = [this]
        {
            return std::make_unique<ScriptedChooser> (userFolder);
        };
        settings.revealFolder = [this] (const juce::File&)
        {
            ++revealed;
        };
        settings.openInBrowser = [this] (const juce::String&)
        {
            ++opened;
            return true;
        };

        processor = std::make_unique<AudioPluginAudioProcessor> (config, std::move (settings));
        processor->prepareToPlay (48000.0, 512);
        editor = std::make_unique<AudioPluginAudioProcessorEditor> (*processor, processor->GetCore());
    }

    ~Instance()
    {
        editor.reset();
        processor->releaseResources();
        processor.reset();
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    /** The same start for every input: the user folder alone in the preferences, holding only its
        audio file, so that a finding replays on its own. */
    void Reset() const
    {
        // A capture an earlier input started would change what this one finds.
        processor->GetCore().captureController.Cancel();

        for (const auto& child : userFolder.findChildFiles (juce::File::findFilesAndDirectories, false))
            if (child.getFileName() != "sound.wav")
                child.deleteRecursively();

        const auto preferences = "{\"userPaths\":[\"" + userFolder.getFullPathName() + "\"]}";

        // An input may have removed the config folder with everything in it.
        if (!config.createDirectory()
            || !config.getChildFile ("preferences.json").replaceWithText (preferences))
            __builtin_trap();
    }

    /** Runs the loads an input started and delivers what they posted. */
    void Settle() const
    {
        auto& messageManager = *juce::MessageManager::getInstance();

        while (!processor->GetCore().loadController.IsIdle())
            messageManager.runDispatchLoopUntil (1);

        // Messages are delivered in order: once this one runs, everything posted before it has.
        auto delivered = false;
        juce::MessageManager::callAsync ([&delivered] { delivered = true; });

        while (!delivered)
            messageManager.runDispatchLoopUntil (0);
    }

    juce::ScopedJuceInitialiser_GUI framework;
    ScratchFolder scratch;
    const juce::File home = scratch.Folder().getChildFile ("home");
    const juce::File config = scratch.Folder().getChildFile ("config");
    const juce::File userFolder = scratch.Folder().getChildFile ("user");
    int opened = 0;
    int revealed = 0;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Instance instance;
    instance.Reset();

    // Byte for byte, invalid UTF-8 included: only the placeholder changes.
    std::string message (reinterpret_cast<const char*> (data), size);
    const std::string placeholder = "@USER@";
    const auto user = instance.userFolder.getFullPathName().toStdString();

    for (auto at = message.find (placeholder); at != std::string::npos;
         at = message.find (placeholder, at + user.size()))
        message.replace (at, placeholder.size(), user);

    instance.editor->GetBridge().ReceiveFromDetachedPage (message);
    instance.Settle();

    // Nothing may reach the home folder, where "~" points.
    if (const auto written = instance.home.findChildFiles (juce::File::findFilesAndDirectories, false);
        !written.isEmpty())
    {
        std::fprintf (stderr, "The message wrote into the home folder: %s\n",
                      written.getFirst().getFullPathName().toRawUTF8());
        __builtin_trap();
    }

    return 0;
}
