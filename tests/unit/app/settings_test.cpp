/*
 * Tests for the settings record: reading it from text, writing it as compact JSON or as file text,
 * keeping it in settings.json under app.config.data_dir, and the starting values of the Shared
 * state. Reading accepts either an object keyed by exact field names or an array of at most seven
 * values in field order; an error stops the read and carries a message. Loading a file falls back
 * to the defaults, while writing replaces the whole file at once, even when two threads write
 * together. File tests work inside their own TempDir.
 */
#include "app/app.hpp"
#include "app/settings.hpp"
#include "support/file_contents.hpp"
#include "support/temp_dir.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <vector>

using namespace oryn;

namespace {

// Builds an expected record from the defaults with one change applied, so each case names only the
// fields it alters.
Settings with(auto change)
{
    Settings settings = default_settings();
    change(settings);
    return settings;
}

struct ReadCase {
    char const* name;
    char const* text;
    Settings expected;
};

// Lets the test framework print a case by its name instead of dumping the whole record.
void PrintTo(ReadCase const& value, std::ostream* out) { *out << value.name; }

}

class SettingsReading : public ::testing::TestWithParam<ReadCase> { };

// load_settings falls back to the whole default record on any error, so every
// case is checked through the same lenient path the program uses at start-up.
TEST_P(SettingsReading, GivesExpectedRecord)
{
    auto const& param = GetParam();
    auto parsed = parse_settings(param.text);
    // An error and a record equal to the defaults look the same here; the message tests below
    // check errors directly.
    Settings result = parsed ? *parsed : default_settings();
    EXPECT_EQ(result, param.expected) << param.text;
}

// Array order is shortcut, mode, useSelection, sounds, autostart, email, name, so one string sets
// only shortcut. A null email or name leaves it empty, but a null shortcut, a repeated known key,
// a BOM, text after the record or an eighth value makes the whole read fail.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsReading,
    ::testing::Values(ReadCase { "empty_object", "{}", default_settings() },
        ReadCase { "empty_array", "[]", default_settings() },
        ReadCase { "only_mode", R"({"mode":"toggle"})", with([](Settings& s) { s.mode = "toggle"; }) },
        ReadCase { "array_of_one_string", R"(["Solo:ControlRight"])",
            with([](Settings& s) { s.shortcut = "Solo:ControlRight"; }) },
        ReadCase { "full_array", R"(["A","toggle",true,false,true,"e@x.fr","Éva"])", with([](Settings& s) {
                      s.shortcut = "A";
                      s.mode = "toggle";
                      s.useSelection = true;
                      s.sounds = false;
                      s.autostart = true;
                      s.email = "e@x.fr";
                      s.name = "Éva";
                  }) },
        ReadCase { "email_null", R"({"email":null,"name":"N"})", with([](Settings& s) { s.name = "N"; }) },
        ReadCase { "shortcut_null", R"({"shortcut":null,"mode":"toggle"})", default_settings() },
        ReadCase { "duplicate_mode", R"({"mode":"toggle","mode":"toggle"})", default_settings() },
        ReadCase { "unknown_key_ignored", R"({"extra":{"deep":[1,2]},"sounds":false})",
            with([](Settings& s) { s.sounds = false; }) },
        ReadCase { "duplicate_unknown_key_ignored", R"({"x":1,"x":2,"autostart":true})",
            with([](Settings& s) { s.autostart = true; }) },
        ReadCase { "trailing_text", R"({"mode":"toggle"} x)", default_settings() },
        ReadCase { "second_object", R"({"mode":"toggle"}{})", default_settings() },
        ReadCase { "byte_order_mark", "\xEF\xBB\xBF{\"mode\":\"toggle\"}", default_settings() },
        ReadCase { "eight_values", R"(["a","hold",false,true,false,null,null,1])", default_settings() },
        ReadCase { "wrong_case_key", R"({"Mode":"toggle","useselection":true})", default_settings() },
        ReadCase { "wrong_type_flag", R"({"sounds":"no"})", default_settings() },
        ReadCase { "integer_as_text", R"({"shortcut":5})", default_settings() },
        ReadCase {
            "white_space_around", " \r\n\t{\"mode\":\"other\"}\n\t ", with([](Settings& s) { s.mode = "other"; }) },
        ReadCase { "not_a_record", R"("hold")", default_settings() }, ReadCase { "empty_text", "", default_settings() },
        ReadCase { "invalid_utf8", "{\"name\":\"\xC3\x28\"}", default_settings() }),
    [](auto const& info) { return std::string(info.param.name); });

