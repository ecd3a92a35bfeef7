/*
 * Converts between the bytes of PDF strings and UTF-8 text, in both directions. Decoding picks the
 * encoding from the leading mark and falls back to the one-byte table; it expects bytes whose
 * escapes or hex digits are already resolved. Encoding tries the one-byte form first and turns to
 * UTF-16 when a character has no byte, and it returns a finished token with its delimiters. Both
 * directions use the same two tables, so a change to an entry affects reading and writing alike.
 */
#include "pdf/text_string.h"

#include <array>

#include "core/text_encoding.h"

namespace folimo::pdf {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// PDFDocEncoding differs from ISO-8859-1 in 0x18-0x1F, 0x7F and 0x80-0xA0; 0 marks an
// undefined code.
constexpr std::array<char32_t, 8> kLow{0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::array<char32_t, 33> kHigh{0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039,
                                         0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A,
                                         0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131,
                                         0x0142, 0x0153, 0x0161, 0x017E, 0,      0x20AC};

char32_t PdfDocChar(unsigned char b) {
    if (b >= 0x18 && b <= 0x1F) return kLow[b - 0x18];
    if (b == 0x7F) return kReplacement;
    if (b >= 0x80 && b <= 0xA0) {
        const char32_t c = kHigh[b - 0x80];
        return c ? c : kReplacement;
    }
    return b;
}

// Works in steps of two bytes; an odd byte at the end is dropped.
std::string DecodeUtf16Be(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 < bytes.size()) {
                const char32_t low =
                    (static_cast<unsigned char>(bytes[i + 2]) << 8) | static_cast<unsigned char>(bytes[i + 3]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step
                    // below passes the low half, the loop's own step the high half.
                    AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            // Only the unpaired half is replaced; the unit after it is decoded on its own in the
            // next round.
            unit = kReplacement;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            unit = kReplacement;
        } else if (unit == 0x1B) {
            // A language marker: ESC, a language code, ESC. It is not part of the text.
            std::size_t j = i + 2;
            while (j + 1 < bytes.size() && !(bytes[j] == 0 && bytes[j + 1] == 0x1B)) j += 2;
            // Without a closing ESC nothing is skipped: the ESC is kept as a character and the
            // text after it survives.
            if (j + 1 < bytes.size()) {
                i = j;
                continue;
            }
        }
        AppendUtf8(out, unit);
    }
    return out;
}

// The PDFDocEncoding byte of a character, or -1.
int PdfDocByte(char32_t cp) {
    if (cp == '\t' || cp == '\n' || cp == '\r' || (cp >= 0x20 && cp < 0x7F)) return static_cast<int>(cp);
    // Starts at 0xA1 because byte 0xA0 is the euro sign here, so U+00A0 has no byte and yields -1.
    if (cp >= 0xA1 && cp <= 0xFF && cp != 0xAD) return static_cast<int>(cp);
    for (int b = 0x18; b <= 0x1F; ++b) {
        if (kLow[b - 0x18] == cp) return b;
    }
    for (int b = 0x80; b <= 0xA0; ++b) {
        // The test for 0 keeps U+0000 from matching the undefined slot at 0x9F.
        if (kHigh[b - 0x80] == cp && cp != 0) return b;
    }
    return -1;
}

}  // namespace

std::string EncodeTextString(std::string_view utf8) {
    const std::u32string text = CodePoints(utf8);
    std::string literal = "(";
    bool fits = true;
    for (const char32_t cp : text) {
        const int b = PdfDocByte(cp);
        if (b < 0) {
            fits = false;
            break;
        }
        if (b == '\\' || b == '(' || b == ')') literal += '\\';
        // A bare CR inside a literal would be read back as a line feed, so it has to be escaped.
        if (b == '\r')
            literal += "\\r";
        else if (b == '\n')
            literal += "\\n";
        else
            literal += static_cast<char>(b);
    }
    // One character that does not fit discards the literal, and the whole text is encoded again
    // below.
    if (fits) return literal + ")";
    std::string utf16 = "\xFE\xFF";
    const auto unit = [&](char32_t u) {
        utf16 += static_cast<char>((u >> 8) & 0xFF);
        utf16 += static_cast<char>(u & 0xFF);
    };
    for (const char32_t cp : text) {
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction: the upper bits 0x3D give D83D, the
            // lower ten 0x200 give DE00.
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return HexStringToken(utf16);
}

std::string HexStringToken(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex = "<";
    hex.reserve(2 * bytes.size() + 2);
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte from 0x80 up would otherwise give a
        // negative index.
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex + ">";
}

std::string DecodeTextString(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
        static_cast<unsigned char>(bytes[1]) == 0xFF) {
        return DecodeUtf16Be(bytes.substr(2));
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        return Utf8OrLatin1(bytes.substr(3));
    }
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) AppendUtf8(out, PdfDocChar(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace folimo::pdf
