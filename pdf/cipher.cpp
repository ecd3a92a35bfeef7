/*
 * Nettle's functions are wrapped so that they take and return strings. The hashes share one
 * template that runs init, update and digest, and both AES directions go through one function that
 * checks the sizes and picks the key length. The contexts are local to a call, so calls share no
 * state. Bad sizes and a failing random source raise Error.
 */
#include "pdf/cipher.h"

#include <nettle/aes.h>
#include <nettle/arcfour.h>
#include <nettle/cbc.h>
#include <nettle/md5.h>
#include <nettle/sha2.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "core/error.h"

namespace folimo::pdf {
namespace {

const std::uint8_t* Bytes(std::string_view data) { return reinterpret_cast<const std::uint8_t*>(data.data()); }
std::uint8_t* Bytes(std::string& data) { return reinterpret_cast<std::uint8_t*>(data.data()); }

// The digest functions write as many bytes as `size` says, which must not exceed the hash's own
// digest size; the callers pass exactly that size.
template <typename Context, typename Init, typename Update, typename Digest>
std::string Hash(std::string_view data, std::size_t size, Init init, Update update, Digest digest) {
    Context context;
    init(&context);
    update(&context, data.size(), Bytes(data));
    std::string out(size, '\0');
    digest(&context, size, Bytes(out));
    return out;
}

// CBC over the data with a cipher of 16-byte blocks; `chain` is the start block, changed as it goes.
template <typename Context>
void Cbc(void (*setKey)(Context*, const std::uint8_t*), nettle_cipher_func* cipher, bool encrypt, std::string_view key,
         std::string& chain, std::string_view data, std::string& out) {
    // The context holds the expanded key, so setKey must run before the cipher uses it.
    Context context;
    setKey(&context, Bytes(key));
    (encrypt ? cbc_encrypt : cbc_decrypt)(&context, cipher, 16, Bytes(chain), data.size(), Bytes(out), Bytes(data));
}

// The whole blocks of the data through AES-CBC, one direction or the other.
std::string AesCbc(std::string_view key, std::string_view iv, std::string_view data, bool encrypt) {
    // Nettle does not report wrong sizes, so they are checked here. 32 bytes of data pass and 40
    // do not; empty data pass and give an empty result.
    if ((key.size() != 16 && key.size() != 32) || iv.size() != 16 || data.size() % 16 != 0) {
        throw Error("AES-CBC needs a 16- or 32-byte key, a 16-byte start block and whole blocks");
    }
    std::string out(data.size(), '\0');
    // Nettle overwrites the start block with the last encrypted block as it goes, so it works on a
    // copy and the caller's `iv` stays as it was.
    std::string chain(iv);
    // The AES functions take their own context type, while the CBC functions expect one taking an
    // untyped context, hence the cast.
    const auto function = [](auto f) { return reinterpret_cast<nettle_cipher_func*>(f); };
    if (key.size() == 16) {
        // AES expands its key differently for the two directions, so the key function, the block
        // function and the CBC direction must all follow `encrypt`.
        Cbc<aes128_ctx>(encrypt ? aes128_set_encrypt_key : aes128_set_decrypt_key,
                        function(encrypt ? aes128_encrypt : aes128_decrypt), encrypt, key, chain, data, out);
    } else {
        Cbc<aes256_ctx>(encrypt ? aes256_set_encrypt_key : aes256_set_decrypt_key,
                        function(encrypt ? aes256_encrypt : aes256_decrypt), encrypt, key, chain, data, out);
    }
    return out;
}

}  // namespace

std::string Md5(std::string_view data) {
    return Hash<md5_ctx>(data, MD5_DIGEST_SIZE, md5_init, md5_update, md5_digest);
}

// A size other than 48 or 64 falls to SHA-256 and gives 32 bytes, whatever number was asked for.
std::string Sha2(std::string_view data, std::size_t digestSize) {
    switch (digestSize) {
        case SHA384_DIGEST_SIZE: return Hash<sha384_ctx>(data, digestSize, sha384_init, sha384_update, sha384_digest);
        case SHA512_DIGEST_SIZE: return Hash<sha512_ctx>(data, digestSize, sha512_init, sha512_update, sha512_digest);
        default: return Hash<sha256_ctx>(data, SHA256_DIGEST_SIZE, sha256_init, sha256_update, sha256_digest);
    }
}

std::string Rc4(std::string_view key, std::string_view data) {
    if (key.empty() || key.size() > ARCFOUR_MAX_KEY_SIZE) throw Error("an RC4 key has 1 to 256 bytes");
    arcfour_ctx context;
    arcfour_set_key(&context, key.size(), Bytes(key));
    std::string out(data.size(), '\0');
    // RC4 combines the data with a key stream byte by byte, so the output is as long as the input
    // and needs no padding.
    arcfour_crypt(&context, data.size(), Bytes(out), Bytes(data));
    return out;
}

std::string AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view data) {
    return AesCbc(key, iv, data, true);
}

std::string AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data) {
    return AesCbc(key, iv, data, false);
}

std::string RandomBytes(std::size_t size) {
    std::string out(size, '\0');
    std::size_t filled = 0;
    while (filled < size) {
        // getrandom may give fewer bytes than asked, so the loop asks for the rest. A signal that
        // comes before any byte is no failure, and size 0 makes no call.
        const ssize_t got = ::getrandom(out.data() + filled, size - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        // A result of 0 counts as a failure too; otherwise the loop could run without end.
        if (got <= 0) throw Error(std::string("no random bytes for encryption: ") + std::strerror(errno));
        filled += static_cast<std::size_t>(got);
    }
    return out;
}

}  // namespace folimo::pdf
