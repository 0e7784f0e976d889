#include "app/data_dir.hpp"

#include "app/app.hpp"

#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// Makes `folder` and every missing folder above it with rights for their
// owner alone, whatever the process's creation mask, as the base-directory
// rules ask of the folders they name. Folders already there are left as they
// are. Whether it worked is for the caller to see.
void make_private_folders(std::filesystem::path const& folder)
{
    std::error_code error;
    if (folder.empty() || std::filesystem::exists(folder, error))
        return;
    make_private_folders(folder.parent_path());
    ::mkdir(folder.c_str(), 0700);
}

// The data folder holds the dictated texts and the account's e-mail. One made
// by an earlier version with the default rights (0755) is closed to others,
// when it is this user's own; the owner's rights, and any folder of someone
// else, stay as they are.
void close_to_others(std::filesystem::path const& folder)
{
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) == 0)
        return;
    ::chmod(folder.c_str(), info.st_mode & 0700);
}

}

std::optional<std::filesystem::path> data_file_path(App& app, std::string_view file_name)
{
    if (app.config.data_dir.empty())
        return std::nullopt;
    make_private_folders(app.config.data_dir);
    std::error_code error;
    if (!std::filesystem::is_directory(app.config.data_dir, error))
        return std::nullopt;
    close_to_others(app.config.data_dir);
    return app.config.data_dir / file_name;
}

}
