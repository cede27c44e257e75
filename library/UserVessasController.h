#pragma once

#include "library/FileChooserLauncher.h"
#include "library/PreferencesController.h"
#include "library/VessaMetadata.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/** What an import did: where the vessa went, or why nothing was written (a sentence for the user). */
struct ImportResult
{
    std::string error;
    juce::File vessaFolder;

    explicit operator bool () const noexcept { return error.empty(); }
};

/** The user's own library: every metadata file (*.json) below one of the user paths is a vessa.
    ImportVessa creates a new one from the page's form by copying the chosen audio files into this
    layout (T and I are the vessa's and an IR's titles made legal file names):

        user path / T / T.json                                  (T's extension replaced by .json)
        user path / T / impulse_responses / I / centre.wav      (left.aiff, right.aiff, ...)

    A vessa is only ever written below one of the stored user paths, into a folder of its own that
    did not exist before: when T is taken, the vessa goes beside it as "T (2)", "T (3)", ..., and
    two IRs of one vessa whose titles make the same name get "I (2)", ... the same way, so an
    import never replaces anything the user made. A title that would not name a folder of its own
    (empty, "." or "..") makes the request incomplete; a leading "~" becomes "_".

    Message thread only. Listing never fails: unreadable metadata files are skipped. */
class UserVessasController
{
public:
    explicit UserVessasController (
        PreferencesController& preferences,
        std::unique_ptr<FileChooserLauncher> chooser = std::make_unique<SystemFileChooserLauncher>());

    /** Every user vessa, with pathAttribute set to the folder of its metadata file. */
    std::vector<VessaMetadata> GetUserVessas() const;

    /** Creates the vessa under `path`. Fails, with nothing left behind, when `path` is not one of
        the user paths, the vessa or an IR lacks a usable title, a chosen file is not audio the IR
        reader reads, or a folder, a copy or the record cannot be written. Chosen paths that are
        empty, relative or name no file are dropped from the position map. */
    ImportResult ImportVessa (const std::filesystem::path& path, VessaMetadata metadata);

    /** Lets the user pick an audio file. `done` runs later on the message thread with its full path,
        and only when an existing file was chosen: a cancelled chooser calls nothing. */
    void GetIrPath (std::function<void (std::string)> done);

private:
    PreferencesController& preferences;
    std::unique_ptr<FileChooserLauncher> fileChooser;
};
