/*
 * Exercises the local history store through its public calls: parse_history and load_history read
 * a JSON array of records all or nothing, serialize_items writes the compact form, and
 * insert_history_item rewrites the file with the new record first. HistoryFixture supplies an App
 * whose data folder starts absent, plus helpers to write, read and list the history file and the
 * copies set aside beside it. Tests that change process-wide state, such as file permissions, the
 * file-size limit or a thread's file-system identity, restore it before their checks. The last
 * test runs a reader thread against repeated inserts to check that readers never see a partial
 * file.
 */
#include "history_fixture.hpp"
#include "service/history_store.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace oryn;
using oryn::testing::HistoryFixture;

namespace {

// One history file to try: name labels the generated test, bytes is the file's exact content, and
// readable says whether the whole file must parse.
struct FileCase {
    char const* name;
    std::string bytes;
    bool readable;
};

// Lets googletest print only the case name, so failures show no raw bytes, some of which are not
// valid UTF-8.
void PrintTo(FileCase const& value, std::ostream* out) { *out << value.name; }

// A complete record in object form with all six keys, id and at as integers and app null; cases
// embed it to put a valid element beside a faulty one.
constexpr char const* good = R"({"id":1,"text":"a","title":"t","mode":"m","app":null,"at":5})";

// Builds count records with consecutive ids from first_id and falling times; numbered(3, 1) gives
// ids 1, 2, 3 with texts "entry 1" to "entry 3" and at 1000, 999, 998.
std::vector<Item> numbered(int count, int first_id)
{
    std::vector<Item> items;
    for (int i = 0; i < count; ++i)
        items.push_back(HistoryFixture::item(first_id + i, "entry " + std::to_string(first_id + i), 1000 - i));
    return items;
}

}

// Combines the fixture's scratch folder and App with one FileCase per generated test.
class HistoryReading : public HistoryFixture, public ::testing::WithParamInterface<FileCase> { };

// Every case goes through the file, as the program reads it; an unreadable file
// must give nothing at all, not the elements before the fault.
TEST_P(HistoryReading, AcceptsOrRejectsWholeFile)
{
    auto const& param = GetParam();
    // The same bytes go both to the file, for load_history, and straight to parse_history, so the
    // file path and the in-memory parser must agree on every case.
    write_file(param.bytes);
    auto parsed = parse_history(param.bytes);
    auto loaded = load_history(app);
    EXPECT_EQ(parsed.has_value(), param.readable) << param.bytes;
    if (param.readable) {
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(loaded, *parsed);
    } else {
        // A rejected file loads as an empty list, so a fault late in the array also drops the
        // records parsed before it.
        EXPECT_TRUE(loaded.empty()) << param.bytes;
    }
}

