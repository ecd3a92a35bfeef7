#pragma once
// The hashes and ciphers of PDF encryption, from Nettle: MD5, SHA-2, RC4 and AES in CBC mode.
// Bytes in, bytes out; nothing here knows about PDF objects.
#include <string>
#include <string_view>

namespace folimo::pdf {

std::string Md5(std::string_view data);
// SHA-256, SHA-384 or SHA-512 by the digest size asked for (32, 48 or 64 bytes).
std::string Sha2(std::string_view data, std::size_t digestSize = 32);

// RC4 with a key of 1 to 256 bytes; encrypting and decrypting are the same.
std::string Rc4(std::string_view key, std::string_view data);

// AES-CBC with a key of 16 or 32 bytes over whole 16-byte blocks, without padding.
std::string AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view data);
std::string AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data);

// `size` bytes from the system's random source; raises Error when it cannot give them.
std::string RandomBytes(std::size_t size);

}  // namespace folimo::pdf
