/*
 * Checks a minisign signature over a block of data against a given public key, using libsodium's
 * Ed25519. The key and the signature each arrive as base64 of a whole minisign file. Each is split
 * into lines, and its binary lines are decoded and checked for size. Then the key ids are
 * compared, the data signature is checked (either directly or over a BLAKE2b digest), and last the
 * global signature over the data signature plus the trusted comment. Each failure returns one of
 * the shared error texts.
 */
#include "update/minisign.hpp"

#include "core/base64url.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <sodium.h>
#include <string>
#include <vector>

namespace oryn::update {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
constexpr std::size_t key_id_size = 8;
// Each blob is a two-byte algorithm tag and the 8-byte key id, followed by the key or the
// signature: 2 + 8 + 32 = 42 bytes for a key and 2 + 8 + 64 = 74 for a signature.
constexpr std::size_t key_blob_size = 2 + key_id_size + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t signature_blob_size = 2 + key_id_size + crypto_sign_BYTES;

struct PublicKey {
    std::array<unsigned char, key_id_size> key_id {};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key {};
};

enum class Algorithm { Plain, Prehashed };

struct Signature {
    std::string algorithm;
    std::array<unsigned char, key_id_size> key_id {};
    std::array<unsigned char, crypto_sign_BYTES> signature {};
    std::string trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global_signature {};
};

// The lines of a minisign file; a final line break and CR-LF endings are allowed.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    // "a\nb\n" gives two lines, because the final break adds no empty line. "a\n\n" gives "a" and
    // "", so an extra blank line changes the line count that the decoders check exactly.
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<PublicKey> decode_public_key(std::string_view base64)
{
    auto text = base64_decode(base64);
    if (!text)
        return std::nullopt;
    auto lines = lines_of(*text);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return std::nullopt;
    auto blob = base64_decode(lines[1]);
    // Only "Ed" is accepted as a key tag; signatures may also carry "ED".
    if (!blob || blob->size() != key_blob_size || blob->compare(0, 2, "Ed") != 0)
        return std::nullopt;
    PublicKey key;
    std::memcpy(key.key_id.data(), blob->data() + 2, key_id_size);
    std::memcpy(key.key.data(), blob->data() + 2 + key_id_size, key.key.size());
    return key;
}

std::optional<Signature> decode_signature(std::string_view base64)
{
    auto text = base64_decode(base64);
    if (!text)
        return std::nullopt;
    auto lines = lines_of(*text);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return std::nullopt;
    auto blob = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    if (!blob || blob->size() != signature_blob_size || !global || global->size() != crypto_sign_BYTES)
        return std::nullopt;
    Signature signature;
    // The tag is kept as text and checked later in verify_minisign, so an unknown tag is reported
    // as an unexpected algorithm rather than as a bad encoding.
    signature.algorithm = blob->substr(0, 2);
    std::memcpy(signature.key_id.data(), blob->data() + 2, key_id_size);
    std::memcpy(signature.signature.data(), blob->data() + 2 + key_id_size, crypto_sign_BYTES);
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::memcpy(signature.global_signature.data(), global->data(), crypto_sign_BYTES);
    return signature;
}

bool ed25519_holds(unsigned char const* signature, std::string_view message, PublicKey const& key)
{
    return crypto_sign_verify_detached(
               signature, reinterpret_cast<unsigned char const*>(message.data()), message.size(), key.key.data())
        == 0;
}

}

Result<void> verify_minisign(
    std::string_view data, std::string_view signature_base64, std::string_view public_key_base64)
{
    // sodium_init is idempotent and thread-safe; a failure means no usable
    // random source, which verification does not need, but the library asks
    // for it before any other call.
    static bool const sodium_ready = sodium_init() >= 0;
    if (!sodium_ready)
        return fail(verification_failed_text);

    auto key = decode_public_key(public_key_base64);
    if (!key)
        return fail(invalid_encoding_text);
    auto signature = decode_signature(signature_base64);
    if (!signature)
        return fail(invalid_encoding_text);

    Algorithm algorithm;
    if (signature->algorithm == "Ed")
        algorithm = Algorithm::Plain;
    else if (signature->algorithm == "ED")
        algorithm = Algorithm::Prehashed;
    else
        return fail(unexpected_algorithm_text);

    // sodium_memcmp compares in constant time. A mismatch means the file was signed with another
    // key, which is reported separately from a bad signature.
    if (sodium_memcmp(signature->key_id.data(), key->key_id.data(), key_id_size) != 0)
        return fail(other_key_text);

    bool holds;
    if (algorithm == Algorithm::Prehashed) {
        // For "ED" the data is hashed with BLAKE2b to a 64-byte digest, and the Ed25519 signature
        // covers that digest rather than the data.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest {};
        crypto_generichash(
            digest.data(), digest.size(), reinterpret_cast<unsigned char const*>(data.data()), data.size(), nullptr, 0);
        holds = ed25519_holds(signature->signature.data(),
            std::string_view(reinterpret_cast<char const*>(digest.data()), digest.size()), *key);
    } else {
        holds = ed25519_holds(signature->signature.data(), data, *key);
    }
    if (!holds)
        return fail(verification_failed_text);

    // The trusted comment is signed together with the file's signature, so a
    // comment edited after signing is caught even though the file still matches.
    std::string global_message(reinterpret_cast<char const*>(signature->signature.data()), crypto_sign_BYTES);
    // The global message is the 64 raw signature bytes followed by the trusted comment without its
    // prefix.
    global_message += signature->trusted_comment;
    if (!ed25519_holds(signature->global_signature.data(), global_message, *key))
        return fail(verification_failed_text);
    return {};
}

}
