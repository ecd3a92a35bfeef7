/*
 * Converts text between UTF-8, ISO-8859-1 and UTF-16 on plain byte strings, with no state kept
 * between calls. One private routine measures the UTF-8 sequence at a position, and validation,
 * decoding and cutting all step through the text by its answer, so they agree on what is
 * malformed. Text of unknown encoding is first turned into valid UTF-8, then into code points,
 * from which UTF-16 is built. In the other direction, UTF-16 units are joined into code points
 * that are appended as UTF-8.
 */
#include "core/text_encoding.h"

namespace folimo {
namespace {

// Length of the UTF-8 sequence starting at text[pos], or 0 when it is not a valid sequence
// (overlong forms, surrogates and values above U+10FFFF are invalid).
std::size_t SequenceLength(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out as lead bytes because they could only begin overlong forms of ASCII
    // characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        // Narrowing the second byte is enough to shut out whole ranges: E0 80 to E0 9F would spell
        // values below U+0800, and ED A0 to ED BF would spell surrogates.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // This must come before the bytes after the lead are read; a sequence cut off by the end of
    // the text counts as invalid.
    if (pos + len > text.size()) return 0;
    if (byte(pos + 1) < lo || byte(pos + 1) > hi) return 0;
    for (std::size_t i = 2; i < len; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    }
    return len;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t len = SequenceLength(bytes, pos);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // Example: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::optional<std::string> Utf8ToLatin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = SequenceLength(text, pos);
        if (len == 0 || len > 2) return std::nullopt;  // 3- and 4-byte forms are above U+07FF
        if (len == 1) {
            out += text[pos];
        } else {
            const unsigned cp = ((static_cast<unsigned char>(text[pos]) & 0x1F) << 6) |
                                (static_cast<unsigned char>(text[pos + 1]) & 0x3F);
            // Two-byte forms reach U+07FF, so the value still has to be checked: C3 A9 gives 0xE9
            // and fits, C4 80 gives 0x100 and fails the whole conversion.
            if (cp > 0xFF) return std::nullopt;
            out += static_cast<char>(cp);
        }
        pos += len;
    }
    return out;
}

std::string Utf8OrLatin1(std::string_view bytes) {
    // The choice covers the whole text: one malformed sequence makes even its valid multi-byte
    // characters come out as several Latin-1 characters.
    return IsValidUtf8(bytes) ? std::string(bytes) : Latin1ToUtf8(bytes);
}

// The value is not checked, so callers must pass neither a surrogate nor anything above U+10FFFF;
// Utf16ToUtf8 replaces lone surrogates before it calls this.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u32string CodePoints(std::string_view text) {
    // Once the text is valid, SequenceLength cannot return 0 below, so the loop moves forward at
    // each step.
    const std::string valid = Utf8OrLatin1(text);
    std::u32string out;
    for (std::size_t i = 0; i < valid.size();) {
        const auto b = static_cast<unsigned char>(valid[i]);
        const std::size_t len = SequenceLength(valid, i);
        // The mask strips the length marker from the lead byte, then each further byte adds six
        // bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        out += cp;
        i += len;
    }
    return out;
}

std::size_t Utf8PrefixLength(std::string_view text, std::size_t maxBytes) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t len = SequenceLength(text, pos);
        if (len == 0) len = 1;  // a stray byte counts as one character
        // Example: for "aé" (three bytes) and a limit of 2, 'a' fits but 'é' would end at 3, so
        // the result is 1.
        if (pos + len > maxBytes) break;
        pos += len;
    }
    return pos;
}

std::string Utf16ToUtf8(std::string_view bytes, bool littleEndian) {
    if (bytes.size() >= 2) {  // a byte order mark, where a writer put one, decides
        const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFF && b1 == 0xFE) {
            littleEndian = true;
            bytes.remove_prefix(2);
        } else if (b0 == 0xFE && b1 == 0xFF) {
            littleEndian = false;
            bytes.remove_prefix(2);
        }
    }
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return littleEndian ? (b << 8 | a) : (a << 8 | b);
    };
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t u = unit(i);
        // A pair needs both halves: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A
        // high surrogate without its low half is replaced alone, and the unit after it is read on
        // its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;
        }
        AppendUtf8(out, u);
    }
    return out;
}

std::string Utf8ToUtf16(std::string_view text, bool littleEndian) {
    std::string out;
    const auto unit = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += littleEndian ? lo : hi;
        out += littleEndian ? hi : lo;
    };
    for (const char32_t cp : CodePoints(text)) {
        if (cp >= 0x10000) {
            // The reverse of the pairing in Utf16ToUtf8: U+1F600 less 0x10000 is 0xF600, whose
            // upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

}  // namespace folimo
