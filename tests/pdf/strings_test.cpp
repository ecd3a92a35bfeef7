#include <gtest/gtest.h>

#include "pdf/syntax.h"
#include "pdf/text_string.h"

namespace folimo::pdf {
namespace {

// The text of a string value as written in a file.
std::string TextOf(Buffer written) {
    std::size_t cur = 0;
    const PdfValue v = ReadValue(written, cur, written.size());
    const auto bytes = StringBytes(v);
    return bytes ? DecodeTextString(*bytes) : "<not a string>";
}

TEST(PdfStrings, DecodeAsThePdfStandardDefines) {
    struct Case {
        Buffer written;
        std::string text;
    };
    const Case cases[] = {
        {"(Report)", "Report"},
        {"(a(b)c)", "a(b)c"},
        {"(A\\)B)", "A)B"},
        {"(M\\374ller)", "M\xC3\xBCller"},
        {"(\\101\\60\\0611)", "A011"},  // one to three octal digits
        {"(line\\nbreak\\ttab\\\\)", "line\nbreak\ttab\\"},
        {"(con\\\ntinued)", "continued"},
        {"(con\\\r\ntinued)", "continued"},
        {"(\\q)", "q"},  // an unknown escape is the character
        {"<FEFF 0041>", "A"},
        {"<FEFF004D00FC006C006C00650072>", "M\xC3\xBCller"},
        {"<FEFF4E2D6587>", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"<FEFFD83DDE00>", "\xF0\x9F\x98\x80"},  // a surrogate pair
        {"<FEFFD83D>", "\xEF\xBF\xBD"},          // a lone surrogate
        {"<feff0041>", "A"},
        {"<EFBBBF4DC3BC>", "M\xC3\xBC"},  // UTF-8 with its mark
        {"(\\376\\377\\000A\\000B)", "AB"},
        {"(\x80\x93\xA0)", "\xE2\x80\xA2\xEF\xAC\x81\xE2\x82\xAC"},  // PDFDocEncoding, not C1 controls
        {"(\xE9t\xE9)", "\xC3\xA9t\xC3\xA9"},
        {"<48656C6C6F>", "Hello"},
    };
    for (const auto& c : cases) EXPECT_EQ(TextOf(c.written), c.text) << c.written;
}

}  // namespace
}  // namespace folimo::pdf
