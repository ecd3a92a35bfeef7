// libFuzzer target for the PDF metadata reader: feeds arbitrary bytes to
// folimo::ReadPdfMetadataFromBuffer with default settings. Every input must give a result
// without a memory error, a hang or unbounded memory use. The reader over bytes in memory never
// raises (a file that cannot be opened or is no PDF raises only from the reader that takes a
// path), so nothing is caught here: any escaping exception ends the run and is reported as a
// finding.
//
// Build (from the project root; the -fsanitize=fuzzer-no-link flag instruments every project
// library the target links, FOLIMO_SANITIZE adds ASan and UBSan):
//
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DFOLIMO_FUZZ=ON \
//       -DFOLIMO_SANITIZE=ON -DFOLIMO_BUILD_TESTS=OFF -DFOLIMO_BUILD_BENCH=OFF \
//       -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   cmake --build build-fuzz --target fuzz_pdf_reader
//
// Run (the first folder is the working corpus the fuzzer adds new inputs to; the shared PDF
// collection seeds it and is only read):
//
//   mkdir -p <corpus-dir>
//   build-fuzz/fuzz/fuzz_pdf_reader -max_total_time=900 -rss_limit_mb=2048 -timeout=10 \
//       <corpus-dir> ../shared/corpus/pdf
//
// Reproduce a saved finding: build-fuzz/fuzz/fuzz_pdf_reader fuzz/findings/<name>.pdf
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/info.h"
#include "core/settings.h"
#include "pdf/pdf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const folimo::Settings settings;  // empty store: every key has its default
    folimo::Info info;
    folimo::ReadPdfMetadataFromBuffer(info, std::string_view(reinterpret_cast<const char*>(data), size), settings);
    return 0;
}
