// libFuzzer target for package documents (OOXML and ODF): the input's first byte picks the kind
// (even: .docx, odd: .odt), the rest is the package written to a scratch file, which is read,
// given one more tag and written back (write_check.h says what must hold).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "fuzz/write_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto bytes = folimo::fuzz::Bytes(data + 1, size - 1);
    const char* name = data[0] % 2 == 0 ? "input.docx" : "input.odt";
    folimo::fuzz::ReadAddTagWrite(folimo::fuzz::WriteInput(name, bytes), bytes);
    return 0;
}
