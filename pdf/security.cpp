#include "pdf/security.h"

#include <algorithm>

#include "pdf/cipher.h"
#include "pdf/document.h"

namespace folimo::pdf {
namespace {

// The 32 bytes that fill up a password of revisions 2 to 4.
constexpr unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                        0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                        0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// What the encryption dictionary says.
struct Handler {
    int version = 0, revision = 0;
    std::size_t keyLength = 5;                   // bytes, revisions 2 to 4
    std::string owner, user, ownerKey, userKey;  // /O /U /OE /UE
    std::uint32_t permissions = 0;
    bool encryptMetadata = true;
    std::string firstId;  // the first string of the trailer's /ID
    CryptMethod strings = CryptMethod::Identity, streams = CryptMethod::Identity;
    std::vector<std::pair<std::string, CryptMethod>> named;
};

std::string Padded(std::string_view password) {
    std::string padded(password.substr(0, 32));
    padded.append(reinterpret_cast<const char*>(kPadding), 32 - padded.size());
    return padded;
}

std::string XorEach(std::string_view key, unsigned char with) {
    std::string out(key);
    for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ with);
    return out;
}

// A password typed as UTF-8, in the form each revision hashes: PDFDocEncoding (here Latin-1,
// which it matches for letters) up to revision 4 when every character has a byte there, else the
// bytes as typed; UTF-8 of at most 127 bytes from revision 5.
std::string PasswordBytes(std::string_view utf8, int revision) {
    if (revision >= 5) return std::string(utf8.substr(0, 127));
    std::string latin;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            latin += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            latin += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            return std::string(utf8);
        }
    }
    return latin;
}

// The file key that a password of revisions 2 to 4 gives.
std::string FileKeyFromPassword(const Handler& h, std::string_view password) {
    std::string input = Padded(password) + h.owner.substr(0, 32);
    for (int shift = 0; shift < 32; shift += 8) input += static_cast<char>((h.permissions >> shift) & 0xFF);
    input += h.firstId;
    if (h.revision >= 4 && !h.encryptMetadata) input += std::string(4, '\xFF');
    std::string key = Md5(input);
    if (h.revision >= 3) {
        for (int i = 0; i < 50; ++i) key = Md5(key.substr(0, h.keyLength));
    }
    return key.substr(0, h.keyLength);
}

// The user password's check value (/U) that a file key gives.
bool MatchesUserEntry(const Handler& h, const std::string& key) {
    if (h.revision == 2) return Rc4(key, Padded("")) == h.user.substr(0, 32);
    std::string check = Rc4(key, Md5(Padded("") + h.firstId));
    for (unsigned char i = 1; i <= 19; ++i) check = Rc4(XorEach(key, i), check);
    return h.user.size() >= 16 && check == h.user.substr(0, 16);
}

std::optional<std::string> UserKey(const Handler& h, std::string_view password) {
    std::string key = FileKeyFromPassword(h, password);
    if (MatchesUserEntry(h, key)) return key;
    return std::nullopt;
}

// The owner password unlocks the user password stored in /O.
std::optional<std::string> OwnerKey(const Handler& h, std::string_view password) {
    std::string digest = Md5(Padded(password));
    if (h.revision >= 3) {
        for (int i = 0; i < 50; ++i) digest = Md5(digest);
    }
    const std::string key = digest.substr(0, h.revision == 2 ? 5 : h.keyLength);
    std::string user = h.owner.substr(0, 32);
    if (h.revision == 2) {
        user = Rc4(key, user);
    } else {
        for (int i = 19; i >= 0; --i) user = Rc4(XorEach(key, static_cast<unsigned char>(i)), user);
    }
    return UserKey(h, user);
}

// The hash of revisions 5 (SHA-256) and 6 (rounds of AES-128 and SHA-2).
std::string HashOfPassword(std::string_view password, std::string_view salt, std::string_view userData, int revision) {
    std::string k = Sha2(std::string(password) + std::string(salt) + std::string(userData));
    if (revision == 5) return k;
    unsigned char last = 0;
    for (int round = 0; round < 64 || last > round - 32; ++round) {
        const std::string once = std::string(password) + k + std::string(userData);
        std::string repeated;
        repeated.reserve(once.size() * 64);
        for (int i = 0; i < 64; ++i) repeated += once;
        const std::string e = AesCbcEncrypt(k.substr(0, 16), k.substr(16, 16), repeated);
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i) sum += static_cast<unsigned char>(e[static_cast<std::size_t>(i)]);
        k = Sha2(e, sum % 3 == 0 ? 32 : sum % 3 == 1 ? 48 : 64);
        last = static_cast<unsigned char>(e.back());
    }
    return k.substr(0, 32);
}

std::optional<std::string> Aes256Key(const Handler& h, std::string_view password, bool asOwner) {
    if (h.owner.size() < 48 || h.user.size() < 48) return std::nullopt;
    const std::string_view entry = asOwner ? h.owner : h.user;
    const std::string_view userData = asOwner ? std::string_view(h.user).substr(0, 48) : std::string_view();
    if (HashOfPassword(password, entry.substr(32, 8), userData, h.revision) != entry.substr(0, 32)) {
        return std::nullopt;
    }
    const std::string& wrapped = asOwner ? h.ownerKey : h.userKey;
    if (wrapped.size() < 32) return std::nullopt;
    const std::string key = HashOfPassword(password, entry.substr(40, 8), userData, h.revision);
    return AesCbcDecrypt(key, std::string(16, '\0'), std::string_view(wrapped).substr(0, 32));
}

