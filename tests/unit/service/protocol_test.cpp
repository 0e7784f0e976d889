/*
 * Exercises the service protocol layer: building the X-Dictation header and the list query,
 * reading the service's JSON replies strictly, and the sign-in, sign-out, list and upload
 * requests. The request tests run on AppWithFakes, whose fake HTTP client records each outgoing
 * request and answers with the reply or transport failure set up before the call, and whose
 * credential store holds the session token. Fixture sets the service URL and app id that the
 * expected URLs and the token's storage key depend on. Reader tests compare both acceptance and
 * the exact error message, so the order in which faults are looked for is checked too.
 */
#include "service/protocol.hpp"

#include "core/base64url.hpp"
#include "service/session_token.hpp"
#include "support/app_with_fakes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

using namespace oryn;
using Headers = platform::HeaderList;

namespace {

// Undoes the URL-safe alphabet and the missing padding before standard decoding: "-" and "_" map
// back to "+" and "/", then "=" is added up to a multiple of four, so "YQ" becomes "YQ==" and
// decodes to "a". A decoding failure yields the text <invalid>, which no expected value matches.
std::string from_base64url(std::string text)
{
    for (auto& c : text)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (text.size() % 4)
        text += '=';
    return base64_decode(text).value_or("<invalid>");
}

// An application handle wired to fakes, with a token already stored.
struct Fixture : ::testing::Test, oryn::testing::AppWithFakes<> {
    Fixture()
    {
        app.config.service_url = "https://svc.example";
        app.config.app_id = "app.test.id";
    }

