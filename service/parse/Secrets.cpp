/*
 * Makes random identifiers, digests and password hashes on top of OpenSSL and Argon2. The random
 * texts and the password salts all draw from randomBytes, which throws rather than leave a buffer
 * unfilled. Passwords get a salted Argon2id hash whose encoded form carries its own parameters, so
 * verifyUserPassword needs nothing but that string and passwordHashOutdated can read its strength
 * from it.
 */
#include "parse/Secrets.h"

#include <argon2.h>
#include <cstdio>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <vector>

namespace trivane::service {

namespace {

void randomBytes(unsigned char* out, size_t size) {
    if (RAND_bytes(out, static_cast<int>(size)) != 1)
        throw std::runtime_error("no random bytes available");
}

// Uniform choice from an alphabet by rejection sampling, so no symbol is favoured.
std::string randomFrom(std::string_view alphabet, int count) {
    std::string out;
    // The largest multiple of the alphabet's size within 256. For ten digits it is 250: bytes 250
    // to 255 are dropped, or else the digits 0 to 5 would each come from 26 byte values and the
    // others from 25.
    const unsigned limit = 256 - 256 % alphabet.size();
    while (static_cast<int>(out.size()) < count) {
        unsigned char block[32];
        randomBytes(block, sizeof block);
        for (unsigned char b : block) {
            // The count is tested for each byte, because a block usually holds more than is still
            // needed; the rest is thrown away.
            if (b < limit && static_cast<int>(out.size()) < count)
                out.push_back(alphabet[b % alphabet.size()]);
        }
    }
    return out;
}

std::string toHex(const unsigned char* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// New hashes use these values and passwordHashOutdated compares against time and memory, so
// raising either one marks the existing hashes as outdated.
constexpr uint32_t kArgonTime = 2;
constexpr uint32_t kArgonMemoryKiB = 19 * 1024; // the usual minimum for Argon2id with 2 passes
constexpr uint32_t kArgonLanes = 1;
constexpr size_t kArgonHashLength = 32;
constexpr size_t kArgonSaltLength = 16;

} // namespace

std::string randomHex(int bits) {
    // Rounds up to whole bytes: 128 bits give 16 bytes and 32 digits.
    std::vector<unsigned char> bytes(static_cast<size_t>((bits + 7) / 8));
    randomBytes(bytes.data(), bytes.size());
    return toHex(bytes.data(), bytes.size());
}

std::string randomDigits(int count) {
    return randomFrom("0123456789", count);
}

std::string randomText(int count) {
    return randomFrom("abcdefghjkmnpqrstuvwxyz23456789", count);
}

std::string sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return toHex(digest, size);
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    // The sizes must be compared first, because CRYPTO_memcmp reads a.size() bytes from both
    // texts.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.empty())
        return std::string();
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Three bytes for every four characters, the most the decoder writes; the share of the padding
    // is cut off below.
    std::string out(text.size() / 4 * 3, '\0');
    int size =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (size < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<size_t>(size) - padding);
    return out;
}

std::string hashUserPassword(const std::string& password) {
    unsigned char salt[kArgonSaltLength];
    randomBytes(salt, sizeof salt);
    size_t encodedLength =
        argon2_encodedlen(kArgonTime, kArgonMemoryKiB, kArgonLanes, sizeof salt, kArgonHashLength, Argon2_id);
    std::string encoded(encodedLength, '\0');
    int rc = argon2id_hash_encoded(kArgonTime, kArgonMemoryKiB, kArgonLanes, password.data(), password.size(),
                                   salt, sizeof salt, kArgonHashLength, encoded.data(), encoded.size());
    if (rc != ARGON2_OK)
        throw std::runtime_error(argon2_error_message(rc));
    // The encoded length has room for the terminating zero byte, which must not stay in the
    // std::string.
    encoded.resize(encoded.find('\0'));
    return encoded;
}

bool verifyUserPassword(const std::string& encoded, const std::string& password) {
    // The salt, memory and passes come from the encoded text, not from the constants above. A
    // malformed hash gives an error code and so counts as no match.
    return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

bool passwordHashOutdated(const std::string& encoded) {
    // "$argon2id$v=19$m=19456,t=2,p=1$salt$hash": anything weaker than today's parameters.
    unsigned long memory = 0, passes = 0;
    const size_t at = encoded.find("$m=");
    if (!encoded.starts_with("$argon2id$") || at == std::string::npos ||
        std::sscanf(encoded.c_str() + at, "$m=%lu,t=%lu", &memory, &passes) != 2)
        return true;
    // Either value being lower is enough: m=19456 with t=1 is outdated, m=19456 with t=2 is not.
    return memory < kArgonMemoryKiB || passes < kArgonTime;
}

} // namespace trivane::service