// The cases before empty_file are accepted: surrounding blanks, any key order, unknown keys of any
// shape, null id and app, the int64 extremes and the six-value positional form. The rest show that
// at must be a plain integer (no fraction, exponent, string or null), text, title and mode must be
// strings, app a string or null, a repeated key is refused even with the same value, and a
// positional record needs exactly six values. The lambda makes each case name the test's suffix.
INSTANTIATE_TEST_SUITE_P(Files, HistoryReading,
    ::testing::Values(FileCase { "empty_array", "[]", true },
        FileCase { "white_space_around", " \t\r\n[\n" + std::string(good) + "\n]\r\n ", true },
        FileCase { "keys_in_any_order", R"([{"at":5,"mode":"m","title":"t","text":"a"}])", true },
        FileCase { "additional_keys_skipped", R"([{"x":[1,{"y":2}],"text":"a","title":"t","mode":"m","at":5,"x":3.5}])",
            true },
        FileCase { "id_and_app_null", R"([{"id":null,"text":"a","title":"t","mode":"m","app":null,"at":5}])", true },
        FileCase { "int64_limits",
            R"([{"id":-9223372036854775808,"text":"a","title":"t","mode":"m","at":9223372036854775807}])", true },
        FileCase { "positional_form", R"([[7,"a","t","m","Editor",5],[null,"b","","m",null,-1]])", true },
        FileCase { "empty_file", "", false }, FileCase { "white_space_only", " \n\t ", false },
        FileCase { "byte_order_mark", "\xEF\xBB\xBF[]", false },
        FileCase { "invalid_utf8_in_text", "[{\"text\":\"\xC3\x28\",\"title\":\"t\",\"mode\":\"m\",\"at\":5}]", false },
        FileCase { "object_at_top", R"({"text":"a","title":"t","mode":"m","at":5})", false },
        FileCase { "comma_after_array", "[]" + std::string(","), false }, FileCase { "second_array", "[][]", false },
        FileCase { "letter_after_array", "[] x", false }, FileCase { "unclosed_array", "[" + std::string(good), false },
        FileCase { "element_is_number", "[" + std::string(good) + ",1]", false },
        FileCase { "element_is_null", "[null]", false }, FileCase { "element_is_string", R"(["a"])", false },
        FileCase { "missing_at", R"([{"text":"a","title":"t","mode":"m"}])", false },
        FileCase { "missing_text", R"([{"title":"t","mode":"m","at":5}])", false },
        FileCase { "missing_title", R"([{"text":"a","mode":"m","at":5}])", false },
        FileCase { "missing_mode", R"([{"text":"a","title":"t","at":5}])", false },
        FileCase { "at_with_fraction", R"([{"text":"a","title":"t","mode":"m","at":1.5}])", false },
        FileCase { "at_with_zero_fraction", R"([{"text":"a","title":"t","mode":"m","at":5.0}])", false },
        FileCase { "at_with_exponent", R"([{"text":"a","title":"t","mode":"m","at":1e3}])", false },
        FileCase { "at_as_string", R"([{"text":"a","title":"t","mode":"m","at":"5"}])", false },
        FileCase { "at_null", R"([{"text":"a","title":"t","mode":"m","at":null}])", false },
        FileCase { "text_null", R"([{"text":null,"title":"t","mode":"m","at":5}])", false },
        FileCase { "title_number", R"([{"text":"a","title":1,"mode":"m","at":5}])", false },
        FileCase { "app_boolean", R"([{"text":"a","title":"t","mode":"m","app":true,"at":5}])", false },
        FileCase {
            "id_above_int64", R"([{"id":9223372036854775808,"text":"a","title":"t","mode":"m","at":5}])", false },
        FileCase {
            "id_below_int64", R"([{"id":-9223372036854775809,"text":"a","title":"t","mode":"m","at":5}])", false },
        FileCase { "id_as_string", R"([{"id":"1","text":"a","title":"t","mode":"m","at":5}])", false },
        FileCase { "duplicate_text", R"([{"text":"a","text":"a","title":"t","mode":"m","at":5}])", false },
        FileCase { "duplicate_null_id", R"([{"id":null,"id":null,"text":"a","title":"t","mode":"m","at":5}])", false },
        FileCase { "positional_five_values", R"([[7,"a","t","m",5]])", false },
        FileCase { "positional_seven_values", R"([[7,"a","t","m",null,5,1]])", false },
        FileCase { "positional_text_null", R"([[7,null,"t","m",null,5]])", false },
        FileCase {
            "bad_after_good", "[" + std::string(good) + R"(,{"text":"b","title":"t","mode":"m","at":1.5}])", false }),
    [](auto const& info) { return std::string(info.param.name); });

// One file mixes both record forms: the object omits id and app, which load as nullopt, and
// carries a nested unknown key that is skipped. The JSON escape \n inside the raw string decodes
// to a real newline, matching the C++ "\n" in the expected text.
TEST_F(HistoryFixture, ReadsFieldsWithAbsentValuesAsNone)
{
    write_file(R"([{"at":-3,"mode":"command","title":"","text":"Salut\né","extra":{"id":9}},)"
               R"([42,"b","Titre","dictation","Firefox",7]])");
    auto items = load_history(app);
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0],
        (Item {
            .id = std::nullopt, .text = "Salut\né", .title = "", .mode = "command", .app = std::nullopt, .at = -3 }));
    EXPECT_EQ(
        items[1], (Item { .id = 42, .text = "b", .title = "Titre", .mode = "dictation", .app = "Firefox", .at = 7 }));
}

