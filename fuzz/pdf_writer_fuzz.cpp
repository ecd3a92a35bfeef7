// libFuzzer target for the PDF writer: each input is written to a scratch file, read, given one
// more tag and written back by an incremental update (write_check.h says what must hold). A PDF
// write only ever appends, so whether it succeeded or not, the input must still be the start of
// the file; anything else aborts.
// Build and run as described in pdf_reader_fuzz.cpp, with the target fuzz_pdf_writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "fuzz/write_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = folimo::fuzz::Bytes(data, size);
    const auto path = folimo::fuzz::WriteInput("input.pdf", bytes);
    folimo::fuzz::ReadAddTagWrite(path, bytes);
    if (!folimo::fuzz::FileBytes(path).starts_with(bytes)) std::abort();  // a byte of the original changed
    return 0;
}
