#pragma once

#include "support/app_with_fakes.hpp"
#include "support/file_contents.hpp"
#include "support/invoke_command.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace oryn::testing {

// An application wired to fakes, with its data folder in a fresh temporary
// folder, and a way to call a command as a page does.
class CommandFixture : public ::testing::Test, public AppWithFakes<> {
protected:
    CommandFixture()
    {
        app.config.version = "1.0.4";
        app.config.app_id = "app.oryn.test";
        app.config.service_url = "https://service.test:8443";
        app.config.data_dir = m_root / "data";
    }

    using Call = InvokedCommand;

    // Calls a command with its arguments given as JSON text.
    Call invoke(std::string name, std::string const& args_json = "{}")
    {
        return invoke_command(app, std::move(name), args_json);
    }

    std::filesystem::path settings_file() const { return app.config.data_dir / "settings.json"; }

    std::optional<std::string> read_settings_file() const { return file_contents(settings_file()); }

private:
    TempDir m_root { "oryn-ui-test" };
};

}
