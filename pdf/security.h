#pragma once
// The standard security handler of encrypted PDFs: opening a file with a password (the empty
// one first, as every reader does for files that only restrict printing or copying), the key of
// each object, and the strings and streams decrypted and encrypted with it. Revisions 2 to 4
// (RC4 of 40 to 128 bits, AES-128 with crypt filters) and 5 and 6 (AES-256).
//
// What is encrypted: every string and stream of an object stored in the file, each with the key
// of its object; not the strings of objects inside object streams (the object stream is), not
// cross-reference streams, not the encryption dictionary, and not metadata streams when
// /EncryptMetadata is false.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folimo::pdf {

class PdfFile;

// The object a string or stream belongs to: its key is made from the number and generation.
// None for text that is never encrypted on its own (inside an object stream, in the trailer).
struct ObjectId {
    std::int64_t number = -1;
    std::int64_t generation = 0;
    bool valid() const { return number >= 0; }
};

enum class CryptMethod { Identity, Rc4, Aes128, Aes256 };

class Security {
public:
    Security(std::string fileKey, CryptMethod strings, CryptMethod streams, bool encryptsMetadata,
             std::uint32_t permissions, bool owner);

    std::string Decrypt(std::string_view data, ObjectId id, CryptMethod method) const;
    // AES data get a fresh random start block; raises Error when the system gives no random bytes.
    std::string Encrypt(std::string_view data, ObjectId id, CryptMethod method) const;

    CryptMethod strings() const { return strings_; }
    CryptMethod streams() const { return streams_; }
    // The method of the crypt filter a stream names (/Filter /Crypt with /Name); nothing when
    // the encryption dictionary does not define it.
    std::optional<CryptMethod> NamedFilter(std::string_view name) const;
    bool encryptsMetadata() const { return encryptsMetadata_; }
    // The /P bits allow changing the document (bit 4), or the owner opened it (with the owner
    // password the permission bits do not bind).
    bool mayModify() const { return owner_ || (permissions_ & 8u) != 0; }

    void AddNamedFilter(std::string name, CryptMethod method) { named_.emplace_back(std::move(name), method); }

private:
    std::string ObjectKey(ObjectId id, CryptMethod method) const;

    std::string fileKey_;
    CryptMethod strings_ = CryptMethod::Identity;
    CryptMethod streams_ = CryptMethod::Identity;
    bool encryptsMetadata_ = true;
    std::uint32_t permissions_ = 0;
    bool owner_ = false;
    std::vector<std::pair<std::string, CryptMethod>> named_;
};

// Why a file cannot be opened: a password is needed (none given, or the one given is wrong), or
// its encryption is one Folimo does not handle (a public-key handler, an unknown revision).
struct SecurityOpening {
    std::optional<Security> security;
    bool needsPassword = false;
    std::string reason;  // empty when opened
};

inline constexpr std::string_view kPasswordNeeded = "the PDF is protected by a password";

// Opens the file's /Encrypt dictionary (the trailer's) with the password, trying it both as the
// owner's and the user's, and then the empty password.
SecurityOpening OpenSecurity(PdfFile& file, std::optional<std::string_view> password);

}  // namespace folimo::pdf
