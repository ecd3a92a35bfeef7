#pragma once
// FLAC, Ogg (Vorbis and Opus) and MP4 audio files in the metadata record: title, artist, album,
// year and the tag list, which lives in the comment (media/audio_tags.h says where each is kept).
//
// A write never lets TagLib touch the user's file: the file is copied into a temporary file
// beside it, TagLib rewrites the tags of the copy, and the copy replaces the original through
// the core's replace helper only after it reads back with the new values and everything outside
// the tags (the audio, pictures, other tags) is byte for byte what it was.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <taglib/tfile.h>

#include "core/file_state.h"
#include "core/info.h"
#include "media/audio_container.h"
#include "media/audio_source.h"

namespace folimo::audio {

// Fills the record from the file's tags. Raises Error naming the file: FileMissing, or
// CannotRead when it is empty, no regular file, or not a file of its container TagLib can read.
void ReadAudioMetadata(Info& info, const std::filesystem::path& path, AudioContainer container);

// Writes the record's Title, Artist, Album, Year and Keywords (as the comment) into the file.
// The record is the one read from the same file with the user's changes, so an empty field
// removes the file's value; fields the record left as read are not touched. A file changed since
// the record was read (info.snapshot.file) is left as it is. Returns whether the file was
// written; on false, `reason` (when given) says why, and the file is unchanged.
bool WriteAudioMetadata(const std::filesystem::path& path, const Info& info, AudioContainer container,
                        std::string* reason = nullptr);

// The rewrite every audio writer goes through, for writers with more to do (MP3 keeps a block at
// the end of the file TagLib does not write). In the copy of `original`: `change` edits the
// tags TagLib opened and saves them (false when TagLib could not); `finish`, when given, then
// works on the copy's descriptor; `check` gets the copy's descriptor and the copy opened again
// in TagLib, and raises Error when it does not read back as it should. Raises Error naming the
// file; the original is then unchanged.
void RewriteAudioTags(const std::filesystem::path& path, const AudioSource& original, AudioContainer container,
                      const std::optional<FileState>& readState, const std::function<bool(TagLib::File&)>& change,
                      const std::function<void(int)>& finish, const std::function<void(int, TagLib::File&)>& check);

}  // namespace folimo::audio
