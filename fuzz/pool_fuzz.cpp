// libFuzzer target for the pool-of-tags file: any text either reads or stops with an Error; what
// was read must save into a text that reads back to the same pool.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/error.h"
#include "fuzz/fuzz_input.h"
#include "organizer/pool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    folimo::TagPool pool;
    try {
        pool.parse(folimo::fuzz::Bytes(data, size));
    } catch (const folimo::Error&) {
        // The pool keeps what was read before the bad line; that part must still round-trip.
    }
    const std::string saved = pool.serialize();
    folimo::TagPool again;
    again.parse(saved);  // an Error here escapes and is a finding
    if (again.serialize() != saved) std::abort();
    return 0;
}
