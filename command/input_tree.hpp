#pragma once
// A folder given as an input of a batch: the audio files under it, at any
// depth, each written to the same place under the output folder
// (corpus/a/b.wav to OUT/a/b.wav).
//
// Which files: those whose extension names an audio format
// (audio_format_from_extension: .wav, .flac, ...; a format this build
// cannot read then fails with its own line); names that start with a dot
// (hidden files, the temporary files of a run) are left out, and so are
// folders reached through a symlink (which could lead back up the tree) and
// the output folder itself when it lies inside. In byte order of their
// paths, so that a run lists them the same way every time.

#include <string>
#include <vector>

namespace sigkit_command {

/// The paths, relative to `folder`, of the audio files under it; false with
/// *error set when a folder cannot be read. `skip` is a folder to leave
/// out (the output folder; "" for none).
bool list_audio_files(const std::string& folder, const std::string& skip, std::vector<std::string>* files,
                      std::string* error);

}  // namespace sigkit_command
