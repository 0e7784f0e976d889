/*
 * Gives each history test an App whose data folder lies under a fresh temporary directory,
 * together with helpers to write and read history.json as raw bytes. Further helpers list the
 * folder's entries, find the kept copies of unreadable files and build items. Members are
 * initialized in declaration order: temp first, then root from its path, then app, whose data_dir
 * the constructor sets. The data folder itself is created only by write_file.
 */
#pragma once

#include "app/app.hpp"
#include "service/history_store.hpp"
#include "support/file_contents.hpp"
#include "support/temp_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace oryn::testing {

// An App whose data folder lies in a fresh temporary directory, removed again
// at the end of the test.
class HistoryFixture : public ::testing::Test {
public:
    // Points the data folder below the temporary root without creating it, so tests can check that
    // nothing was written.
    HistoryFixture() { app.config.data_dir = root / "data" / "app.oryn.test"; }

    std::filesystem::path file() const { return app.config.data_dir / "history.json"; }

    // Creates the folder if needed and replaces the file in binary mode, so the exact bytes land
    // on disk.
    void write_file(std::string_view bytes) const
    {
        std::filesystem::create_directories(app.config.data_dir);
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    std::string read_file() const { return testing::read_file(file()); }

    static std::string contents(std::filesystem::path const& path) { return testing::read_file(path); }

    // The names in the data folder, sorted.
    std::vector<std::string> folder_entries() const
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(app.config.data_dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The copies of unreadable files kept beside the history, in name order.
    std::vector<std::filesystem::path> set_aside_copies() const
    {
        std::vector<std::filesystem::path> copies;
        for (auto const& name : folder_entries())
            if (name.starts_with("history.json.unreadable-"))
                copies.push_back(app.config.data_dir / name);
        return copies;
    }

    // Only id, text and time vary; title, mode and app are fixed.
    static Item item(std::int64_t id, std::string text, std::int64_t at)
    {
        return Item { .id = id, .text = std::move(text), .title = "T", .mode = "dictation", .app = "Editor", .at = at };
    }

    // temp must stay declared before root and app: root is initialized from temp's path.
    TempDir temp { "oryn-history" };
    std::filesystem::path const root = temp.path();
    App app;
};

}
