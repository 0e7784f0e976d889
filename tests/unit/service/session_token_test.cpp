/*
 * Tests the session token kept in the platform credential store through fakes. store_token writes
 * the token as UTF-16 little-endian bytes under the app id and the "session" key, read_token
 * decodes those bytes back, and delete_token removes the entry. Every read problem counts as
 * signed out: a missing entry, bytes that don't decode, a store error or no store at all. A
 * refused write returns an error whose text starts with "Trousseau" and doesn't include the token.
 * The fixture's stored() returns the raw bytes so the tests can check the encoding itself.
 */
#include "service/session_token.hpp"

#include "support/app_with_fakes.hpp"

#include <gtest/gtest.h>

using namespace oryn;
using Kind = platform::CredentialError::Kind;

namespace {

// The constructor sets the app id so that every entry lands under "app.test.id". stored() reads
// the fake store directly and does not go through read_token.
struct SessionToken : ::testing::Test, oryn::testing::AppWithFakes<> {
    SessionToken() { app.config.app_id = "app.test.id"; }
    std::optional<std::string> stored() { return credentials.get("app.test.id", "session"); }
};

// Three characters give eight bytes: "a" and "é" take one UTF-16 unit each and the emoji takes
// two, so four units of two bytes each.
TEST_F(SessionToken, IsStoredAsUtf16LittleEndianUnderTheApplicationsEntry)
{
    ASSERT_TRUE(store_token(app, "aé😀"));
    EXPECT_EQ(stored(), std::string("a\0\xe9\0\x3d\xd8\x00\xde", 8));
    // A store is exactly one write call to the fake, addressed by the app id and the "session"
    // key.
    EXPECT_EQ(credentials.calls(), (std::vector<std::string> { "write app.test.id/session session.app.test.id" }));
    EXPECT_EQ(read_token(app), "aé😀");
}

// Each store overwrites the same entry, so only the latest token can be read back.
TEST_F(SessionToken, StoringReplacesThePreviousToken)
{
    ASSERT_TRUE(store_token(app, "first"));
    ASSERT_TRUE(store_token(app, "second"));
    EXPECT_EQ(read_token(app), "second");
}

TEST_F(SessionToken, UnusableStoredBytesCountAsSignedOut)
{
    struct Case {
        std::string bytes;
        std::optional<std::string> token;
    };
    std::vector<Case> cases {
        { "", std::nullopt }, { std::string("a\0b", 3), std::nullopt }, // odd length
        { std::string("\x00\xd8", 2), std::nullopt }, // lone high surrogate
        { std::string("\x00\xdc\x41\x00", 4), std::nullopt }, // lone low surrogate
        { std::string("\x3d\xd8\x41\x00", 4), std::nullopt }, // high surrogate then a letter
        { std::string("t\0k\0", 4), "tk" },
        { std::string("\0\0", 2), std::string("\0", 1) }, // a NUL code unit is still a text
    };
    // Each put overwrites the entry left by the previous case. The byte count is streamed with a
    // failure to identify the case, because the bytes themselves may not print.
    for (auto const& c : cases) {
        credentials.put("app.test.id", "session", c.bytes);
        EXPECT_EQ(read_token(app), c.token) << c.bytes.size();
    }
}

// All three causes give the same nullopt: no entry, a read error while a valid entry exists, and a
// missing store.
TEST_F(SessionToken, ReadFailuresCountAsSignedOut)
{
    EXPECT_EQ(read_token(app), std::nullopt); // nothing stored
    credentials.put("app.test.id", "session", encode_token("tok"));
    credentials.read_error = platform::CredentialError { Kind::NoStorageAccess, "locked" };
    EXPECT_EQ(read_token(app), std::nullopt);
    app.platform.credentials = nullptr;
    // The read error is cleared so that only the null store pointer can explain the next nullopt.
    credentials.read_error.reset();
    EXPECT_EQ(read_token(app), std::nullopt);
}

// The entry is found only when both the app id and the "session" key match.
TEST_F(SessionToken, OtherApplicationsEntriesAreNotRead)
{
    credentials.put("other.app", "session", encode_token("foreign"));
    credentials.put("app.test.id", "other", encode_token("foreign"));
    EXPECT_EQ(read_token(app), std::nullopt);
}

// The limit is 2560 bytes of UTF-16, which is 1280 units. Worked through: 1281 letters make 2562
// bytes and are refused. 640 emoji make exactly 2560 bytes and are accepted, and one more letter
// makes 2562 bytes and is refused.
TEST_F(SessionToken, LengthLimitIsCountedInUtf16Units)
{
    EXPECT_TRUE(store_token(app, std::string(1280, 'a')));
    EXPECT_EQ(read_token(app)->size(), 1280u);
    // 640 emoji are 1280 units (2560 UTF-8 bytes more than the limit in bytes).
    std::string emoji;
    for (int i = 0; i < 640; ++i)
        emoji += "😀";
    EXPECT_TRUE(store_token(app, emoji));

    auto refused = store_token(app, std::string(1281, 'a'));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
        "Trousseau : Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    EXPECT_EQ(read_token(app), emoji); // the refused token replaced nothing
    EXPECT_FALSE(store_token(app, emoji + "a"));
}

// Each error kind gets its own prefix after "Trousseau : ". The store's own text follows, except
// for NoEntry, which carries none.
TEST_F(SessionToken, StoreErrorsKeepTheStoresText)
{
    struct Case {
        platform::CredentialError error;
        std::string message;
    };
    std::vector<Case> cases {
        { { Kind::NoStorageAccess, "Cannot autolaunch D-Bus without X11 $DISPLAY" },
            "Trousseau : Couldn't access platform secure storage: Cannot autolaunch D-Bus without X11 $DISPLAY" },
        { { Kind::PlatformFailure, "The secret was not stored" },
            "Trousseau : Platform secure storage failure: The secret was not stored" },
        { { Kind::NoEntry, {} }, "Trousseau : No matching entry found in secure storage" },
    };
    for (auto const& c : cases) {
        credentials.write_error = c.error;
        auto result = store_token(app, "secret-value");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.message);
        // The token must not leak into the error text.
        EXPECT_EQ(result.error().message.find("secret-value"), std::string::npos);
    }
}

// A missing store gives a fixed message of its own, unlike the kinded store errors.
TEST_F(SessionToken, WithoutAStoreStoringIsUnavailable)
{
    app.platform.credentials = nullptr;
    auto result = store_token(app, "t");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Trousseau indisponible.");
}

// delete_token reports nothing, so the only visible effects are the stored entry and the fake's
// call log.
TEST_F(SessionToken, DeleteRemovesAndIgnoresEveryFailure)
{
    ASSERT_TRUE(store_token(app, "t"));
    delete_token(app);
    EXPECT_EQ(stored(), std::nullopt);
    delete_token(app); // nothing stored: ignored
    credentials.delete_error = platform::CredentialError { Kind::PlatformFailure, "x" };
    delete_token(app);
    app.platform.credentials = nullptr;
    delete_token(app);
    // The last recorded call is still the delete made while the store was failing, so the delete
    // with no store reached no store at all.
    EXPECT_EQ(credentials.calls().back(), "delete app.test.id/session");
}

}
