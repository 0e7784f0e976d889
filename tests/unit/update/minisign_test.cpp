#include "core/base64url.hpp"
#include "update/minisign.hpp"
#include "update_fixtures.hpp"

#include <gtest/gtest.h>

using namespace oryn;
using namespace oryn::update;
using oryn::testing::base64_fixture;
using oryn::testing::read_update_fixture;

namespace {

// Turns success into "verified" so that each expectation compares a single string.
std::string error_of(Result<void> const& result) { return result ? "verified" : result.error().message; }

// Rebuilds the text line by line, swapping in line index, and ends every line with '\n'. For
// example, "a\nb" with index 1 and "c" gives "a\nc\n". An index past the last line leaves every
// line as it was.
std::string replace_line(std::string const& text, std::size_t index, std::string const& line)
{
    std::string out;
    std::size_t start = 0;
    for (std::size_t i = 0; start < text.size(); ++i) {
        auto end = text.find('\n', start);
        auto current = text.substr(start, end - start);
        out += (i == index ? line : current) + "\n";
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// Skips index newlines and returns the line up to the next newline, or up to the end. For example,
// "a\nb\nc" with index 1 gives "b". The caller must ask for a line that exists.
std::string line_of(std::string const& text, std::size_t index)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i)
        start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

class MinisignVerification : public ::testing::Test {
protected:
    // The signature member holds the base64 of the file text, the form verify_minisign takes.
    // signature_text keeps the plain lines for editing.
    std::string payload = read_update_fixture("payload.txt");
    std::string key = base64_fixture("test-key.pub");
    std::string signature_text = read_update_fixture("payload.txt.minisig");
    std::string signature = base64_encode(signature_text);
};

}

TEST_F(MinisignVerification, AcceptsPrehashedAndLegacySignaturesOfTheMinisignTool)
{
    ASSERT_EQ(line_of(signature_text, 1).substr(0, 3), "RUR"); // "ED": the prehashed kind
    EXPECT_EQ(error_of(verify_minisign(payload, signature, key)), "verified");
    auto legacy = read_update_fixture("payload.txt.legacy.minisig");
    ASSERT_EQ(line_of(legacy, 1).substr(0, 3), "RWR"); // "Ed": signed over the bytes
    EXPECT_EQ(error_of(verify_minisign(payload, base64_encode(legacy), key)), "verified");
}

TEST_F(MinisignVerification, AcceptsCrLfLineEndings)
{
    std::string crlf;
    // Every '\n' becomes "\r\n", the last one included, so line splitting must also accept the
    // two-byte ending.
    for (char c : signature_text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(error_of(verify_minisign(payload, base64_encode(crlf), key)), "verified");
}

TEST_F(MinisignVerification, RefusesTamperedBytes)
{
    for (auto const& signature_name : { "payload.txt.minisig", "payload.txt.legacy.minisig" }) {
        auto sig = base64_fixture(signature_name);
        std::string flipped = payload;
        // One bit flipped, one byte added, one byte dropped, and an empty payload must all fail
        // with both kinds of signature. The payload needs at least four bytes.
        flipped[3] ^= 0x01;
        EXPECT_EQ(error_of(verify_minisign(flipped, sig, key)), verification_failed_text) << signature_name;
        EXPECT_EQ(error_of(verify_minisign(payload + "x", sig, key)), verification_failed_text) << signature_name;
        EXPECT_EQ(error_of(verify_minisign(payload.substr(1), sig, key)), verification_failed_text) << signature_name;
        EXPECT_EQ(error_of(verify_minisign("", sig, key)), verification_failed_text) << signature_name;
    }
}

TEST_F(MinisignVerification, RefusesSignatureOfAnotherKey)
{
    EXPECT_EQ(error_of(verify_minisign(payload, base64_fixture("payload.txt.other-key.minisig"), key)), other_key_text);
    // And the trusted key's own signature checked against the other key.
    EXPECT_EQ(error_of(verify_minisign(payload, signature, base64_fixture("other-test-key.pub"))), other_key_text);
}

TEST_F(MinisignVerification, RefusesForgedKeyIdWithOtherKeysSignature)
{
    // Someone copies the trusted key id into a signature made with another
    // key: the id matches, the Ed25519 check does not.
    auto other = read_update_fixture("payload.txt.other-key.minisig");
    // Bytes 2 to 9 of both blobs, after the two algorithm bytes, hold the key id. Copying them
    // over makes the ids match while the signature bytes stay those of the other key.
    auto other_blob = *base64_decode(line_of(other, 1));
    auto trusted_key_blob = *base64_decode(line_of(read_update_fixture("test-key.pub"), 1));
    other_blob.replace(2, 8, trusted_key_blob.substr(2, 8));
    auto forged = replace_line(other, 1, base64_encode(other_blob));
    EXPECT_EQ(error_of(verify_minisign(payload, base64_encode(forged), key)), verification_failed_text);
}

TEST_F(MinisignVerification, RefusesEditedTrustedComment)
{
    // The global signature covers the trusted comment, so changing that line breaks the check.
    auto edited = replace_line(signature_text, 2, "trusted comment: timestamp:1765000000\tfile:other.txt");
    EXPECT_EQ(error_of(verify_minisign(payload, base64_encode(edited), key)), verification_failed_text);
    // Only the untrusted comment may change freely.
    auto relabelled = replace_line(signature_text, 0, "untrusted comment: anything at all");
    EXPECT_EQ(error_of(verify_minisign(payload, base64_encode(relabelled), key)), "verified");
}

TEST_F(MinisignVerification, RefusesEditedGlobalSignature)
{
    auto global = *base64_decode(line_of(signature_text, 3));
    // One bit in byte 10 of the decoded global signature is enough to fail.
    global[10] ^= 0x40;
    auto edited = replace_line(signature_text, 3, base64_encode(global));
    EXPECT_EQ(error_of(verify_minisign(payload, base64_encode(edited), key)), verification_failed_text);
}

TEST_F(MinisignVerification, RefusesUnknownAlgorithm)
{
    auto blob = *base64_decode(line_of(signature_text, 1));
    // The first two bytes of the blob name the algorithm, and "Xy" matches no known one.
    blob.replace(0, 2, "Xy");
    auto edited = replace_line(signature_text, 1, base64_encode(blob));
    EXPECT_EQ(error_of(verify_minisign(payload, base64_encode(edited), key)), unexpected_algorithm_text);
}

TEST_F(MinisignVerification, RefusesGarbage)
{
    auto signature_blob = *base64_decode(line_of(signature_text, 1));
    // Each entry breaks the format rather than the cryptography. The cases are a missing file, bad
    // outer base64, a trailing newline, a missing comment prefix, a 73-byte blob, a stray
    // character, a short global signature, and an extra line. All must give invalid_encoding_text,
    // not verification_failed_text.
    std::string const garbage_signatures[] = {
        "",
        "not base64 at all!",
        base64_encode("random words, not a signature file"),
        signature + "\n", // the outer base64 itself must be exact
        base64_encode(line_of(signature_text, 1)), // the bare signature line
        base64_encode(replace_line(signature_text, 0, "comment without the prefix")),
        base64_encode(replace_line(signature_text, 2, "comment: without the trusted prefix")),
        base64_encode(replace_line(signature_text, 1, base64_encode(signature_blob.substr(0, 73)))),
        base64_encode(replace_line(signature_text, 1, line_of(signature_text, 1) + "!")),
        base64_encode(replace_line(signature_text, 3, base64_encode("short"))),
        base64_encode(signature_text + "one line too many\n"),
    };
    for (auto const& garbage : garbage_signatures)
        EXPECT_EQ(error_of(verify_minisign(payload, garbage, key)), invalid_encoding_text) << garbage;

    auto key_text = read_update_fixture("test-key.pub");
    auto key_blob = *base64_decode(line_of(key_text, 1));
    // For the key, a 41-byte blob and foreign algorithm bytes count as encoding errors too. For
    // the signature, unknown algorithm bytes get their own error text.
    std::string const garbage_keys[] = {
        "",
        "%%%",
        base64_encode(line_of(key_text, 1)), // the key line alone, without its comment line
        base64_encode(replace_line(key_text, 1, base64_encode(key_blob.substr(0, 41)))),
        base64_encode(replace_line(key_text, 1, base64_encode("Xy" + key_blob.substr(2)))),
    };
    for (auto const& garbage : garbage_keys)
        EXPECT_EQ(error_of(verify_minisign(payload, signature, garbage)), invalid_encoding_text) << garbage;
}

// A byte above 0x7F in place of a base64 character, in the signature file or
// in the manifest's base64 of it, never stands for that character.
TEST_F(MinisignVerification, RefusesBytesOutsideTheBase64Alphabet)
{
    auto const global = line_of(signature_text, 3);
    // A '/' gives a known base64 position to overwrite with a byte above 0x7F.
    auto const slash = global.find('/');
    ASSERT_NE(slash, std::string::npos);
    for (char stand_in : { '\xAF', '\xFF', '\x80' }) {
        std::string edited = global;
        edited[slash] = stand_in;
        EXPECT_EQ(error_of(verify_minisign(payload, base64_encode(replace_line(signature_text, 3, edited)), key)),
            invalid_encoding_text);
    }
    // The untrusted comment is free text: "x??" puts a '/' into the outer
    // base64 ("eD8/") without touching what the signature covers.
    std::string const outer = base64_encode(replace_line(signature_text, 0, "untrusted comment: abx??"));
    ASSERT_EQ(error_of(verify_minisign(payload, outer, key)), "verified");
    // The '/' of "eD8/" sits at at + 3, and that byte is overwritten in the outer encoding.
    auto const at = outer.find("eD8/");
    ASSERT_NE(at, std::string::npos);
    for (char stand_in : { '\xAF', '\xFF' }) {
        std::string edited = outer;
        edited[at + 3] = stand_in;
        EXPECT_EQ(error_of(verify_minisign(payload, edited, key)), invalid_encoding_text);
    }
}
