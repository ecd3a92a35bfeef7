// libFuzzer target for JPEG pictures: the quick user-comment reader, the in-place comment
// replacement on the bytes, and the picture as a file that is read (quick reader, else the
// picture library), given one more tag and written back (write_check.h says what must hold).
// A comment changed in place must read back as exactly the new value wherever the quick reader
// answers for the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/write_check.h"
#include "media/exif_in_place.h"
#include "media/exif_quick_read.h"
#include "media/jpeg_comment.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool prepared = [] {
        folimo::PrepareReadersForThreads();
        return true;
    }();
    (void)prepared;
    const auto bytes = folimo::fuzz::Bytes(data, size);
    std::string value;
    const auto edited = folimo::ReplaceUserCommentInPlace(
        bytes, [&](bool littleEndian) { return value = folimo::EncodeUserComment("fuzz", littleEndian); });
    if (edited.picture) {
        const auto quick = folimo::QuickUserCommentOfBytes(*edited.picture);
        if (quick && (!quick->found || quick->value != value)) std::abort();  // the new comment is not what reads
    }
    const auto path = folimo::fuzz::WriteInput("input.jpg", bytes);
    (void)folimo::QuickUserComment(path);
    folimo::fuzz::ReadAddTagWrite(path, bytes);
    return 0;
}