// A missing data folder is created by loading, but loading alone never creates the history file.
TEST_F(HistoryFixture, LoadCreatesMissingFolderAndGivesNothing)
{
    ASSERT_FALSE(std::filesystem::exists(app.config.data_dir));
    EXPECT_TRUE(load_history(app).empty());
    EXPECT_TRUE(std::filesystem::is_directory(app.config.data_dir));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST(HistorySerializing, WritesCompactArrayWithMinimalEscaping)
{
    std::vector<Item> items {
        Item { .id = -5,
            .text = "l1\n\"é\" a/b\\",
            .title = "\t\x01\x1f",
            .mode = "command",
            .app = "Éditeur",
            .at = -1000 },
        Item { .id = std::nullopt, .text = "", .title = "", .mode = "m", .app = std::nullopt, .at = 0 },
    };
    EXPECT_EQ(serialize_items(items),
        "[{\"id\":-5,\"text\":\"l1\\n\\\"\xC3\xA9\\\" a/b\\\\\",\"title\":\"\\t\\u0001\\u001f\",\"mode\":\"command\","
        "\"app\":\"\xC3\x89"
        "diteur\",\"at\":-1000},"
        "{\"id\":null,\"text\":\"\",\"title\":\"\",\"mode\":\"m\",\"app\":null,\"at\":0}]");
    EXPECT_EQ(serialize_items({}), "[]");
}

// Round trip through the edge values: both int64 limits, backspace, form feed, carriage return,
// the DEL byte and a four-byte character, and an empty app string kept apart from a null app.
TEST(HistorySerializing, ReadsBackWhatItWrites)
{
    std::vector<Item> items {
        Item { .id = std::numeric_limits<std::int64_t>::min(),
            .text = "\b\f\r\x7f 𝄞",
            .title = "t",
            .mode = "m",
            .app = "",
            .at = std::numeric_limits<std::int64_t>::max() },
        Item { .id = std::nullopt, .text = "x", .title = "", .mode = "", .app = std::nullopt, .at = 1 },
    };
    auto read = parse_history(serialize_items(items));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, items);
}

// With no file yet, the first insert writes exactly a one-element array, and the folder then holds
// only history.json, so no temporary or set-aside file remains.
TEST_F(HistoryFixture, FirstInsertWritesOneElementArray)
{
    insert_history_item(app,
        Item { .id = 3,
            .text = "Ligne\n\"é\"",
            .title = "",
            .mode = "dictation",
            .app = std::nullopt,
            .at = 1704067200000 });
    EXPECT_EQ(read_file(),
        "[{\"id\":3,\"text\":\"Ligne\\n\\\"\xC3\xA9\\\"\",\"title\":\"\",\"mode\":\"dictation\",\"app\":null,"
        "\"at\":1704067200000}]");
    EXPECT_EQ(folder_entries(), std::vector<std::string> { "history.json" });
}

// The new record goes first even though its at is the smallest, so the file keeps insertion order,
// not time order.
TEST_F(HistoryFixture, InsertPutsNewEntryFirstWithoutSorting)
{
    write_file(serialize_items(std::vector<Item> { item(1, "old, later time", 900), item(2, "older", 100) }));
    insert_history_item(app, item(3, "new, earliest time", 50));
    auto items = load_history(app);
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(items[0].id, 3);
    EXPECT_EQ(items[1].id, 1);
    EXPECT_EQ(items[2].id, 2);
}

// 500 records plus a new one: the last old record, id 500, is dropped, and the other 499 keep
// their order after the new record.
TEST_F(HistoryFixture, InsertIntoFullFileDropsTheLastEntry)
{
    auto old = numbered(500, 1);
    write_file(serialize_items(old));
    insert_history_item(app, item(9999, "new", 2000));
    auto items = load_history(app);
    ASSERT_EQ(items.size(), 500U);
    EXPECT_EQ(items.front().id, 9999);
    EXPECT_TRUE(std::equal(old.begin(), old.begin() + 499, items.begin() + 1));
}

// A 700-record file is cut to size on insert, not trimmed by one: the result is the new record
// then old[0] through old[498], 500 in all.
TEST_F(HistoryFixture, InsertIntoOverlongFileKeepsFirst499Old)
{
    auto old = numbered(700, 1);
    write_file(serialize_items(old));
    insert_history_item(app, item(9999, "new", 2000));
    auto items = load_history(app);
    ASSERT_EQ(items.size(), 500U);
    EXPECT_EQ(items.front().id, 9999);
    EXPECT_EQ(items.back(), old[498]);
    EXPECT_TRUE(std::equal(old.begin(), old.begin() + 499, items.begin() + 1));
}

