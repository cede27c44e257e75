#pragma once

#include "library/FileChooserLauncher.h"
#include "library/PreferencesController.h"
#include "library/VessaMetadata.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/** The user's own library: every metadata file (*.json) below one of the user paths is a vessa.
    ImportVessa creates a new one from the page's form by copying the chosen audio files into this
    layout (T and I are the vessa's and an IR's titles made legal file names):

        user path / T / T.json                                  (T's extension replaced by .json)
        user path / T / impulse_responses / I / centre.wav      (left.aiff, right.aiff, ...)

    A vessa is only ever written below one of the stored user paths, and a title that would not
    name a folder of its own there (empty, "." or "..") makes the request incomplete.

    Message thread only. Listing never fails: unreadable metadata files are skipped. */
class UserVessasController
{
public:
    explicit UserVessasController (
        PreferencesController& preferences,
        std::unique_ptr<FileChooserLauncher> chooser = std::make_unique<SystemFileChooserLauncher>());

    /** Every user vessa, with pathAttribute set to the folder of its metadata file. */
    std::vector<VessaMetadata> GetUserVessas() const;

    /** Creates the vessa under `path`. False, with nothing written, when `path` is not one of the
        user paths, or the vessa or an IR lacks a usable title. Failures to create folders or copy
        files are not reported. */
    bool ImportVessa (const std::filesystem::path& path, VessaMetadata metadata);

    /** Lets the user pick an audio file. `done` runs later on the message thread with its full path,
        and only when an existing file was chosen: a cancelled chooser calls nothing. */
    void GetIrPath (std::function<void (std::string)> done);

private:
    PreferencesController& preferences;
    std::unique_ptr<FileChooserLauncher> fileChooser;
};