std::optional<CryptMethod> MethodOfFilter(const std::string_view cfm) {
    if (cfm == "/V2") return CryptMethod::Rc4;
    if (cfm == "/AESV2") return CryptMethod::Aes128;
    if (cfm == "/AESV3") return CryptMethod::Aes256;
    if (cfm == "/None" || cfm.empty()) return CryptMethod::Identity;
    return std::nullopt;
}

// The crypt filters of versions 4 and 5: /CF names them, /StrF and /StmF pick one each.
std::optional<std::string> ReadCryptFilters(PdfFile& file, const PdfDict& encrypt, Handler& h) {
    if (const auto filters = file.DictionaryOf(encrypt.get("/CF"))) {
        for (const auto& [name, value] : filters->entries) {
            const auto filter = file.DictionaryOf(value);
            if (!filter) continue;
            const PdfValue cfm = file.Resolve(filter->get("/CFM"));
            const auto method = MethodOfFilter(cfm.kind == ValueKind::Name ? cfm.text : "");
            if (!method)
                return "the PDF is encrypted with a crypt filter Folimo does not know (" + std::string(cfm.text) + ")";
            h.named.emplace_back(name, *method);
            const PdfValue length = file.Resolve(filter->get("/Length"));
            if (h.revision == 4 && encrypt.get("/Length").kind == ValueKind::None && length.kind == ValueKind::Number) {
                // Bytes as the standard says; some writers give bits.
                h.keyLength = static_cast<std::size_t>(length.number <= 16 ? length.number : length.number / 8);
            }
        }
    }
    const auto pick = [&](const char* key) -> std::optional<CryptMethod> {
        const PdfValue name = file.Resolve(encrypt.get(key));
        if (name.kind != ValueKind::Name || name.text == "/Identity") return CryptMethod::Identity;
        for (const auto& [filterName, method] : h.named) {
            if (filterName == name.text) return method;
        }
        return std::nullopt;
    };
    const auto strings = pick("/StrF"), streams = pick("/StmF");
    if (!strings || !streams) return "the PDF names a crypt filter its encryption dictionary does not define";
    h.strings = *strings;
    h.streams = *streams;
    return std::nullopt;
}

// The handler's values, or why Folimo cannot open files of its kind.
std::optional<std::string> ReadHandler(PdfFile& file, const PdfDict& encrypt, Handler& h) {
    const PdfValue filter = file.Resolve(encrypt.get("/Filter"));
    if (!filter.isName("/Standard")) {
        if (filter.isName("/Adobe.PubSec") || encrypt.get("/Recipients") || encrypt.get("/SubFilter")) {
            return "the PDF is encrypted for certificates (public-key security), which Folimo cannot open";
        }
        if (filter.kind != ValueKind::Name) return "the PDF's encryption dictionary names no security handler";
        return "the PDF is encrypted by a security handler Folimo does not know (" + std::string(filter.text) + ")";
    }
    // With its sign: a value's number holds the digits only.
    const auto integer = [&](const char* key, std::int64_t fallback) {
        const PdfValue v = file.Resolve(encrypt.get(key));
        if (v.kind != ValueKind::Number) return fallback;
        return !v.text.empty() && v.text[0] == '-' ? -v.number : v.number;
    };
    const auto bytes = [&](const char* key) { return StringBytes(file.Resolve(encrypt.get(key))).value_or(""); };
    const std::int64_t version = integer("/V", 0), revision = integer("/R", 0);
    if (revision < 2 || revision > 6 || (version != 1 && version != 2 && version != 4 && version != 5)) {
        return "the PDF is encrypted in a way Folimo does not know (version " + std::to_string(version) +
               ", revision " + std::to_string(revision) + ")";
    }
    h.version = static_cast<int>(version);
    h.revision = static_cast<int>(revision);
    // /P is a signed 32-bit number; its bits are what count.
    h.permissions = static_cast<std::uint32_t>(integer("/P", 0));
    h.owner = bytes("/O");
    h.user = bytes("/U");
    h.ownerKey = bytes("/OE");
    h.userKey = bytes("/UE");
    h.encryptMetadata = h.version < 4 || file.Resolve(encrypt.get("/EncryptMetadata")).text != "false";
    const std::int64_t bits = integer("/Length", h.version == 4 ? 128 : 40);
    h.keyLength = h.revision == 2 ? 5 : static_cast<std::size_t>(std::clamp<std::int64_t>(bits / 8, 0, 64));
    if (h.version == 4 || h.version == 5) {
        if (auto problem = ReadCryptFilters(file, encrypt, h)) return problem;
    } else {
        h.strings = h.streams = CryptMethod::Rc4;
    }
    h.keyLength = std::clamp<std::size_t>(h.keyLength, 5, 16);
    if (h.revision <= 4 && h.owner.size() < 32) return "the PDF's encryption dictionary is damaged (its /O entry)";
    // AES-256 takes the 32-byte key of revisions 5 and 6; AES-128 a key of 128 bits.
    const auto uses = [&](CryptMethod method) {
        if (h.strings == method || h.streams == method) return true;
        return std::any_of(h.named.begin(), h.named.end(),
                           [method](const auto& named) { return named.second == method; });
    };
    if ((uses(CryptMethod::Aes256) && h.revision < 5) || (h.revision >= 5 && h.version != 5) ||
        (uses(CryptMethod::Aes128) && h.revision <= 4 && h.keyLength != 16)) {
        return "the PDF's encryption dictionary is inconsistent (version " + std::to_string(h.version) + ", revision " +
               std::to_string(h.revision) + ", a key of " + std::to_string(h.keyLength * 8) + " bits)";
    }
    return std::nullopt;
}

}  // namespace