// A duplicate names the field in backticks; a type error gives the kind found, its value if it has
// one, then what was expected.
TEST(SettingsReading, ErrorsUseTheReadersWords)
{
    EXPECT_EQ(parse_settings(R"({"mode":"a","mode":"b"})").error().message, "duplicate field `mode`");
    EXPECT_EQ(parse_settings(R"("x")").error().message, "invalid type: string \"x\", expected struct Settings");
    EXPECT_EQ(parse_settings(R"({"sounds":1})").error().message, "invalid type: integer `1`, expected a boolean");
}

TEST(SettingsWriting, DefaultFileIsNineLinesWithoutFinalBreak)
{
    // Two-space indent, a blank after each colon, empty email and name written as null, and no
    // line break after the closing brace.
    EXPECT_EQ(settings_file_text(default_settings()),
        "{\n"
        "  \"shortcut\": \"Ctrl+Shift+Space\",\n"
        "  \"mode\": \"hold\",\n"
        "  \"useSelection\": false,\n"
        "  \"sounds\": true,\n"
        "  \"autostart\": false,\n"
        "  \"email\": null,\n"
        "  \"name\": null\n"
        "}");
}

TEST(SettingsWriting, EscapesOnlyQuotesBackslashesAndControls)
{
    Settings settings = default_settings();
    settings.email = "a\"b\\c\n\x01";
    settings.name = "Zoé / ü";
    EXPECT_EQ(settings_to_json(settings),
        R"({"shortcut":"Ctrl+Shift+Space","mode":"hold","useSelection":false,"sounds":true,"autostart":false,)"
        R"("email":"a\"b\\c\n\u0001","name":"Zoé / ü"})");
}

TEST(SettingsWriting, FileTextReadsBackToTheSameRecord)
{
    Settings settings = with([](Settings& s) {
        s.shortcut = "Solo:AltRight";
        s.mode = "toggle";
        s.useSelection = true;
        s.email = "x@y.be";
        s.name = "Léa \"L\"";
    });
    // The quotes inside name must come back after being escaped in the file text.
    auto back = parse_settings(settings_file_text(settings));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, settings);
}

struct KeyCase {
    char const* text;
    Settings expected;
};

