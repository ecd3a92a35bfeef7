#pragma once
// The fields Folimo keeps in audio files, read and changed through TagLib: title, artist,
// album, year and the tag list, which lives in the comment.
//
//   field    ID3v2 (MP3)                 Vorbis comment (FLAC, Ogg)   MP4 (.m4a)
//   title    TIT2                        TITLE                        ©nam
//   artist   TPE1                        ARTIST                       ©ART
//   album    TALB                        ALBUM                        ©alb
//   year     TDRC (TYER in version 2.3)  DATE                         ©day
//   tags     COMM without description    COMMENT                      ©cmt
//
// A field holding several values reads as its first. A change replaces only that first value
// and leaves the others; an emptied field is removed. Nothing else in the tags is touched.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <taglib/tfile.h>
#include <taglib/tiostream.h>

#include "media/audio_container.h"

namespace folimo::audio {

// The fields as UTF-8 text; empty where the file has none.
struct AudioFields {
    std::string title, artist, album, year, comment;
    bool operator==(const AudioFields&) const = default;
};

// The TagLib file of the container on the stream, without its audio properties (only the tags'
// bytes are read). An Ogg file is opened as Vorbis or Opus by its first packet. Raises Error
// naming `path` for an Ogg file of another codec. The caller asks isValid().
std::unique_ptr<TagLib::File> OpenTagLibFile(TagLib::IOStream& stream, AudioContainer container,
                                             const std::filesystem::path& path);

// The fields the file's tags hold; for MP3, those of its ID3v2 tag alone.
AudioFields ReadFields(TagLib::File& file, AudioContainer container);

// Changes the fields that differ between `before` (what the file holds) and `after`; an MP3 file
// without an ID3v2 tag gets one. Only the tags in memory change: the caller saves.
void ChangeFields(TagLib::File& file, AudioContainer container, const AudioFields& before, const AudioFields& after);

// Every frame of an MP3 file's ID3v2 tag that ChangeFields leaves alone, each as its identifier
// followed by its rendered content, sorted: equal lists mean those frames survived a write.
std::vector<std::string> OtherId3v2Frames(TagLib::File& file);
// How many frames TagLib read of an MP3 file's ID3v2 tag.
std::size_t Id3v2FrameCount(TagLib::File& file);

// The name of the container in messages: "MP3", "FLAC", "Ogg", "MP4".
const char* ContainerName(AudioContainer container);

}  // namespace folimo::audio