Security::Security(std::string fileKey, CryptMethod strings, CryptMethod streams, bool encryptsMetadata,
                   std::uint32_t permissions, bool owner)
    : fileKey_(std::move(fileKey)),
      strings_(strings),
      streams_(streams),
      encryptsMetadata_(encryptsMetadata),
      permissions_(permissions),
      owner_(owner) {}

std::optional<CryptMethod> Security::NamedFilter(std::string_view name) const {
    if (name == "/Identity") return CryptMethod::Identity;
    for (const auto& [filterName, method] : named_) {
        if (filterName == name) return method;
    }
    return std::nullopt;
}

std::string Security::ObjectKey(ObjectId id, CryptMethod method) const {
    if (method == CryptMethod::Aes256) return fileKey_;
    std::string input = fileKey_;
    for (int shift = 0; shift < 24; shift += 8) input += static_cast<char>((id.number >> shift) & 0xFF);
    for (int shift = 0; shift < 16; shift += 8) input += static_cast<char>((id.generation >> shift) & 0xFF);
    if (method == CryptMethod::Aes128) input += "sAlT";
    return Md5(input).substr(0, std::min<std::size_t>(fileKey_.size() + 5, 16));
}

std::string Security::Decrypt(std::string_view data, ObjectId id, CryptMethod method) const {
    if (method == CryptMethod::Identity || !id.valid()) return std::string(data);
    const std::string key = ObjectKey(id, method);
    if (method == CryptMethod::Rc4) return Rc4(key, data);
    // AES: a start block, then whole blocks; the last block's padding says how much is text.
    if (data.size() < 32) return {};
    const std::string_view blocks = data.substr(16, (data.size() - 16) / 16 * 16);
    std::string plain = AesCbcDecrypt(key, data.substr(0, 16), blocks);
    const auto pad = static_cast<unsigned char>(plain.back());
    if (pad >= 1 && pad <= 16 &&
        std::all_of(plain.end() - pad, plain.end(), [pad](char c) { return static_cast<unsigned char>(c) == pad; })) {
        plain.resize(plain.size() - pad);
    }
    return plain;
}

std::string Security::Encrypt(std::string_view data, ObjectId id, CryptMethod method) const {
    if (method == CryptMethod::Identity || !id.valid()) return std::string(data);
    const std::string key = ObjectKey(id, method);
    if (method == CryptMethod::Rc4) return Rc4(key, data);
    const std::string iv = RandomBytes(16);
    std::string padded(data);
    const std::size_t pad = 16 - padded.size() % 16;
    padded.append(pad, static_cast<char>(pad));
    return iv + AesCbcEncrypt(key, iv, padded);
}

SecurityOpening OpenSecurity(PdfFile& file, std::optional<std::string_view> password) {
    SecurityOpening opening;
    const auto encrypt = file.DictionaryOf(file.trailer().Encrypt);
    if (!encrypt) {
        opening.reason = "the PDF's encryption dictionary cannot be found";
        return opening;
    }
    Handler h;
    if (auto problem = ReadHandler(file, *encrypt, h)) {
        opening.reason = std::move(*problem);
        return opening;
    }
    const auto ids = ArrayItems(file.Resolve(file.trailer().ID));
    if (!ids.empty()) h.firstId = StringBytes(file.Resolve(ids.front())).value_or("");

    std::vector<std::string> candidates;
    if (password) candidates.push_back(PasswordBytes(*password, h.revision));
    candidates.emplace_back();
    for (const std::string& candidate : candidates) {
        for (const bool asOwner : {true, false}) {
            std::optional<std::string> key;
            if (h.revision >= 5)
                key = Aes256Key(h, candidate, asOwner);
            else
                key = asOwner ? OwnerKey(h, candidate) : UserKey(h, candidate);
            if (!key) continue;
            opening.security.emplace(std::move(*key), h.strings, h.streams, h.encryptMetadata, h.permissions, asOwner);
            for (auto& [name, method] : h.named) opening.security->AddNamedFilter(name, method);
            return opening;
        }
    }
    opening.needsPassword = true;
    opening.reason = std::string(kPasswordNeeded);
    return opening;
}

}  // namespace folimo::pdf