// Rewriting goes through the parsed records, so the unknown key "extra" is lost and the old
// record's absent id and app come out as null; the new record's title, mode and app are those the
// fixture's item helper fills in.
TEST_F(HistoryFixture, InsertDropsAdditionalKeysAndWritesNulls)
{
    write_file(R"([{"text":"a","title":"t","mode":"m","at":5,"extra":"gone"}])");
    insert_history_item(app, item(2, "b", 6));
    EXPECT_EQ(read_file(),
        R"([{"id":2,"text":"b","title":"T","mode":"dictation","app":"Editor","at":6},)"
        R"({"id":null,"text":"a","title":"t","mode":"m","app":null,"at":5}])");
}

// The new list replaces unreadable content only once a copy of that content
// lies beside the file.
TEST_F(HistoryFixture, InsertSetsUnreadableContentAsideThenWritesNewEntryAlone)
{
    // A trailing comma makes the array unreadable while its first element is valid; after the
    // insert the file holds only the new record and exactly one copy holds the old bytes
    // unchanged.
    std::string broken = "[" + std::string(good) + ",]";
    write_file(broken);
    insert_history_item(app, item(2, "b", 6));
    auto items = load_history(app);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0], item(2, "b", 6));
    auto copies = set_aside_copies();
    ASSERT_EQ(copies.size(), 1U);
    EXPECT_EQ(contents(copies[0]), broken);
}

TEST_F(HistoryFixture, OnlyTheLastFewUnreadableCopiesAreKept)
{
    // Each round writes fresh unreadable content, so every insert sets one copy aside; of the six,
    // only the newest kept_unreadable_copies may remain. If that constant were 3, the copies would
    // end with round 3, round 4 and round 5 in name order.
    constexpr int rounds = 6;
    for (int i = 0; i < rounds; ++i) {
        write_file("[" + std::string(good) + ",\"at\":1.5] round " + std::to_string(i));
        insert_history_item(app, item(i, "b", i));
    }
    auto copies = set_aside_copies();
    ASSERT_EQ(copies.size(), kept_unreadable_copies);
    // The newest survive, oldest first in name order.
    for (std::size_t i = 0; i < copies.size(); ++i)
        EXPECT_TRUE(contents(copies[i]).ends_with(
            "round " + std::to_string(rounds - static_cast<int>(kept_unreadable_copies) + static_cast<int>(i))))
            << copies[i];
}

// An empty file holds nothing worth keeping; no copy clutters the folder.
TEST_F(HistoryFixture, AnEmptyFileIsReplacedWithoutACopy)
{
    // An empty file loads as nothing, yet the insert replaces it without setting a copy aside.
    write_file("");
    insert_history_item(app, item(2, "b", 6));
    EXPECT_EQ(load_history(app).size(), 1U);
    EXPECT_TRUE(set_aside_copies().empty());
}

// A history that is there but cannot be read is never overwritten: the new
// entry is the only thing lost.
TEST_F(HistoryFixture, AFileThatCannotBeReadIsNeverOverwritten)
{
    // A folder in the file's place: it opens, and reading it fails (EISDIR).
    std::filesystem::create_directories(file() / "inside");
    // The directory standing where history.json goes survives the insert, and nothing is set aside
    // since its content could not be read.
    insert_history_item(app, item(2, "lost", 2));
    EXPECT_TRUE(std::filesystem::is_directory(file() / "inside"));
    EXPECT_TRUE(set_aside_copies().empty());
}

