/*
 * Checks history search and the merge of local and remote entries. history_query_text trims
 * Unicode white space and lower-cases, and filter_local_history matches the result against item
 * text only. digit_runs and created_at_millis turn remote time stamps into milliseconds, carrying
 * out-of-range fields and wrapping on overflow, checked against an independent day-count formula.
 * merge drops remote ids already present, sorts newest first and keeps 500. history_reply reads
 * the history file, filters it, passes the normalised query to the fetch callback and merges the
 * result.
 */
#include "core/json_value.hpp"
#include "history_fixture.hpp"
#include "service/history_query.hpp"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <limits>

using namespace oryn;
using oryn::testing::HistoryFixture;

namespace {

struct TextCase {
    char const* name;
    std::string input;
    std::string expected;
};

// Makes gtest name a failing case instead of dumping its bytes.
void PrintTo(TextCase const& value, std::ostream* out) { *out << value.name; }

// A remote dictation with fixed mode and title and no app; only id, output and time vary.
RemoteDictation remote(std::int64_t id, std::string output, std::string created_at)
{
    return RemoteDictation { .id = id,
        .mode = "dictation",
        .output = std::move(output),
        .title = "R",
        .app = std::nullopt,
        .createdAt = std::move(created_at) };
}

// Ids are optional so that entries without one show up as nullopt.
std::vector<std::optional<std::int64_t>> ids(std::vector<Item> const& items)
{
    std::vector<std::optional<std::int64_t>> out;
    for (auto const& item : items)
        out.push_back(item.id);
    return out;
}

// An unparsable reply records a test failure and yields an empty list.
std::vector<std::optional<std::int64_t>> ids(std::string const& reply)
{
    auto items = parse_history(reply);
    EXPECT_TRUE(items.has_value()) << reply;
    return items ? ids(*items) : std::vector<std::optional<std::int64_t>> {};
}

// The fallback form of the conversion, written independently of the code
// under test: both must give the same wrapped value for any six numbers.
std::int64_t reference_millis(std::array<std::int64_t, 6> v)
{
    // Arithmetic runs on unsigned values so overflow wraps with defined results, then is cast
    // back.
    auto u = [](std::int64_t x) { return static_cast<std::uint64_t>(x); };
    auto s = [](std::uint64_t x) { return static_cast<std::int64_t>(x); };
    // a is 1 for January and February and 0 from March on, so the year starts in March and a leap
    // day falls at its end; for month 15, 14 minus 15 wraps to -1, and -1/12 truncates to 0.
    std::int64_t a = s(u(14) - u(v[1])) / 12;
    std::int64_t y = s(u(v[0]) + 4800 - u(a));
    // Months counted from March: March gives 0, January 10, February 11.
    std::int64_t m = s(u(v[1]) + 12 * u(a) - 3);
    // (153m+2)/5 is the number of days before month m of a March-based year: m=1 gives 31; the
    // year terms add 365 days a year plus leap days.
    std::uint64_t days = u(v[2]) + u(s(153 * u(m) + 2) / 5) + 365 * u(y) + u(y / 4) - u(y / 100) + u(y / 400);
    // The subtracted constant is what the same formula gives for 1970-01-01T00:00:00: day count
    // 2472633 times 86400000 ms, which makes the epoch zero.
    std::uint64_t total = (days * 86400 + u(v[3]) * 3600 + u(v[4]) * 60 + u(v[5])) * 1000 - 213635491200000ULL;
    return s(total);
}

}

class QueryText : public ::testing::TestWithParam<TextCase> { };