// Each key fills its own member and no other; a key that differs in case or by
// a blank names no field, so even a value of the wrong type under it is passed
// over rather than refused.
TEST(SettingsReading, KeysMatchExactlyAndCaseSensitively)
{
    // The last three rows hold only unknown keys, whose values of any type are skipped, so each
    // must still parse and give the defaults.
    std::vector<KeyCase> const cases {
        { R"({"shortcut":"A"})", with([](Settings& s) { s.shortcut = "A"; }) },
        { R"({"mode":"toggle"})", with([](Settings& s) { s.mode = "toggle"; }) },
        { R"({"useSelection":true})", with([](Settings& s) { s.useSelection = true; }) },
        { R"({"sounds":false})", with([](Settings& s) { s.sounds = false; }) },
        { R"({"autostart":true})", with([](Settings& s) { s.autostart = true; }) },
        { R"({"email":"e@x.fr"})", with([](Settings& s) { s.email = "e@x.fr"; }) },
        { R"({"name":"N"})", with([](Settings& s) { s.name = "N"; }) },
        { R"({"UseSelection":"no","useselection":1})", default_settings() },
        { R"({"name ":5," name":true,"Name":[]})", default_settings() },
        { R"({"":false,"shortcut\u0000":1})", default_settings() },
    };
    for (auto const& c : cases) {
        auto parsed = parse_settings(c.text);
        // The message is printed on failure, naming the row that was refused.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

// The first fault in the document is the one named: a value is checked when
// its key is met, before a later repetition of that key is seen. In the array
// form the position gives the field, and so the expected type.
TEST(SettingsReading, ErrorsNameTheFirstFaultInTheDocument)
{
    // Row three: the bad "sounds" value comes before the second "mode", so the type error is
    // reported rather than the duplicate. In the array rows, position three expects a boolean, so
    // null fails there, and {} at position seven is reported as a map; eight or ten values give a
    // length error that states the count.
    std::vector<std::pair<char const*, char const*>> const cases {
        { R"({"mode":5,"mode":"x"})", "invalid type: integer `5`, expected a string" },
        { R"({"mode":"x","mode":5})", "duplicate field `mode`" },
        { R"({"mode":"x","sounds":"no","mode":"y"})", "invalid type: string \"no\", expected a boolean" },
        { R"({"x":1,"x":2,"email":7})", "invalid type: integer `7`, expected a string" },
        { R"({"name":null,"name":null})", "duplicate field `name`" },
        { R"({"autostart":1.5})", "invalid type: floating point `1.5`, expected a boolean" },
        { R"([1])", "invalid type: integer `1`, expected a string" },
        { R"(["a","b",null])", "invalid type: null, expected a boolean" },
        { R"(["a","b",true,true,true,"e",{}])", "invalid type: map, expected a string" },
        { R"(["a","hold",false,true,false,null,null,1])", "invalid length 8, expected fewer elements in array" },
        { R"(["a","hold",false,true,false,null,null,1,2,3])", "invalid length 10, expected fewer elements in array" },
        { "null", "invalid type: null, expected struct Settings" },
        { "true", "invalid type: boolean `true`, expected struct Settings" },
    };
    for (auto const& [text, message] : cases) {
        auto parsed = parse_settings(text);
        // ASSERT ends the loop before error() is read from a successful result.
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message, message) << text;
    }
}

class SettingsFile : public ::testing::Test {
protected:
    // The data folder lies two levels under root and is not made here, so each test starts without
    // it.
    void SetUp() override { app.config.data_dir = root / "nested" / "app.id"; }

    std::string file_text() { return oryn::testing::read_file(app.config.data_dir / "settings.json"); }

    oryn::testing::TempDir root { "oryn-settings" };
    App app;
};

TEST_F(SettingsFile, MissingFileGivesDefaultsAndCreatesNoFile)
{
    // Loading only reads: a missing file gives defaults and no file is written.
    EXPECT_EQ(load_settings(app), default_settings());
    EXPECT_FALSE(std::filesystem::exists(app.config.data_dir / "settings.json"));
}

TEST_F(SettingsFile, WriteReplacesWholeFileAndDropsUnknownKeys)
{
    std::filesystem::create_directories(app.config.data_dir);
    {
        std::ofstream file(app.config.data_dir / "settings.json", std::ios::binary);
        // The 500-character padding makes the old file longer than the new text, so a leftover
        // tail would break the equality below, as would the unknown "legacy" key.
        file << R"({"mode":"toggle","legacy":true,"padding":")" << std::string(500, 'x') << "\"}";
    }
    Settings loaded = load_settings(app);
    EXPECT_EQ(loaded.mode, "toggle");
    loaded.sounds = false;
    ASSERT_TRUE(write_settings(app, loaded));
    EXPECT_EQ(file_text(), settings_file_text(loaded));
    EXPECT_EQ(load_settings(app), loaded);
}

TEST_F(SettingsFile, ANulByteAfterTheRecordIsTrailingText)
{
    std::filesystem::create_directories(app.config.data_dir);
    {
        std::ofstream file(app.config.data_dir / "settings.json", std::ios::binary);
        // The NUL byte ends the record but counts as trailing text, so the whole file falls back
        // to the defaults.
        file << R"({"mode":"toggle"})" << '\0' << "garbage";
    }
    EXPECT_EQ(load_settings(app), default_settings());
}

TEST_F(SettingsFile, UnusableFolderWritesNothingWithoutError)
{
    std::filesystem::create_directories(root);
    // A plain file named "nested" stands where a folder of the path must go, so the data folder
    // cannot be made.
    std::ofstream(root / "nested") << "a file where the folder should be";
    EXPECT_FALSE(settings_path(app).has_value());
    // Having nowhere to write counts as success, and the settings still load as the defaults.
    EXPECT_TRUE(write_settings(app, default_settings()));
    EXPECT_EQ(load_settings(app), default_settings());
}