TEST_F(HistoryFixture, AFileWithoutReadPermissionIsNeverOverwritten)
{
    std::string kept = serialize_items(std::vector<Item> { item(1, "kept", 1) });
    write_file(kept);
    // The folder and a write-only file belong to another user, as whom the
    // insert runs: it could replace the file, but cannot read it (EACCES).
    constexpr uid_t other_user = 65534;
    // Only uid 0 can hand the folder and file to another user; run unprivileged, the
    // owner-write-only mode set below is what makes reading fail.
    if (::getuid() == 0) {
        // The other user must be able to reach the folder for the check to mean anything.
        for (auto const& folder : { root, root / "data" })
            std::filesystem::permissions(
                folder, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
        ASSERT_EQ(::chown(app.config.data_dir.c_str(), other_user, other_user), 0);
        ASSERT_EQ(::chown(file().c_str(), other_user, other_user), 0);
    }
    // Leaves only the owner's write bit, so opening the file for reading fails while the folder
    // would still allow replacing it.
    std::filesystem::permissions(file(), std::filesystem::perms::owner_write);
    // The identity change is made only in this thread, so the main thread keeps its own identity
    // to restore permissions and check the file afterwards.
    std::thread as_other_user([&] {
        // The file-system identity is per thread on Linux, and giving up uid 0
        // drops the capabilities that would bypass the permission bits.
        if (::getuid() == 0) {
            ::setfsgid(other_user);
            ::setfsuid(other_user);
        }
        insert_history_item(app, item(2, "lost", 2));
    });
    as_other_user.join();
    // Gives the owner read permission back so read_file can compare the untouched bytes.
    std::filesystem::permissions(file(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(read_file(), kept);
    EXPECT_TRUE(set_aside_copies().empty());
}

TEST_F(HistoryFixture, InsertWithoutUsableFolderWritesNothingAndReturns)
{
    // A regular file where the data folder should be: the folder cannot be made.
    std::filesystem::create_directories(root / "data");
    // Occupies app.config.data_dir itself with a regular file, so the folder cannot be created and
    // history_path gives no path.
    std::ofstream(root / "data" / "app.oryn.test") << "not a folder";
    insert_history_item(app, item(1, "lost", 1));
    EXPECT_TRUE(load_history(app).empty());
    EXPECT_FALSE(history_path(app).has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(app.config.data_dir));

    // A default-constructed App must likewise leave insert and load with nothing rather than fail.
    App unnamed;
    insert_history_item(unnamed, item(1, "lost", 1));
    EXPECT_TRUE(load_history(unnamed).empty());
}

// A write that fails part-way must leave the previous history in place and no
// temporary file behind.
TEST_F(HistoryFixture, FailedWriteKeepsOldFileAndStaysSilent)
{
    std::string kept = serialize_items(std::vector<Item> { item(1, "kept", 1) });
    write_file(kept);
    // A file-size limit below the new list's size makes its write fail (EFBIG).
    rlimit saved {};
    // Saves the current limit so it can be restored right after the insert.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the process.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The old file fits, but the new list holds the old record plus a whole new one, far more than
    // 10 extra bytes, so its write must fail.
    small.rlim_cur = kept.size() + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    insert_history_item(app, item(2, "lost", 2));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Limit and handler are restored before the checks, so the fixture's own reads and cleanup run
    // unrestricted.
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(read_file(), kept);
    // Only history.json remains: the temporary file of the failed write is gone.
    EXPECT_EQ(folder_entries(), std::vector<std::string> { "history.json" });
}

// Readers running while inserts rewrite the file must always find a whole
// history: one that only ever grows, never an empty or partial one.
TEST_F(HistoryFixture, ReadsDuringInsertsSeeWholeFiles)
{
    // The first insert gives the reader its baseline of one record, matching its starting last =
    // 1.
    insert_history_item(app, item(0, "first", 0));
    constexpr int inserts = 40;
    std::atomic<bool> done = false;
    std::atomic<int> bad_reads = 0;
    // Each insert adds one record and 41 stay under the 500 cap, so any load smaller than the
    // previous one means the reader saw an empty, partial or stale file.
    std::thread reader([&] {
        std::size_t last = 1;
        while (!done) {
            auto size = load_history(app).size();
            if (size < last)
                ++bad_reads;
            last = size;
        }
    });
    for (int i = 1; i <= inserts; ++i)
        insert_history_item(app, item(i, "entry", i));
    done = true;
    reader.join();
    EXPECT_EQ(bad_reads, 0);
    // 40 inserts on top of the first record give 41 records.
    EXPECT_EQ(load_history(app).size(), static_cast<std::size_t>(inserts + 1));
}