TEST_P(QueryText, IsTrimmedAndLowerCased) { EXPECT_EQ(history_query_text(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, QueryText,
    ::testing::Values(TextCase { "ascii_with_blanks", "  Bonjour  ", "bonjour" },
        TextCase { "inner_white_space_kept", "\tDeux  Mots\n", "deux  mots" },
        TextCase { "no_break_and_ideographic_spaces", "\u00A0\u3000 \u2028\u0085", "" },
        TextCase { "unicode_white_space_trimmed", "\u202F\u205FÉTÉ\u1680\u2009", "été" },
        TextCase { "sharp_s_not_folded", "STRAßE", "straße" }, TextCase { "dotted_capital_i_expands", "İ", "i\u0307" },
        TextCase { "final_sigma", "ΟΔΟΣ", "οδος" }, TextCase { "final_sigma_before_blank", "ΑΣ Β", "ας β" },
        TextCase { "lone_sigma", "Σ", "σ" }, TextCase { "medial_sigma", "ΣΑΣΑ", "σασα" }),
    [](auto const& info) { return std::string(info.param.name); });

// Matches lower-cased item text only: title, mode and app holding "strasse" do not match, ß does
// not fold to ss, and an empty query returns the list unchanged.
TEST(LocalFilter, SearchesLowerCasedTextOnly)
{
    std::vector<Item> items {
        Item { .id = 1, .text = "Un ÉTÉ chaud", .title = "", .mode = "dictation", .app = std::nullopt, .at = 1 },
        Item { .id = 2, .text = "Straße", .title = "strasse", .mode = "strasse", .app = "strasse", .at = 2 },
        Item { .id = 3, .text = "Été indien", .title = "", .mode = "dictation", .app = std::nullopt, .at = 3 },
    };
    EXPECT_EQ(ids(filter_local_history(items, history_query_text("ÉTÉ"))),
        (std::vector<std::optional<std::int64_t>> { 1, 3 }));
    EXPECT_TRUE(filter_local_history(items, history_query_text("strasse")).empty());
    EXPECT_EQ(ids(filter_local_history(items, history_query_text("STRAßE"))),
        (std::vector<std::optional<std::int64_t>> { 2 }));
    EXPECT_EQ(filter_local_history(items, ""), items);
}

// Only ASCII 0-9 runs count, at most six, with leading zeros dropped; a run above the int64
// maximum is not kept.
TEST(DigitRuns, TakesFirstSixRunsOfAsciiDigits)
{
    using V = std::vector<std::int64_t>;
    EXPECT_EQ(digit_runs("2024-02-29T12:34:56.789Z"), (V { 2024, 2, 29, 12, 34, 56 }));
    EXPECT_EQ(digit_runs("a1b22é333 -4"), (V { 1, 22, 333, 4 }));
    EXPECT_EQ(digit_runs("0007/08"), (V { 7, 8 }));
    EXPECT_EQ(digit_runs("\uFF11\uFF12 ٣"), V {}); // full-width and Arabic-Indic digits are separators
    EXPECT_EQ(digit_runs(""), V {});
    EXPECT_EQ(digit_runs("9223372036854775807 1"), (V { std::numeric_limits<std::int64_t>::max(), 1 }));
    // An overlong run still uses up one of the six places.
    EXPECT_EQ(digit_runs("9223372036854775808 1 2 3 4 5 6"), (V { 1, 2, 3, 4, 5 }));
    // The overlong year takes a place and is dropped, leaving five values.
    EXPECT_EQ(digit_runs("99999999999999999999-01-01T00:00:00"), (V { 1, 1, 0, 0, 0 }));
}

struct MillisCase {
    char const* name;
    std::string text;
    std::int64_t expected;
};

void PrintTo(MillisCase const& value, std::ostream* out) { *out << value.name; }

class CreatedAt : public ::testing::TestWithParam<MillisCase> { };

TEST_P(CreatedAt, GivesMillisecondsSinceEpoch)
{
    EXPECT_EQ(created_at_millis(GetParam().text), GetParam().expected) << GetParam().text;
}

// The first six runs are year to second in UTC; a fraction or offset only adds later runs, which
// are ignored. Out-of-range fields carry: month 13 is January 2025 and month 0 is December 2023.
// Month 15 gives m=12, and (153·12+2)/5 is 367 days after 1 March 2024, which is 3 March 2025.
// Fewer than six runs or an overlong first run give 0.
INSTANTIATE_TEST_SUITE_P(Values, CreatedAt,
    ::testing::Values(MillisCase { "new_year", "2024-01-01T00:00:00", 1704067200000 },
        MillisCase { "leap_day_with_fraction", "2024-02-29T12:34:56.789Z", 1709210096000 },
        MillisCase { "offset_ignored", "2024-01-01T00:00:00+02:00", 1704067200000 },
        MillisCase { "before_epoch", "1969-12-31T23:59:59Z", -1000 }, MillisCase { "epoch", "1970-01-01 00:00:00", 0 },
        MillisCase { "month_13", "2024-13-01T00:00:00", 1735689600000 },
        MillisCase { "month_0_is_december_before", "2024-00-01T00:00:00", 1701388800000 },
        MillisCase { "day_0_is_last_day_before", "2024-03-00T00:00:00", 1709164800000 },
        MillisCase { "second_60_carries", "2023-12-31T23:59:60", 1704067200000 },
        MillisCase { "hour_25_carries", "2023-12-31T25:00:00", 1704070800000 },
        MillisCase { "month_15_two_days_after_march", "2024-15-01T00:00:00", 1740960000000 },
        MillisCase { "date_only", "2024-01-01", 0 }, MillisCase { "five_numbers", "2024-01-01T00:00", 0 },
        MillisCase { "overlong_first_run", "99999999999999999999-01-01T00:00:00", 0 }, MillisCase { "empty", "", 0 }),
    [](auto const& info) { return std::string(info.param.name); });

// On values far outside any calendar, the wrapped result must equal the reference formula exactly.
TEST(CreatedAtWrapping, MatchesTheDayCountFormOnExtremeValues)
{
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    std::vector<std::array<std::int64_t, 6>> cases {
        { max, 1, 1, 0, 0, 0 },
        { 1, max, 1, 0, 0, 0 },
        { 2024, 1, max, 0, 0, 0 },
        { 2024, 1, 1, max, max, max },
        { 0, 0, 0, 0, 0, 0 },
        { max, max, max, max, max, max },
        { 12345678901234, 99, 77, 123456789, 0, 9 },
    };
    for (auto const& v : cases) {
        // Joined with separators so digit_runs reads the same six numbers back; no value exceeds
        // the int64 maximum, so no run is overlong.
        std::string text = std::to_string(v[0]) + "-" + std::to_string(v[1]) + "-" + std::to_string(v[2]) + "T"
            + std::to_string(v[3]) + ":" + std::to_string(v[4]) + ":" + std::to_string(v[5]);
        EXPECT_EQ(created_at_millis(text), reference_millis(v)) << text;
    }
}

// Remote 7 and 8 are dropped because local has those ids, and the second remote 9 because the
// first is taken. Local duplicates and id-less entries are kept, and everything is sorted by time.
TEST(Merge, SkipsRemoteIdsAlreadyInTheList)
{
    std::vector<Item> local {
        Item { .id = 7, .text = "local seven", .title = "L", .mode = "m", .app = "A", .at = 100 },
        Item { .id = 8, .text = "first eight", .title = "", .mode = "m", .app = std::nullopt, .at = 90 },
        Item { .id = 8, .text = "second eight", .title = "", .mode = "m", .app = std::nullopt, .at = 80 },
        Item { .id = std::nullopt, .text = "no id", .title = "", .mode = "m", .app = std::nullopt, .at = 70 },
    };
    std::vector<RemoteDictation> remote_list {
        remote(7, "remote seven", "2030-01-01T00:00:00"),
        remote(9, "first nine", "2000-01-01T00:00:00"),
        remote(9, "second nine", "2031-01-01T00:00:00"),
        remote(8, "remote eight", "2000-01-01T00:00:00"),
    };
    auto merged = merge(local, remote_list);
    ASSERT_EQ(ids(merged), (std::vector<std::optional<std::int64_t>> { 9, 7, 8, 8, std::nullopt }));
    EXPECT_EQ(merged[0].text, "first nine");
    EXPECT_EQ(merged[1], local[0]); // the local entry keeps its own fields and time
    EXPECT_EQ(merged[2].text, "first eight");
    EXPECT_EQ(merged[3].text, "second eight");
}

// A missing title becomes "", a missing app null, and a date-only stamp 0 ms.
TEST(Merge, ConvertsRemoteFieldsWithEmptyTitleAndNullApp)
{
    std::vector<RemoteDictation> remote_list {
        RemoteDictation { .id = 5,
            .mode = "command",
            .output = "Texte",
            .title = std::nullopt,
            .app = std::nullopt,
            .createdAt = "2024-01-01T00:00:00Z" },
        RemoteDictation { .id = 6,
            .mode = "dictation",
            .output = "Autre",
            .title = "Titre",
            .app = "Firefox",
            .createdAt = "2024-01-01" },
    };
    EXPECT_EQ(serialize_items(merge({}, remote_list)),
        R"([{"id":5,"text":"Texte","title":"","mode":"command","app":null,"at":1704067200000},)"
        R"({"id":6,"text":"Autre","title":"Titre","mode":"dictation","app":"Firefox","at":0}])");
}

// Equal times keep local entries first, in list order, then remote ones; "nonsense" gives 0, which
// still sorts above local entry 2 at -5 ms.
TEST(Merge, SortsNewestFirstKeepingLocalBeforeRemoteOnTies)
{
    std::vector<Item> local {
        Item { .id = 1, .text = "a", .title = "", .mode = "m", .app = std::nullopt, .at = 1704067200000 },
        Item { .id = 2, .text = "b", .title = "", .mode = "m", .app = std::nullopt, .at = -5 },
        Item { .id = 3, .text = "c", .title = "", .mode = "m", .app = std::nullopt, .at = 1704067200000 },
    };
    std::vector<RemoteDictation> remote_list {
        remote(10, "x", "2024-01-01T00:00:00"),
        remote(11, "y", "2025-01-01T00:00:00"),
        remote(12, "z", "2024-01-01T00:00:00"),
        remote(13, "w", "nonsense"),
    };
    EXPECT_EQ(ids(merge(local, remote_list)), (std::vector<std::optional<std::int64_t>> { 11, 1, 3, 10, 12, 13, 2 }));
}

// Local entries fall on even seconds and remote ones on odd seconds, so all 680 times differ and
// the cut after 500 is unambiguous.
TEST(Merge, KeepsThe500Newest)
{
    std::vector<Item> local;
    for (int i = 0; i < 480; ++i)
        local.push_back(Item { .id = i,
            .text = "l",
            .title = "",
            .mode = "m",
            .app = std::nullopt,
            .at = 1704067200000 + static_cast<std::int64_t>(i) * 2000 });
    std::vector<RemoteDictation> remote_list;
    for (int i = 0; i < 200; ++i)
        remote_list.push_back(remote(1000 + i, "r", "2024-01-01T00:00:" + std::to_string(2 * i + 1)));
    auto merged = merge(local, remote_list);
    ASSERT_EQ(merged.size(), 500U);
    EXPECT_TRUE(std::ranges::is_sorted(merged, std::ranges::greater {}, &Item::at));
    // Everything dropped is older than everything kept.
    std::vector<std::int64_t> all;
    for (auto const& item : local)
        all.push_back(item.at);
    for (auto const& dictation : remote_list)
        all.push_back(created_at_millis(dictation.createdAt));
    std::ranges::sort(all, std::ranges::greater {});
    // The oldest kept entry is the 500th newest and strictly newer than the 501st.
    EXPECT_EQ(merged.back().at, all[499]);
    EXPECT_GT(merged.back().at, all[500]);
}

// The fetch receives the trimmed, lower-cased query once. Local entry 2 is left out because only
// its title and app match, so remote id 2 is not hidden by it. Remote 2, at 0 ms, sorts after
// local entries at 30 and 10.
TEST_F(HistoryFixture, ReplyFiltersLocalAndSendsTheQuery)
{
    write_file(serialize_items(std::vector<Item> {
        Item { .id = 1, .text = "Bonjour à tous", .title = "", .mode = "m", .app = std::nullopt, .at = 10 },
        Item { .id = 2, .text = "Au revoir", .title = "bonjour", .mode = "m", .app = "bonjour", .at = 20 },
        Item { .id = 3, .text = "Re-BONJOUR", .title = "", .mode = "m", .app = std::nullopt, .at = 30 },
    }));
    std::vector<std::string> queries;
    auto reply = history_reply(app, "  Bonjour  ", [&](std::string_view query) {
        queries.emplace_back(query);
        // Neither filtered by the query nor hidden by local entry 2, which did not match.
        return std::optional(std::vector<RemoteDictation> { remote(2, "Sans rapport", "1970-01-01T00:00:00") });
    });
    EXPECT_EQ(queries, std::vector<std::string> { "bonjour" });
    EXPECT_EQ(ids(reply), (std::vector<std::optional<std::int64_t>> { 3, 1, 2 }));
}

// The ideographic space trims to an empty query; with no remote part, only local entries come
// back, and ids 1 and 3, tied at 5, keep file order.
TEST_F(HistoryFixture, ReplyWithoutServicePartIsLocalNewestFirst)
{
    write_file(serialize_items(std::vector<Item> { item(1, "a", 5), item(2, "b", 50), item(3, "c", 5) }));
    auto reply
        = history_reply(app, "\u3000", [](std::string_view query) -> std::optional<std::vector<RemoteDictation>> {
              EXPECT_EQ(query, "");
              return std::nullopt;
          });
    EXPECT_EQ(ids(reply), (std::vector<std::optional<std::int64_t>> { 2, 1, 3 }));
}

// 700 stored items are cut to the newest 500, ids 699 down to 200, in the reply only; the file
// keeps its bytes.
TEST_F(HistoryFixture, ReplyFromOverlongFileIsCutAndFileUntouched)
{
    std::vector<Item> items;
    for (int i = 0; i < 700; ++i)
        items.push_back(item(i, "e", i));
    auto text = serialize_items(items);
    write_file(text);
    auto reply = history_reply(app, "", [](std::string_view) { return std::optional<std::vector<RemoteDictation>>(); });
    auto got = parse_history(reply);
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 500U);
    EXPECT_EQ(got->front().id, 699);
    EXPECT_EQ(got->back().id, 200);
    EXPECT_EQ(read_file(), text);
}

// With no file and an empty remote list the reply is an empty array, and no file is created.
TEST_F(HistoryFixture, ReplyWithNothingIsEmptyArray)
{
    EXPECT_EQ(
        history_reply(app, "x", [](std::string_view) { return std::optional(std::vector<RemoteDictation> {}); }), "[]");
    EXPECT_FALSE(std::filesystem::exists(file()));
}
