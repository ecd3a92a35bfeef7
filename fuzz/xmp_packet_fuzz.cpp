// libFuzzer target for the XMP packet parser (PDF metadata streams): any text must give values
// or nothing, without a memory error or an exception.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "xmp/xmp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)folimo::xmp::ParseXmpPacket(folimo::fuzz::Bytes(data, size), ';');
    return 0;
}