    // Stores the token in the form encode_token gives, under the app id and the "session" key, as
    // a signed-in app would find it.
    void sign_in_with(std::string token) { credentials.put("app.test.id", "session", encode_token(token)); }
};

// ---- X-Dictation and the query string ----

TEST(DictationHeader, IsBase64urlOfTheCompactObjectWithoutPadding)
{
    // Absent texts are written as JSON null, and app always comes before selection.
    EXPECT_EQ(from_base64url(dictation_header(std::nullopt, std::nullopt)), R"({"app":null,"selection":null})");
    EXPECT_EQ(from_base64url(dictation_header("Éditeur — notes", "a \"b\" \\ c\n/d")),
        "{\"app\":\"Éditeur — notes\",\"selection\":\"a \\\"b\\\" \\\\ c\\n/d\"}");
    // An empty title stays an empty string rather than becoming null.
    EXPECT_EQ(from_base64url(dictation_header(std::string(), std::nullopt)), R"({"app":"","selection":null})");
}

// Unpadded base64 turns each full three bytes into four characters and a leftover one or two bytes
// into two or three; for n = 28 that is 4 * 9 + 2 = 38 characters. The extra lengths cover every
// remainder mod 3, and the alphabet check refuses "+", "/" and "=".
TEST(DictationHeader, LengthFollowsTheUnpaddedFormula)
{
    // The JSON is 28 bytes plus the two texts; pick lengths for n mod 3 = 0, 1, 2.
    for (std::size_t extra : { 0u, 1u, 2u, 3u, 4u, 5u, 100u }) {
        std::string app(extra, 'x');
        std::string header = dictation_header(app, std::nullopt);
        std::size_t n = std::string(R"({"app":"","selection":null})").size() + extra;
        std::size_t expected = 4 * (n / 3) + (n % 3 == 1 ? 2 : n % 3 == 2 ? 3 : 0);
        EXPECT_EQ(header.size(), expected) << extra;
        EXPECT_EQ(header.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
    }
    // Bytes that give "+" and "/" in the standard alphabet come out as "-" and "_".
    std::string header = dictation_header(std::string("\xEF\xBF\xBF?>"), std::nullopt);
    EXPECT_EQ(from_base64url(header), "{\"app\":\"\xEF\xBF\xBF?>\",\"selection\":null}");
}

// The whole header line as it goes out: name, colon and blank, value, CRLF.
std::size_t header_line_size(std::string const& value)
{
    // Adds the 15 bytes of "X-Dictation: " and the CRLF to the value's length.
    return std::string("X-Dictation: \r\n").size() + value.size();
}

// The line the texts would make if nothing were cut: the compact JSON, then
// its unpadded base64url form.
std::size_t uncut_line_size(std::optional<std::string> const& app, std::string const& selection)
{
    // ordered_json keeps app before selection as the header does, so dump() gives the same compact
    // bytes; (bytes * 4 + 2) / 3 is the unpadded base64 length, 38 for 28 bytes.
    nlohmann::ordered_json object { { "app", app ? nlohmann::ordered_json(*app) : nlohmann::ordered_json(nullptr) },
        { "selection", selection } };
    std::size_t bytes = object.dump().size();
    return std::string("X-Dictation: \r\n").size() + (bytes * 4 + 2) / 3;
}

struct CutCase {
    // The selection is lead followed by repeat copies of unit, so a cut is right only if it lands
    // at the end of a whole unit after lead.
    std::string label;
    std::optional<std::string> app;
    std::string lead; // the selection's first characters, before the repeated unit
    std::string unit; // one user-perceived character (or a short word)
    std::size_t repeat;
};

// Prints the label only, since selections reach megabytes.
void PrintTo(CutCase const& c, std::ostream* out) { *out << c.label; }

// Concatenates count copies of unit; repeated("ab", 3) is "ababab".
std::string repeated(std::string const& unit, std::size_t count)
{
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += unit;
    return out;
}

class DictationHeaderCut : public ::testing::TestWithParam<CutCase> { };

// A selection too long for one header line is cut at the end of a character
// as the user sees it (never inside a UTF-8 sequence, never between a letter
// and its combining mark or inside an emoji sequence), keeping as much as the
// line can hold: one more character would take the line to 8 KiB.
TEST_P(DictationHeaderCut, KeepsTheLineUnder8KiBAndAsMuchOfTheSelectionAsFits)
{
    auto const& c = GetParam();
    std::string const selection = c.lead + repeated(c.unit, c.repeat);
    std::string header = dictation_header(c.app, selection);
    // The whole line must stay strictly below the bound, whether or not anything was cut.
    EXPECT_LT(header_line_size(header), dictation_header_line_bound);
    EXPECT_EQ(dictation_header_line_bound, 8192u);
    // When the uncut line would fit, nothing may be cut: the decoded header must equal the full
    // JSON byte for byte.
    if (uncut_line_size(c.app, selection) < dictation_header_line_bound) {
        EXPECT_EQ(
            from_base64url(header), nlohmann::ordered_json({ { "app", *c.app }, { "selection", selection } }).dump());
    }

    // Whatever was cut, the decoded header must still be valid JSON holding exactly app and
    // selection, app first and sent whole.
    auto context = nlohmann::json::parse(from_base64url(header));
    ASSERT_EQ(context.size(), 2u);
    EXPECT_EQ(context.begin().key(), "app");
    EXPECT_EQ(context["app"], c.app ? nlohmann::json(*c.app) : nlohmann::json(nullptr));
    auto sent = context["selection"].get<std::string>();
    // The sent selection is a prefix, so cutting only ever removes the end.
    ASSERT_TRUE(selection.starts_with(sent));
    if (sent == selection)
        return;
    ASSERT_GE(sent.size(), c.lead.size());
    // Since sent starts with the whole lead, the rest must be a whole number of units; with the
    // two-byte "é" an odd remainder means a cut inside a character.
    EXPECT_EQ((sent.size() - c.lead.size()) % c.unit.size(), 0u) << "cut inside a character";
    // The same sent text with one more unit must reach the bound, so the cut leaves no usable room
    // unfilled.
    EXPECT_GE(uncut_line_size(c.app, sent + c.unit), dictation_header_line_bound)
        << "one more character would still have fitted";
}

// For "just under the line bound", title "T" and 6000 "a" make 6028 JSON bytes, 8038 base64
// characters and an 8053-byte line, below 8192, so the selection goes whole. The four-byte cases
// shift the emoji's alignment by one to three leading bytes. Quotes, CRLF and control bytes grow
// when escaped, to two, four and six JSON bytes, so the cut must count escaped size. The last two
// titles, 765 bytes and 1530 escaped bytes, use up part of the line before the selection.
INSTANTIATE_TEST_SUITE_P(Table, DictationHeaderCut,
    ::testing::Values(CutCase { "a short selection is sent whole", "Notes", "", "bonjour ", 10 },
        CutCase { "just under the line bound, sent whole", "T", "", "a", 6000 },
        CutCase { "ASCII, 1.5 MB", "Éditeur", "", "a", 1'500'000 },
        CutCase { "two-byte letters", "Éditeur", "", "é", 400'000 },
        CutCase { "three-byte characters", "Éditeur", "", "€", 300'000 },
        CutCase { "four-byte characters after one ASCII", "Éditeur", "x", "😀", 100'000 },
        CutCase { "four-byte characters after two ASCII", "Éditeur", "xy", "😀", 100'000 },
        CutCase { "four-byte characters after three ASCII", "Éditeur", "xyz", "😀", 100'000 },
        CutCase { "letters with a combining accent", "Éditeur", "", "e\xCC\x81", 100'000 },
        CutCase { "emoji joined into one", "Éditeur", "", "👩‍👩‍👧", 10'000 },
        CutCase { "flags", "Éditeur", "a", "🇫🇷", 10'000 },
        CutCase { "CRLF line breaks, kept whole", "Éditeur", "x", "\r\n", 100'000 },
        CutCase { "quotes escaped in the JSON", "Éditeur", "", "\"", 100'000 },
        CutCase { "control characters escaped as \\u", "Éditeur", "", "\x01", 100'000 },
        CutCase { "no window title", std::nullopt, "", "m", 100'000 },
        CutCase { "a title already long", std::string(repeated("€", 255)), "", "é", 100'000 },
        CutCase { "a title of escaped characters", std::string(repeated("\x01", 255)), "", "é", 100'000 }));

// Neither text is ever refused: a title too long for the line on its own
// (which the foreground window never gives) is cut too, after the whole
// selection, and bytes that are no UTF-8 at all are cut one by one.
TEST(DictationHeader, StaysUnderTheBoundWhateverItIsGiven)
{
    // A 30000-byte title does not fit even alone: the selection is emptied first, then the title
    // is cut, yet more than 5000 of its bytes remain.
    std::string header = dictation_header(repeated("titre ", 5000), std::string("texte"));
    EXPECT_LT(header_line_size(header), dictation_header_line_bound);
    auto context = nlohmann::json::parse(from_base64url(header));
    EXPECT_EQ(context["selection"], "");
    EXPECT_TRUE(repeated("titre ", 5000).starts_with(context["app"].get<std::string>()));
    EXPECT_GT(context["app"].get<std::string>().size(), 5000u);

    // 100000 bytes of 0xFF form no UTF-8 character, so the cut works byte by byte and the line
    // still stays below the bound.
    EXPECT_LT(
        header_line_size(dictation_header(std::nullopt, std::string(100'000, '\xFF'))), dictation_header_line_bound);
    // A 7000-byte title alone makes 7027 JSON bytes and 9370 base64 characters, over the bound; it
    // is cut but stays a string, as the decoded header begins {"app":".
    EXPECT_EQ(from_base64url(dictation_header(repeated("t", 7000), std::nullopt)).substr(0, 8), "{\"app\":\"");
    EXPECT_LT(header_line_size(dictation_header(repeated("t", 7000), std::nullopt)), dictation_header_line_bound);
}

TEST(DictationsQuery, SendsQThenLimit)
{
    // q always comes first, even empty, and limit is fixed at 200; blanks become "+", the
    // characters "&", "=", "?" and "#" are percent-encoded, and "é" becomes its UTF-8 bytes %C3%A9
    // in uppercase hex.
    EXPECT_EQ(dictations_query(""), "?q=&limit=200");
    EXPECT_EQ(dictations_query("réunion & co"), "?q=r%C3%A9union+%26+co&limit=200");
    EXPECT_EQ(dictations_query("a=b?c#d"), "?q=a%3Db%3Fc%23d&limit=200");
}

// ---- readers ----

struct ReaderCase {
    // body is the whole reply text; ok says whether it is accepted, and count how many records it
    // then gives.
    std::string body;
    bool ok;
    std::size_t count = 0;
};

class DictationsReply : public ::testing::TestWithParam<ReaderCase> { };

TEST_P(DictationsReply, AcceptsOnlyWellFormedLists)
{
    auto const& c = GetParam();
    auto list = read_dictations_reply(c.body);
    ASSERT_EQ(list.has_value(), c.ok) << c.body;
    if (list) {
        EXPECT_EQ(list->size(), c.count) << c.body;
    }
}

// A record holding just the four required fields; extra is pasted inside the braces by literal
// concatenation, so it must begin with a comma.
#define ITEM(extra) "{\"id\":1,\"mode\":\"dictation\",\"output\":\"o\",\"createdAt\":\"2026-01-01\"" extra "}"

// A reply that is no object, or an object without "dictations", reads as an empty list, while a
// "dictations" value that is not an array fails. The body must be one JSON value with only blanks
// around it. id must be a plain integer within int64, so 7.5, 12.0, 1e3, "1" and 2^63 fail. A
// repeated key keeps its last value, in a record and for "dictations" itself. Unknown keys such as
// "Title" are skipped, but title or app of the wrong type fails, and the six-value array form is
// refused.
INSTANTIATE_TEST_SUITE_P(Table, DictationsReply,
    ::testing::Values(ReaderCase { "[]", true, 0 }, ReaderCase { "[1,2]", true, 0 }, ReaderCase { "null", true, 0 },
        ReaderCase { "\"text\"", true, 0 }, ReaderCase { "{}", true, 0 }, ReaderCase { "{\"other\":1}", true, 0 },
        ReaderCase { "{\"dictations\":null}", false }, ReaderCase { "{\"dictations\":{}}", false },
        ReaderCase { "{\"dictations\":\"x\"}", false }, ReaderCase { "{\"dictations\":[]}", true, 0 },
        ReaderCase { "", false }, ReaderCase { "{", false }, ReaderCase { "{} {}", false },
        ReaderCase { " \t\r\n{\"dictations\":[" ITEM("") "]} \n", true, 1 },
        ReaderCase { "{\"dictations\":[" ITEM("") "]} x", false },
        ReaderCase { "{\"dictations\":[" ITEM("") "," ITEM(",\"title\":null,\"app\":null") "]}", true, 2 },
        ReaderCase {
            "{\"dictations\":[" ITEM("") ",{\"id\":7.5,\"mode\":\"m\",\"output\":\"o\",\"createdAt\":\"c\"}]}", false },
        ReaderCase { "{\"dictations\":[{\"id\":12.0,\"mode\":\"m\",\"output\":\"o\",\"createdAt\":\"c\"}]}", false },
        ReaderCase { "{\"dictations\":[{\"id\":1e3,\"mode\":\"m\",\"output\":\"o\",\"createdAt\":\"c\"}]}", false },
        ReaderCase { "{\"dictations\":[{\"id\":\"1\",\"mode\":\"m\",\"output\":\"o\",\"createdAt\":\"c\"}]}", false },
        ReaderCase {
            "{\"dictations\":[{\"id\":9223372036854775807,\"mode\":\"m\",\"output\":\"o\",\"createdAt\":\"c\"}]}", true,
            1 },
        ReaderCase {
            "{\"dictations\":[{\"id\":-9223372036854775808,\"mode\":\"m\",\"output\":\"o\",\"createdAt\":\"c\"}]}",
            true, 1 },
        ReaderCase {
            "{\"dictations\":[{\"id\":9223372036854775808,\"mode\":\"m\",\"output\":\"o\",\"createdAt\":\"c\"}]}",
            false },
        ReaderCase { "{\"dictations\":[{\"mode\":\"m\",\"output\":\"o\",\"createdAt\":\"c\"}]}", false },
        ReaderCase { "{\"dictations\":[{\"id\":1,\"output\":\"o\",\"createdAt\":\"c\"}]}", false },
        ReaderCase { "{\"dictations\":[{\"id\":1,\"mode\":\"m\",\"createdAt\":\"c\"}]}", false },
        ReaderCase { "{\"dictations\":[{\"id\":1,\"mode\":\"m\",\"output\":\"o\"}]}", false },
        ReaderCase { "{\"dictations\":[{\"id\":1,\"mode\":null,\"output\":\"o\",\"createdAt\":\"c\"}]}", false },
        ReaderCase { "{\"dictations\":[" ITEM(",\"title\":3") "]}", false },
        ReaderCase { "{\"dictations\":[" ITEM(",\"app\":[]") "]}", false },
        ReaderCase { "{\"dictations\":[" ITEM(",\"Title\":3,\"extra\":{\"a\":[1,2]}") "]}", true, 1 },
        ReaderCase { "{\"dictations\":[" ITEM(",\"id\":2") "]}", true, 1 },
        ReaderCase { "{\"dictations\":[" ITEM(",\"id\":2.5") "]}", false },
        ReaderCase { "{\"dictations\":[\"not a record\"]}", false },
        // A record from the service is an object; the array form is the local files' alone.
        ReaderCase { "{\"dictations\":[[1,\"m\",\"o\",null,\"App\",\"c\"]]}", false },
        ReaderCase { "{\"dictations\":[[1,\"m\",\"o\",null,\"App\"]]}", false },
        ReaderCase { "{\"dictations\":null,\"dictations\":[]}", true, 0 },
        ReaderCase { "{\"dictations\":[],\"dictations\":null}", false }));

// Records keep the reply's order; the first record's second "id", 4, replaces 3, and title or app
// absent or null both read as nullopt.
TEST(DictationsReplyFields, KeepOrderAndOptionalTexts)
{
    auto list = read_dictations_reply(R"({"dictations":[
        {"id":3,"mode":"command","output":"Texte","title":"Titre","app":"Firefox","createdAt":"2026-12-01T10:00:00Z","id":4},
        {"id":-2,"mode":"dictation","output":"é","app":null,"createdAt":"c"}]})");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0], (RemoteDictation { 4, "command", "Texte", "Titre", "Firefox", "2026-12-01T10:00:00Z" }));
    EXPECT_EQ((*list)[1], (RemoteDictation { -2, "dictation", "é", std::nullopt, std::nullopt, "c" }));
}

// A key that differs from a field's name in case or by a blank names no
// field: it is passed over whatever its value, and it does not stand in for
// the field it resembles.
TEST(DictationsReplyFields, KeysMatchExactly)
{
    // The near-miss keys, the empty key included, carry values of many wrong types, yet the record
    // reads as if they were absent.
    auto list = read_dictations_reply("{\"dictations\":[" ITEM(
        ",\"ID\":\"x\",\"createdat\":5,\"Mode\":null,\"output \":1,\"TITLE\":3,\"App\":[],\"\":{}") "]}");
    ASSERT_TRUE(list) << list.error().message;
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0], (RemoteDictation { 1, "dictation", "o", std::nullopt, std::nullopt, "2026-01-01" }));

    // Each near miss leaves a required field absent, so the error names that field.
    std::vector<std::pair<char const*, char const*>> const near_misses {
        { R"({"ID":1,"mode":"m","output":"o","createdAt":"c"})", "missing field `id`" },
        { R"({"id":1,"Mode":"m","output":"o","createdAt":"c"})", "missing field `mode`" },
        { R"({"id":1,"mode":"m","output ":"o","createdAt":"c"})", "missing field `output`" },
        { R"({"id":1,"mode":"m","output":"o","createdat":"c"})", "missing field `createdAt`" },
    };
    for (auto const& [item, message] : near_misses) {
        auto refused = read_dictations_reply(std::string("{\"dictations\":[") + item + "]}");
        ASSERT_FALSE(refused) << item;
        EXPECT_EQ(refused.error().message, message) << item;
    }
}

// The list's records keep the last of a repeated key, so an earlier value of
// the wrong type is no fault; the faults are looked for in the record's field
// order, a missing field before a value of the wrong type.
TEST(DictationsReplyFields, ErrorsFollowTheFieldOrder)
{
    // An earlier value of the wrong type is replaced before it is checked; in the third case a
    // later null clears the title to nullopt, read here as "".
    std::vector<std::pair<char const*, char const*>> const accepted {
        { R"({"id":"x","id":1,"mode":"m","output":"o","createdAt":"c"})", "" },
        { R"({"id":1,"mode":"m","output":"o","title":3,"title":"T","createdAt":"c"})", "T" },
        { R"({"id":1,"mode":"m","output":"o","title":"T","title":null,"createdAt":"c"})", "" },
    };
    for (auto const& [item, title] : accepted) {
        auto list = read_dictations_reply(std::string("{\"dictations\":[") + item + "]}");
        ASSERT_TRUE(list) << item << ": " << list.error().message;
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0].title.value_or(""), title) << item;
    }
    // In the second case id, app and createdAt are all wrong and id is reported, as it comes first
    // in the order id, mode, output, title, app, createdAt; with id right, app is reported before
    // createdAt. In the fourth, id is wrong but createdAt is missing, and the missing field wins.
    // 2^63 is reported as an integer that does not fit i64.
    std::vector<std::pair<char const*, char const*>> const refused {
        { R"({"id":1,"mode":"m","output":"o","title":"T","createdAt":"c","title":3})",
            "invalid type: integer `3`, expected a string for `title`" },
        { R"({"createdAt":5,"app":true,"id":"1","mode":"m","output":"o"})",
            "invalid type: string \"1\", expected i64 for `id`" },
        { R"({"createdAt":5,"app":true,"id":1,"mode":"m","output":"o"})",
            "invalid type: boolean `true`, expected a string for `app`" },
        { R"({"id":"1","mode":"m","output":"o"})", "missing field `createdAt`" },
        { R"({"id":9223372036854775808,"mode":"m","output":"o","createdAt":"c"})",
            "invalid type: integer `9223372036854775808`, expected i64 for `id`" },
        { R"([1,"m","o",null,null,"c"])", "invalid type: sequence, expected struct RemoteDictation" },
        { "null", "invalid type: null, expected struct RemoteDictation" },
    };
    for (auto const& [item, message] : refused) {
        auto list = read_dictations_reply(std::string("{\"dictations\":[") + item + "]}");
        ASSERT_FALSE(list) << item;
        EXPECT_EQ(list.error().message, message) << item;
    }
}

// Each case pairs a reply body with whether read_dictation_reply must accept it.
class DictationReply : public ::testing::TestWithParam<std::pair<std::string, bool>> { };

TEST_P(DictationReply, IsReadStrictly)
{
    auto const& [body, ok] = GetParam();
    EXPECT_EQ(read_dictation_reply(body).has_value(), ok) << body;
}

// An upload answer with all five required fields; extra is pasted in as in ITEM, after a comma.
#define DICT(extra) "{\"id\":5,\"transcript\":\"t\",\"mode\":\"dictation\",\"title\":\"T\",\"output\":\"O\"" extra "}"

// Unlike list records, a repeated key fails here, and title must be a non-null string. id must be
// an integer within int64, so 5.0, "5", null and 18446744073709551615 fail; a leading byte order
// mark, a second value or a trailing letter fail too.
INSTANTIATE_TEST_SUITE_P(Table, DictationReply,
    ::testing::Values(std::pair { std::string(DICT("")), true },
        std::pair { std::string(" \n" DICT("") "\r\n\t "), true },
        std::pair { std::string(DICT(",\"extra\":[1,{\"a\":null}]")), true },
        std::pair { std::string(DICT("") " " DICT("")), false }, std::pair { std::string(DICT("") "x"), false },
        std::pair { std::string(DICT(",\"title\":\"again\"")), false },
        std::pair { std::string(DICT(",\"id\":5")), false },
        std::pair {
            std::string("{\"id\":5,\"transcript\":\"t\",\"mode\":\"m\",\"title\":null,\"output\":\"O\"}"), false },
        std::pair { std::string("{\"id\":5,\"transcript\":\"t\",\"mode\":\"m\",\"output\":\"O\"}"), false },
        std::pair { std::string("{\"id\":5,\"mode\":\"m\",\"title\":\"T\",\"output\":\"O\"}"), false },
        std::pair { std::string("{\"id\":5,\"transcript\":3,\"mode\":\"m\",\"title\":\"T\",\"output\":\"O\"}"), false },
        std::pair {
            std::string("{\"id\":\"5\",\"transcript\":\"t\",\"mode\":\"m\",\"title\":\"T\",\"output\":\"O\"}"), false },
        std::pair {
            std::string("{\"id\":5.0,\"transcript\":\"t\",\"mode\":\"m\",\"title\":\"T\",\"output\":\"O\"}"), false },
        std::pair {
            std::string(
                "{\"id\":18446744073709551615,\"transcript\":\"t\",\"mode\":\"m\",\"title\":\"T\",\"output\":\"O\"}"),
            false },
        std::pair {
            std::string("{\"id\":null,\"transcript\":\"t\",\"mode\":\"m\",\"title\":\"T\",\"output\":\"O\"}"), false },
        std::pair { std::string("[5,\"t\",\"m\",\"T\",\"O\"]"), false },
        std::pair { std::string("[5,\"t\",\"m\",\"T\",\"O\",\"extra\"]"), false },
        std::pair { std::string("null"), false }, std::pair { std::string(""), false },
        std::pair { std::string("\xEF\xBB\xBF" DICT("")), false }));

TEST(DictationReplyFields, AreReadIntoTheRecord)
{
    // Keys may come in any order; the record's members follow the order id, transcript, mode,
    // title, output.
    auto dictation = read_dictation_reply(
        R"({"output":"Bonjour.","title":"Note","mode":"command","transcript":"bonjour","id":-7})");
    ASSERT_TRUE(dictation);
    EXPECT_EQ(*dictation, (Dictation { -7, "bonjour", "command", "Note", "Bonjour." }));
}

// The upload's answer refuses any key given twice, a field's or not, before
// it looks at a value; then a missing field comes before a value of the wrong
// type, and both are looked for in the record's field order.
TEST(DictationReplyFields, ErrorsFollowTheFieldOrder)
{
    // The first case's id is both repeated and of the wrong type, and the repeat is reported. In
    // {"a":1,"b":[],"a":{},"b":2} the reply names a, whose repeat comes before b's. With only id
    // present, the missing transcript is reported rather than id's type; with all five present and
    // id a string, id is reported before transcript's integer.
    std::vector<std::pair<char const*, char const*>> const cases {
        { R"({"id":"x","id":5})", "duplicate field `id`" },
        { R"({"transcript":3,"z":1,"z":2})", "duplicate field `z`" },
        { R"({"a":1,"b":[],"a":{},"b":2})", "duplicate field `a`" },
        { R"({"id":"x"})", "missing field `transcript`" },
        { R"({"output":1,"title":2,"mode":3,"transcript":4})", "missing field `id`" },
        { R"({"output":1,"title":2,"mode":3,"transcript":4,"id":"5"})",
            "invalid type: string \"5\", expected i64 for `id`" },
        { R"({"output":1,"title":2,"mode":3,"transcript":4,"id":5})",
            "invalid type: integer `4`, expected a string for `transcript`" },
        { R"({"output":"O","title":null,"mode":"m","transcript":"t","id":5})",
            "invalid type: null, expected a string for `title`" },
        { R"([5,"t","m","T","O"])", "invalid type: sequence, expected struct Dictation" },
        { R"("text")", "invalid type: string \"text\", expected struct Dictation" },
    };
    for (auto const& [body, message] : cases) {
        auto dictation = read_dictation_reply(body);
        ASSERT_FALSE(dictation) << body;
        EXPECT_EQ(dictation.error().message, message) << body;
    }
}

TEST(ReadUserName, WalksTwoObjects)
{
    struct Case {
        // name is the string user.name should hold, or none where no string is expected.
        std::string body;
        std::optional<std::string> name; // none: no string there
    };
    // read_user_name gives a pointer into the parsed value at user.name, or none, and the caller
    // still checks it holds a string. A name absent, null or a number, or user not an object,
    // gives no string, and keys match case exactly. A repeated key keeps its last value at both
    // levels, so the last two cases give B and C.
    std::vector<Case> cases {
        { R"({"token":"t","user":{"name":"Ana"}})", "Ana" },
        { R"({"token":"t","user":{"name":""}})", "" },
        { R"({"token":"t"})", std::nullopt },
        { R"({"token":"t","user":["Ana"]})", std::nullopt },
        { R"({"token":"t","user":{"name":null}})", std::nullopt },
        { R"({"token":"t","user":{"name":7}})", std::nullopt },
        { R"({"token":"t","user":"Ana"})", std::nullopt },
        { R"({"token":"t","user":{"Name":"Ana"}})", std::nullopt },
        { R"({"token":"t","user":{"name":"A"},"user":{"name":"B"}})", "B" },
        { R"({"token":"t","user":{"name":"A","name":"C"}})", "C" },
    };
    for (auto const& c : cases) {
        auto parsed = json::parse(c.body);
        ASSERT_TRUE(parsed) << c.body;
        auto const* name = read_user_name(*parsed);
        if (c.name) {
            ASSERT_TRUE(name && name->is_string()) << c.body;
            EXPECT_EQ(name->text, *c.name);
        } else {
            EXPECT_FALSE(name && name->is_string()) << c.body;
        }
    }
}

// ---- sign-in ----

TEST_F(Fixture, SignInSendsTheRequestExactly)
{
    http.reply(200, R"({"token":"tok-1","user":{"name":"Zoé"}})");
    // Email and password hold a quote, backslash, newline, "/" and a control byte so the body's
    // escaping can be checked.
    auto result = request_sign_in(app, "a\"b@x.fr", "p\\w\u00e9\n/\x01");
    ASSERT_TRUE(result) << result.error().message;
    auto requests = http.requests();
    ASSERT_EQ(requests.size(), 1u);
    auto const& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://svc.example/api/auth/sign-in/email");
    // Origin carries the service URL itself, and no Authorization header is sent.
    EXPECT_EQ(
        request.headers, (Headers { { "Origin", "https://svc.example" }, { "Content-Type", "application/json" } }));
    EXPECT_EQ(request.body, "{\"email\":\"a\\\"b@x.fr\",\"password\":\"p\\\\w\u00e9\\n/\\u0001\"}");
    EXPECT_EQ(request.timeout, std::chrono::seconds(120));
    // The email returned is the one given; the name comes from user.name and the token is stored.
    EXPECT_EQ(result->email, "a\"b@x.fr");
    EXPECT_EQ(result->name, "Zoé");
    EXPECT_EQ(read_token(app), "tok-1");
}

struct SignInOutcome {
    std::string label;
    // status none makes the transport fail, complete false delivers the body as cut off, and
    // message none means success is expected.
    std::optional<int> status; // none: transport failure
    std::string body;
    std::optional<std::string> message; // none: success
    bool complete = true;
};

class SignInOutcomes : public Fixture, public ::testing::WithParamInterface<SignInOutcome> { };

TEST_P(SignInOutcomes, GiveTheirMessageAndStoreOnlyOnSuccess)
{
    auto const& c = GetParam();
    // An older token is stored first so a failure can be seen to leave it in place.
    sign_in_with("old-token");
    if (c.status)
        http.reply(*c.status, c.body, c.complete);
    else
        http.fail(platform::TransportFailure::Tls);
    auto result = request_sign_in(app, "me@x.fr", "pw");
    if (c.message) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, *c.message);
        EXPECT_EQ(read_token(app), "old-token");
    } else {
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(read_token(app), "new");
    }
}

// A 401 gives a fixed message even when the body has an "error" text, while 403 passes that text
// on. Other non-2xx statuses, 302 included, name the status and its reason phrase. A 200 with
// invalid JSON, trailing data, a missing or non-string token, an array or a cut-off body is
// unreadable. 201 succeeds, a user of the wrong shape is no fault, and a repeated token keeps its
// last value.
INSTANTIATE_TEST_SUITE_P(Table, SignInOutcomes,
    ::testing::Values(SignInOutcome { "transport", std::nullopt, "", "Serveur injoignable. Vérifie ta connexion." },
        SignInOutcome { "s401", 401, R"({"error":"ignored"})", "E-mail ou mot de passe incorrect." },
        SignInOutcome { "s403", 403, R"({"error":"Compte bloqué"})", "Compte bloqué" },
        SignInOutcome { "s500", 500, "oops", "Erreur du serveur (500 Internal Server Error)." },
        SignInOutcome { "s302", 302, "", "Erreur du serveur (302 Found)." },
        SignInOutcome { "invalid", 200, "{", "Réponse illisible du serveur." },
        SignInOutcome { "trailing", 200, R"({"token":"new"} {})", "Réponse illisible du serveur." },
        SignInOutcome { "number", 200, R"({"token":42})", "Réponse illisible du serveur." },
        SignInOutcome { "nulltoken", 200, R"({"token":null})", "Réponse illisible du serveur." },
        SignInOutcome { "missing", 200, R"({"user":{"name":"x"}})", "Réponse illisible du serveur." },
        SignInOutcome { "array", 200, R"(["new"])", "Réponse illisible du serveur." },
        SignInOutcome { "cutbody", 200, R"({"token":"new"})", "Réponse illisible du serveur.", false },
        SignInOutcome { "ok", 200, R"({"token":"new"})", std::nullopt },
        SignInOutcome { "created", 201, R"({"token":"new","user":["x"]})", std::nullopt },
        SignInOutcome { "duplicate", 200, R"({"token":"old","token":"new"})", std::nullopt }),
    [](auto const& info) { return info.param.label; });

TEST_F(Fixture, SignInWithoutNameGivesTheEmptyName)
{
    http.reply(200, R"({"token":"t","user":{"email":"x"}})");
    // A user object without name yields an empty name rather than a failure.
    auto result = request_sign_in(app, "me@x.fr", "pw");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->name, "");
}

TEST_F(Fixture, SignInReportsTheStoresRefusal)
{
    // The message puts "Trousseau : " before the kind's description and then the store's own
    // detail.
    credentials.write_error = platform::CredentialError { platform::CredentialError::Kind::NoStorageAccess, "no bus" };
    http.reply(200, R"({"token":"t"})");
    auto result = request_sign_in(app, "me@x.fr", "pw");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Trousseau : Couldn't access platform secure storage: no bus");
}

TEST_F(Fixture, SignInWithoutAStoreSaysItIsUnavailable)
{
    // A null store pointer gives its own message even after a successful reply.
    app.platform.credentials = nullptr;
    http.reply(200, R"({"token":"t"})");
    auto result = request_sign_in(app, "me@x.fr", "pw");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Trousseau indisponible.");
}

// ---- sign-out ----

TEST_F(Fixture, SignOutSendsTheRequestExactlyAndIgnoresTheOutcome)
{
    http.reply(500, "boom");
    // The 500 reply and the later timeout do not stop the second call; only the requests sent are
    // checked.
    request_sign_out(app, "tok en");
    http.fail(platform::TransportFailure::Timeout);
    request_sign_out(app, "again");
    auto requests = http.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].url, "https://svc.example/api/auth/sign-out");
    // The token goes into Bearer as given, blank included, between Origin and Content-Type, with
    // "{}" as body.
    EXPECT_EQ(requests[0].headers,
        (Headers { { "Origin", "https://svc.example" }, { "Authorization", "Bearer tok en" },
            { "Content-Type", "application/json" } }));
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_TRUE(requests[0].head_only); // the reply body is never waited for
}

// ---- dictations list ----

TEST_F(Fixture, DictationsListSendsQueryAndBearerOnly)
{
    // A non-ASCII token is sent exactly as stored.
    sign_in_with("tök");
    http.reply(200, R"({"dictations":[]})");
    auto list = fetch_remote_history(app, "été 2");
    ASSERT_TRUE(list);
    auto requests = http.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The query is encoded as dictations_query does, so "été 2" becomes q=%C3%A9t%C3%A9+2.
    EXPECT_EQ(requests[0].url, "https://svc.example/api/m/dictations?q=%C3%A9t%C3%A9+2&limit=200");
    // A list request carries only the bearer header: no Origin and no Content-Type.
    EXPECT_EQ(requests[0].headers, (Headers { { "Authorization", "Bearer tök" } }));
    EXPECT_EQ(requests[0].body, "");
}

TEST_F(Fixture, DictationsListWithoutTokenMakesNoRequest)
{
    // Without a stored token, and then with an empty one, the call fails before any request.
    EXPECT_FALSE(fetch_remote_history(app, "x"));
    credentials.put("app.test.id", "session", encode_token(""));
    EXPECT_FALSE(fetch_remote_history(app, "x"));
    EXPECT_TRUE(http.requests().empty());
}

TEST_F(Fixture, DictationsListFailsOnEveryBadOutcome)
{
    sign_in_with("t");
    // Transport failure, 401, 503, a truncated body, a cut-off reply and a 204 each fail; a 200
    // whose body is an array reads as an empty list, as in the reader cases.
    http.fail(platform::TransportFailure::Connect);
    EXPECT_FALSE(fetch_remote_history(app, ""));
    http.reply(401, R"({"dictations":[]})");
    EXPECT_FALSE(fetch_remote_history(app, ""));
    http.reply(503, "");
    EXPECT_FALSE(fetch_remote_history(app, ""));
    http.reply(200, "{\"dictations\":");
    EXPECT_FALSE(fetch_remote_history(app, ""));
    http.reply(200, R"({"dictations":[]})", false);
    EXPECT_FALSE(fetch_remote_history(app, ""));
    http.reply(204, "");
    EXPECT_FALSE(fetch_remote_history(app, ""));
    http.reply(200, "[]");
    auto empty = fetch_remote_history(app, "");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(read_token(app), "t"); // a 401 does not sign out
}

TEST_F(Fixture, DictationsListWithTokenGivenByTheCaller)
{
    http.reply(200, R"({"dictations":[{"id":1,"mode":"m","output":"o","createdAt":"c"}]})");
    // The token given by the caller is used even with none stored.
    auto list = fetch_remote_history(app, "given", "q");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(http.requests().at(0).headers, (Headers { { "Authorization", "Bearer given" } }));
}

// ---- upload ----

TEST_F(Fixture, UploadSendsTheRequestExactly)
{
    sign_in_with("secret-token");
    http.reply(200, DICT(""));
    // The length argument keeps the two NUL bytes, so the body is compared as raw bytes, not as a
    // C string.
    std::string wav("RIFF\0\0\xff\x01", 8);
    auto result = upload_dictation(app, wav, "audio/wav", "Terminal", std::nullopt);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, (Dictation { 5, "t", "dictation", "T", "O" }));
    auto requests = http.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].url, "https://svc.example/api/m/dictate");
    // Exactly three headers, in order: bearer token, the content type passed in, then X-Dictation
    // built from the title with no selection.
    ASSERT_EQ(requests[0].headers.size(), 3u);
    EXPECT_EQ(requests[0].headers[0], (std::pair<std::string, std::string> { "Authorization", "Bearer secret-token" }));
    EXPECT_EQ(requests[0].headers[1], (std::pair<std::string, std::string> { "Content-Type", "audio/wav" }));
    EXPECT_EQ(requests[0].headers[2].first, "X-Dictation");
    EXPECT_EQ(from_base64url(requests[0].headers[2].second), R"({"app":"Terminal","selection":null})");
    EXPECT_EQ(requests[0].body, wav);
}

struct UploadOutcome {
    std::string label;
    // status none makes the upload's transport time out; message none means success is expected.
    std::optional<int> status;
    std::string body;
    std::optional<std::string> message;
};

class UploadOutcomes : public Fixture, public ::testing::WithParamInterface<UploadOutcome> { };

TEST_P(UploadOutcomes, GiveTheirMessage)
{
    auto const& c = GetParam();
    sign_in_with("t");
    if (c.status)
        http.reply(*c.status, c.body);
    else
        http.fail(platform::TransportFailure::Timeout);
    auto result = upload_dictation(app, "wav", "audio/wav", std::nullopt, std::nullopt);
    if (c.message) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, *c.message);
    } else {
        EXPECT_TRUE(result) << result.error().message;
    }
    // The stored token survives every outcome, 401 included.
    EXPECT_EQ(read_token(app), "t");
}

// A 401 gives a fixed message unless the body has "message", and a 413 passes on "error". A null
// title and two concatenated records are unreadable, while an unknown key is accepted.
INSTANTIATE_TEST_SUITE_P(Table, UploadOutcomes,
    ::testing::Values(UploadOutcome { "transport", std::nullopt, "", "Serveur injoignable." },
        UploadOutcome { "s401", 401, "", "Session expirée, reconnecte-toi." },
        UploadOutcome { "s401message", 401, R"({"message":"Jeton expiré"})", "Jeton expiré" },
        UploadOutcome { "s413", 413, R"({"error":"Enregistrement trop long"})", "Enregistrement trop long" },
        UploadOutcome { "s500", 500, "<h1>", "Erreur du serveur (500 Internal Server Error)." },
        UploadOutcome { "nulltitle", 200,
            "{\"id\":1,\"transcript\":\"t\",\"mode\":\"m\",\"title\":null,\"output\":\"o\"}",
            "Réponse illisible du serveur." },
        UploadOutcome { "second", 200, DICT("") DICT(""), "Réponse illisible du serveur." },
        UploadOutcome { "extra", 200, DICT(",\"more\":true"), std::nullopt }),
    [](auto const& info) { return info.param.label; });

TEST_F(Fixture, UploadWithoutTokenMakesNoRequest)
{
    // Without a stored token the upload fails with a sign-in message and sends nothing.
    auto result = upload_dictation(app, "wav", "audio/wav", std::nullopt, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Connecte-toi d'abord dans Oryn.");
    EXPECT_TRUE(http.requests().empty());
}

}
