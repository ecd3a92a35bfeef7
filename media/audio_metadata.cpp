/*
 * Reads the five tag fields of an audio file into the record and writes changed ones back through
 * a checked copy. Reading goes from an AudioSource through a DescriptorStream into a TagLib file,
 * whose fields are then copied out. Writing first reads what the file holds now, then does the
 * layout check, the copy, the edit, the reopening and the comparison inside the callback given to
 * ReplaceFile. A step that fails throws Error out of that callback, and WriteAudioMetadata turns
 * it into false and a reason.
 */
#include "media/audio_metadata.h"

#include "core/error.h"
#include "core/file_ops.h"
#include "media/audio_layout.h"
#include "media/audio_tags.h"
#include "media/descriptor_stream.h"

namespace folimo::audio {
namespace {
namespace fs = std::filesystem;

// How much a copy may grow while TagLib writes into it: new tags add a few kilobytes and TagLib
// adds padding of at most a megabyte; a damaged table must not make it write on without end.
constexpr std::int64_t kMostGrowth = std::int64_t{64} << 20;

[[noreturn]] void Refuse(const fs::path& path, const std::string& why) { throw Error(path.string() + ": " + why); }

// The values are matched by position, so their order has to be that of the members of AudioFields;
// Keywords lands in comment.
AudioFields FieldsOf(const Info& info) { return {info.Title, info.Artist, info.Album, info.Year, info.Keywords}; }

std::string NotValid(AudioContainer container) {
    return std::string("it is not a valid ") + ContainerName(container) + " file";
}

// The fields the file holds, read as the reader reads them.
AudioFields FieldsOfFile(const fs::path& path, const AudioSource& source, AudioContainer container) {
    if (source.size() == 0) throw Error(Problem{ProblemCode::CannotRead, path, "it is empty"});
    DescriptorStream stream(source.fd(), true);
    const std::unique_ptr<TagLib::File> file = OpenTagLibFile(stream, container, path);
    if (!file->isValid()) throw Error(Problem{ProblemCode::CannotRead, path, NotValid(container)});
    AudioFields fields = ReadFields(*file, container);
    // A failed read does not throw but is recorded in the stream, so the fields may be incomplete
    // and are dropped here.
    if (stream.failure()) throw Error(Problem{ProblemCode::CannotRead, path, *stream.failure()});
    return fields;
}

}  // namespace

void ReadAudioMetadata(Info& info, const fs::path& path, AudioContainer container) {
    ResetKeepingKind(info);
    const AudioSource source(path);
    // All five values are read before the first is assigned, so an Error cannot leave the record
    // half filled.
    AudioFields fields = FieldsOfFile(path, source, container);
    info.Title = std::move(fields.title);
    info.Artist = std::move(fields.artist);
    info.Album = std::move(fields.album);
    info.Year = std::move(fields.year);
    info.Keywords = std::move(fields.comment);
}

void RewriteAudioTags(const fs::path& path, const AudioSource& original, AudioContainer container,
                      const std::optional<FileState>& readState, const std::function<bool(TagLib::File&)>& change,
                      const std::function<void(int)>& finish, const std::function<void(int, TagLib::File&)>& check) {
    ReplaceFile(
        path,
        [&](int copy) {
            try {
                CheckLayout(original.fd(), container);
            } catch (const Error& e) {
                // The layout check knows only a descriptor, so the path is put in front of its
                // message here.
                Refuse(path, e.what());
            }
            CopyFileRange(original.fd(), copy, 0, original.size(), path);
            {
                // The inner scope ends TagLib's work on the copy before `finish` gets it. The
                // stream comes first because the TagLib file uses it until destroyed. A 10 MiB
                // file may grow to 74 MiB here.
                DescriptorStream stream(copy, false, original.size() + kMostGrowth);
                const std::unique_ptr<TagLib::File> file = OpenTagLibFile(stream, container, path);
                if (!file->isValid()) Refuse(path, NotValid(container));
                const bool saved = change(*file);
                // Asked before `saved`, because the stream knows the exact reason and TagLib may
                // report success although a write failed.
                if (stream.failure()) Refuse(path, "the new tags could not be written: " + *stream.failure());
                if (!saved) Refuse(path, "the new tags could not be saved");
            }
            if (finish) finish(copy);
            DescriptorStream stream(copy, true);
            const std::unique_ptr<TagLib::File> written = OpenTagLibFile(stream, container, path);
            if (!written->isValid()) Refuse(path, "the new tags do not read back");
            check(copy, *written);
            // Asked after `check`, so that a read failing during the check counts too.
            if (stream.failure()) Refuse(path, "the new tags could not be read back: " + *stream.failure());
            if (const auto difference = DifferenceOutsideTags(original.fd(), copy, container)) {
                Refuse(path, "writing the tags would change more than the tags (" + *difference + ")");
            }
        },
        readState);
}

bool WriteAudioMetadata(const fs::path& path, const Info& info, AudioContainer container, std::string* reason) {
    try {
        if (const auto problem = WriteProblem(path)) Refuse(path, *problem);
        const FileState readState = info.snapshot.file ? *info.snapshot.file : StateOf(path);
        const AudioSource source(path);
        // Compared with the file's present values, not with the record as first read: a field
        // equal in both is left alone by ChangeFields.
        const AudioFields before = FieldsOfFile(path, source, container);
        const AudioFields wanted = FieldsOf(info);
        RewriteAudioTags(
            path, source, container, readState,
            [&](TagLib::File& file) {
                ChangeFields(file, container, before, wanted);
                return file.save();
            },
            nullptr,
            [&](int, TagLib::File& written) {
                // All five fields are compared, so a field that was not meant to change is caught
                // as well.
                if (ReadFields(written, container) != wanted) Refuse(path, "the new tags do not read back as written");
            });
        return true;
    } catch (const Error& e) {
        if (reason) *reason = e.what();
        return false;
    }
}

}  // namespace folimo::audio
