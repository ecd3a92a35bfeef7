#pragma once
// The check a tag writer passes before its rewritten copy may replace a user's audio file: the
// copy differs from the original only where the container keeps its tags. The containers are
// parsed here on their own, so that a fault of the library that wrote the tags cannot hide itself.
//
// What may differ, and what must stay, per container:
//   Mp3   May differ: an ID3v2 tag at byte 0 (with its footer) and a 128-byte ID3v1 block at the
//         end; either file may have or lack either. Must stay: every other byte (audio frames,
//         APE tags, anything else).
//   Flac  May differ: an ID3v2 tag before "fLaC", the VORBIS_COMMENT and PADDING blocks. Must
//         stay: every other metadata block (STREAMINFO, seek table, pictures...) in the same order
//         with the same bytes, and the audio frames after the last block, to the end of the file.
//   Ogg   May differ: the comment header packet, how the header packets are cut into pages, the
//         sequence numbers of the pages after them (shifted by one constant) and all CRCs. Must
//         stay: the other header packets (Vorbis identification and setup; OpusHead), and every
//         page after the headers in header type, granule position, serial, segment table and body,
//         as many pages as before. Only files holding one logical stream (one serial) are checked.
//   Mp4   May differ: where atoms lie, and the items ©nam ©ART ©alb ©day ©cmt of
//         moov/udta/meta/ilst. Must stay: the contents of the top-level mdat atoms in order; every
//         trak atom byte for byte, except its chunk offsets (stco/co64), which must point at the
//         same place of the same mdat; every other ilst item with the same bytes (in any order).
//         Fragmented files (moof atoms) are refused.
//
// Files are read a chunk at a time, never whole: they may be gigabytes long.
#include <optional>
#include <string>

#include "media/audio_container.h"

namespace folimo::audio {

// Why `rewritten` differs from `original` outside the places the tags of `container` are kept,
// as an English phrase ("the audio data differs at byte 5120 of the original file"), or nothing
// when the audio and every other part are the same. Both are open file descriptors, read with
// pread: their file positions stay untouched. Raises folimo::Error (core/error.h) with a plain
// detail naming the original or the rewritten file when its layout cannot be read (truncated
// headers, sizes past the end, a codec or layout this check does not follow) or reading fails.
std::optional<std::string> DifferenceOutsideTags(int original, int rewritten, AudioContainer container);

// Raises the same Error when the layout of `file` cannot be followed as above. A writer asks it
// of the original before it lets a tag library loose on a copy: a damaged table (a count of
// chunk offsets far beyond its atom) can make such a library write gigabytes.
void CheckLayout(int file, AudioContainer container);

}  // namespace folimo::audio
