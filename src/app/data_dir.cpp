#include "app/data_dir.hpp"

#include "app/app.hpp"

namespace oryn {

std::filesystem::path user_data_dir(std::string_view app_id, char const* xdg_data_home, char const* home)
{
    // A relative value is invalid by the base-directory rules and must be ignored.
    if (xdg_data_home != nullptr && *xdg_data_home != '\0' && std::filesystem::path(xdg_data_home).is_absolute())
        return std::filesystem::path(xdg_data_home) / app_id;
    if (home != nullptr && *home != '\0' && std::filesystem::path(home).is_absolute())
        return std::filesystem::path(home) / ".local" / "share" / app_id;
    return {};
}

std::optional<std::filesystem::path> data_file_path(App& app, std::string_view file_name)
{
    if (app.config.data_dir.empty())
        return std::nullopt;
    std::error_code error;
    std::filesystem::create_directories(app.config.data_dir, error);
    if (error || !std::filesystem::is_directory(app.config.data_dir, error))
        return std::nullopt;
    return app.config.data_dir / file_name;
}

}
