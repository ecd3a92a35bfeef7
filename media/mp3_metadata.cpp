#include "media/mp3_metadata.h"

#include "core/error.h"
#include "media/id3v1.h"

namespace folimo {

void ExtractMP3Metadata(Info& info, const std::filesystem::path& path) {
    INFO_INIT(info);
    info.DocType = D_MP3;
    TMP3Info mp3;
    mp3.setFilename(path);
    if (!mp3.OpenFailure().empty()) throw Error("Cannot read " + path.string() + ": " + mp3.OpenFailure());
    info.Keywords = mp3.Comment();
    info.Album = mp3.Album();
    info.Artist = mp3.Artist();
    info.Year = mp3.Year();
    info.Title = mp3.Title();
}

bool UpdateMP3Metadata(const std::filesystem::path& path, const Info& info, std::string* reason) {
    try {
        TMP3Info mp3;
        mp3.setFilename(path);
        // The record was read from this file: an empty field is one the user cleared.
        mp3.setComment(info.Keywords);
        mp3.setTitle(info.Title);
        mp3.setYear(info.Year);
        mp3.setArtist(info.Artist);
        mp3.setAlbum(info.Album);
        mp3.Save();
        if (!mp3.Saved()) {
            if (reason) *reason = mp3.Error().empty() ? "Cannot write ID3 tag information." : mp3.Error();
            return false;
        }
        return true;
    } catch (const Error& e) {
        if (reason) *reason = e.what();
        return false;
    }
}

}  // namespace folimo
