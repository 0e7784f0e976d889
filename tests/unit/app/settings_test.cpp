#include "app/app.hpp"
#include "app/settings.hpp"
#include "support/file_contents.hpp"
#include "support/temp_dir.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace oryn;

namespace {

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

void PrintTo(ReadCase const& value, std::ostream* out) { *out << value.name; }

}

class SettingsReading : public ::testing::TestWithParam<ReadCase> { };

// load_settings falls back to the whole default record on any error, so every
// case is checked through the same lenient path the program uses at start-up.
TEST_P(SettingsReading, GivesExpectedRecord)
{
    auto const& param = GetParam();
    auto parsed = parse_settings(param.text);
    Settings result = parsed ? *parsed : default_settings();
    EXPECT_EQ(result, param.expected) << param.text;
}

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

TEST(SettingsReading, ErrorsUseTheReadersWords)
{
    EXPECT_EQ(parse_settings(R"({"mode":"a","mode":"b"})").error().message, "duplicate field `mode`");
    EXPECT_EQ(parse_settings(R"("x")").error().message, "invalid type: string \"x\", expected struct Settings");
    EXPECT_EQ(parse_settings(R"({"sounds":1})").error().message, "invalid type: integer `1`, expected a boolean");
}

TEST(SettingsWriting, DefaultFileIsNineLinesWithoutFinalBreak)
{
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
    auto back = parse_settings(settings_file_text(settings));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, settings);
}

TEST(SettingsFieldIndex, ExactAndCaseSensitive)
{
    EXPECT_EQ(settings_field_index("shortcut"), 0);
    EXPECT_EQ(settings_field_index("name"), 6);
    EXPECT_EQ(settings_field_index("useSelection"), 2);
    EXPECT_EQ(settings_field_index("UseSelection"), 7);
    EXPECT_EQ(settings_field_index("name "), 7);
    EXPECT_EQ(settings_field_index(""), 7);
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override { app.config.data_dir = root / "nested" / "app.id"; }

    std::string file_text() { return oryn::testing::read_file(app.config.data_dir / "settings.json"); }

    oryn::testing::TempDir root { "oryn-settings" };
    App app;
};

TEST_F(SettingsFile, MissingFileGivesDefaultsAndCreatesNoFile)
{
    EXPECT_EQ(load_settings(app), default_settings());
    EXPECT_FALSE(std::filesystem::exists(app.config.data_dir / "settings.json"));
}

TEST_F(SettingsFile, WriteReplacesWholeFileAndDropsUnknownKeys)
{
    std::filesystem::create_directories(app.config.data_dir);
    {
        std::ofstream file(app.config.data_dir / "settings.json", std::ios::binary);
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
        file << R"({"mode":"toggle"})" << '\0' << "garbage";
    }
    EXPECT_EQ(load_settings(app), default_settings());
}

TEST_F(SettingsFile, UnusableFolderWritesNothingWithoutError)
{
    std::filesystem::create_directories(root);
    std::ofstream(root / "nested") << "a file where the folder should be";
    EXPECT_FALSE(settings_path(app).has_value());
    EXPECT_TRUE(write_settings(app, default_settings()));
    EXPECT_EQ(load_settings(app), default_settings());
}

// Two writers at once (a save on the main thread, a sign-in on a worker) and a
// reader: every read finds one whole record or the other, never a mix, and no
// temporary file is left behind.
TEST_F(SettingsFile, ConcurrentWritersNeverLeaveAMix)
{
    // Records large enough that writing one takes many system calls.
    Settings first = with([](Settings& s) { s.name = std::string(200'000, 'a'); });
    Settings second = with([](Settings& s) {
        s.mode = "toggle";
        s.email = std::string(150'000, 'b');
    });
    std::string const first_text = settings_file_text(first);
    std::string const second_text = settings_file_text(second);
    ASSERT_TRUE(write_settings(app, first));

    constexpr int writes = 200;
    std::atomic<int> writers_left = 2;
    std::atomic<int> mixed_reads = 0;
    std::atomic<int> reads = 0;
    std::atomic<int> failed_writes = 0;
    auto writer = [&](Settings const& settings) {
        for (int i = 0; i < writes; ++i)
            if (!write_settings(app, settings))
                ++failed_writes;
        --writers_left;
    };
    std::thread reader([&] {
        while (writers_left > 0) {
            std::string text = file_text();
            ++reads;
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
    EXPECT_EQ(mixed_reads, 0) << "of " << reads << " reads";
    Settings loaded = load_settings(app);
    EXPECT_TRUE(loaded == first || loaded == second);
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(app.config.data_dir))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string> { "settings.json" });
}

TEST(SharedState, PendingTabIsHandedOutOnce)
{
    Shared shared;
    shared.pending_tab.replace("history");
    shared.pending_tab.replace("settings");
    EXPECT_EQ(shared.pending_tab.take(), std::optional<std::string>("settings"));
    EXPECT_EQ(shared.pending_tab.take(), std::nullopt);
}

TEST(SharedState, StartsIdle)
{
    Shared shared;
    auto slot = shared.recorder.lock();
    EXPECT_FALSE(slot->stop_tx);
    EXPECT_FALSE(slot->thread);
    EXPECT_EQ(slot->sample_rate->load(), 16000u);
    EXPECT_TRUE(slot->samples->lock()->empty());
    EXPECT_EQ(shared.placement.copy(), (Placement { false, 0.0 }));
    EXPECT_FALSE(shared.busy.load());
}
