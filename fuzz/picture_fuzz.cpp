// libFuzzer target for pictures: the containers' readers of metadata places on the bytes, the
// TIFF block editor, and the bytes as a JPEG, PNG, TIFF and WebP file that is read, given one more
// tag and written back (write_check.h says what must hold).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/write_check.h"
#include "picture/jpeg_file.h"
#include "picture/png_file.h"
#include "picture/tiff_block.h"
#include "picture/webp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool prepared = [] {
        folimo::PrepareReadersForThreads();
        return true;
    }();
    (void)prepared;
    using namespace folimo::picture;
    const auto bytes = folimo::fuzz::Bytes(data, size);
    std::string problem;
    (void)ReadJpegPlaces(bytes, &problem);
    (void)ReadPngPlaces(bytes, &problem);
    (void)ReadWebpPlaces(bytes, &problem);
    if (auto block = TiffBlock::Parse(std::string(bytes))) {
        const std::string value("fuzz\0", 5);
        if (!block->set(TiffDirectory::Exif, 0x9286, tiff_type::kAscii, 5, value)) {
            const auto back = block->value(TiffDirectory::Exif, 0x9286);
            if (!back || back->bytes != value) std::abort();  // a value set does not read back
        }
    }
    for (const char* name : {"input.jpg", "input.png", "input.tif", "input.webp"}) {
        const auto path = folimo::fuzz::WriteInput(name, bytes);
        folimo::fuzz::ReadAddTagWrite(path, bytes);
    }
    return 0;
}