// Two writers at once (a save on the main thread, a sign-in on a worker) and a
// reader: every read finds one whole record or the other, never a mix, and no
// temporary file is left behind. The writers go on until many reads have
// begun and ended while a write was under way, so the reads are known to have
// met the writes.
TEST_F(SettingsFile, ConcurrentWritersNeverLeaveAMix)
{
    // Records large enough that writing one takes many system calls.
    Settings first = with([](Settings& s) { s.name = std::string(200'000, 'a'); });
    // A 200,000-byte name against a 150,000-byte email plus a different mode: the two texts differ
    // in length and content, so any mix of them matches neither.
    Settings second = with([](Settings& s) {
        s.mode = "toggle";
        s.email = std::string(150'000, 'b');
    });
    std::string const first_text = settings_file_text(first);
    std::string const second_text = settings_file_text(second);
    ASSERT_TRUE(write_settings(app, first));

    constexpr int writes = 200;
    constexpr int wanted_overlaps = 100;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::atomic<int> writers_left = 2;
    std::atomic<int> writing = 0;
    std::atomic<int> mixed_reads = 0;
    std::atomic<int> reads = 0;
    std::atomic<int> overlapping_reads = 0;
    std::atomic<int> failed_writes = 0;
    auto enough = [&] { return overlapping_reads >= wanted_overlaps || std::chrono::steady_clock::now() > deadline; };
    auto writer = [&](Settings const& settings) {
        // Each writer makes at least 200 writes, then goes on until 100 reads have overlapped a
        // write or 30 seconds have passed.
        for (int i = 0; i < writes || !enough(); ++i) {
            ++writing;
            if (!write_settings(app, settings))
                ++failed_writes;
            --writing;
        }
        --writers_left;
    };
    std::thread reader([&] {
        // The reader stops once both writers have finished and lowered writers_left to zero.
        while (writers_left > 0) {
            bool during_a_write = writing > 0;
            std::string text = file_text();
            // A read counts as overlapping only if a write was under way both when it began and
            // when it ended.
            during_a_write = during_a_write && writing > 0;
            ++reads;
            if (during_a_write)
                ++overlapping_reads;
            if (text != first_text && text != second_text)
                ++mixed_reads;
        }
    });
    std::thread a(writer, std::cref(first));
    std::thread b(writer, std::cref(second));
    a.join();
    b.join();
    reader.join();
    EXPECT_EQ(failed_writes, 0);
    // If the deadline came first, too few reads overlapped and this check fails, reporting how
    // many reads there were.
    EXPECT_GE(overlapping_reads, wanted_overlaps) << "of " << reads << " reads";
    EXPECT_EQ(mixed_reads, 0) << "of " << reads << " reads, " << overlapping_reads << " during a write";
    Settings loaded = load_settings(app);
    EXPECT_TRUE(loaded == first || loaded == second);
    std::vector<std::string> names;
    // Only settings.json may remain, so no temporary file from any of the writes is left in the
    // folder.
    for (auto const& entry : std::filesystem::directory_iterator(app.config.data_dir))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "settings.json" });
}

TEST(SharedState, PendingTabIsHandedOutOnce)
{
    Shared shared;
    shared.pending_tab.replace("history");
    shared.pending_tab.replace("settings");
    // replace keeps only the latest name, and take empties the slot, so the second take finds
    // nothing.
    EXPECT_EQ(shared.pending_tab.take(), std::optional<std::string>("settings"));
    EXPECT_EQ(shared.pending_tab.take(), std::nullopt);
}

TEST(SharedState, StartsIdle)
{
    Shared shared;
    // The recorder state is reached through lock(), and its samples sit behind a second lock of
    // their own inside it.
    auto slot = shared.recorder.lock();
    EXPECT_FALSE(slot->stop_tx);
    EXPECT_FALSE(slot->thread);
    EXPECT_EQ(slot->sample_rate->load(), 16000u);
    EXPECT_TRUE(slot->samples->lock()->empty());
    EXPECT_EQ(shared.placement.copy(), (Placement { false, 0.0 }));
    EXPECT_FALSE(shared.busy.load());
}
