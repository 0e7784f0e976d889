#pragma once

#include "app/app.hpp"
#include "core/json_value.hpp"
#include "fakes/fake_autostart.hpp"
#include "fakes/fake_clipboard.hpp"
#include "fakes/fake_hot_keys.hpp"
#include "fakes/fake_shell.hpp"
#include "fakes/manual_task_runner.hpp"
#include "fakes/recording_reply.hpp"
#include "ui/invoke_handler.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>

namespace oryn::fakes {

// An application wired to fakes, with its data folder in a fresh temporary
// folder, and a way to call a command as a page does.
class CommandFixture : public ::testing::Test {
protected:
    CommandFixture()
    {
        char pattern[] = "/tmp/oryn-ui-test.XXXXXX";
        char* made = mkdtemp(pattern);
        if (!made)
            throw std::runtime_error("mkdtemp failed");
        m_root = made;
        app.config.version = "1.0.4";
        app.config.app_id = "app.oryn.test";
        app.config.service_url = "https://service.test:8443";
        app.config.data_dir = m_root / "data";
        app.platform.shell = &shell;
        app.platform.clipboard = &clipboard;
        app.platform.hot_keys = &hot_keys;
        app.platform.autostart = &autostart;
        app.tasks = &tasks;
    }
    ~CommandFixture() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    struct Call {
        bool taken = false;
        std::shared_ptr<RecordingReply> reply;
    };

    // Calls a command with its arguments given as JSON text.
    Call invoke(std::string name, std::string args_json = "{}")
    {
        auto args = json::parse(args_json);
        EXPECT_TRUE(args.has_value()) << args_json;
        auto reply = std::make_shared<RecordingReply>();
        platform::CommandCall call {
            .name = std::move(name), .args = args.value_or(json::Value {}), .window_label = "main", .reply = reply
        };
        bool taken = invoke_handler(app, std::move(call));
        return Call { taken, reply };
    }

    std::filesystem::path settings_file() const { return app.config.data_dir / "settings.json"; }

    std::optional<std::string> read_settings_file() const
    {
        std::ifstream in(settings_file(), std::ios::binary);
        if (!in)
            return std::nullopt;
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    App app;
    FakeShell shell;
    FakeClipboard clipboard;
    FakeHotKeys hot_keys;
    FakeAutostart autostart;
    ManualTaskRunner tasks;

private:
    std::filesystem::path m_root;
};

}
