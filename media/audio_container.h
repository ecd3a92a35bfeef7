#pragma once
// The containers audio files come in, as far as their tags are concerned. Ogg holds Vorbis or
// Opus audio; MP4 is the container of .m4a files.
namespace folimo::audio {

enum class AudioContainer { Mp3, Flac, Ogg, Mp4 };

}  // namespace folimo::audio
