#include "platform/linux/xdg_autostart.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace oryn::platform {

namespace {

// A path as one argument of an Exec key: quoted, with the characters that keep
// a meaning inside quotes escaped, and then escaped again for the string rules
// of the key file, so that no path can add arguments or field codes.
std::string exec_argument(std::string const& path)
{
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

// Key file values hold one line.
std::string single_line(std::string const& text)
{
    std::string out;
    for (char c : text)
        out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

Result<void> system_error(std::string const& what, std::filesystem::path const& path, std::error_code const& error)
{
    return fail(what + " " + path.string() + ": " + error.message());
}

class XdgAutostart final : public Autostart {
public:
    explicit XdgAutostart(XdgAutostartOptions options)
        : m_options(std::move(options))
    {
    }

    Result<void> enable() override
    {
        auto path = xdg_autostart_path(m_options.app_id);
        if (path.empty())
            return fail("no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)");
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error)
            return system_error("cannot create", path.parent_path(), error);
        // Written beside the entry and renamed over it, so that a session
        // starting meanwhile never reads half an entry.
        auto partial = path;
        partial += ".part";
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out << xdg_autostart_entry(m_options);
            out.close();
            if (!out)
                return system_error("cannot write", partial, std::error_code(errno, std::generic_category()));
        }
        std::filesystem::rename(partial, path, error);
        if (error) {
            std::filesystem::remove(partial, error);
            return system_error("cannot write", path, error);
        }
        return {};
    }

    Result<void> disable() override
    {
        auto path = xdg_autostart_path(m_options.app_id);
        if (path.empty())
            return {};
        std::error_code error;
        std::filesystem::remove(path, error);
        if (error)
            return system_error("cannot remove", path, error);
        return {};
    }

    Result<bool> is_enabled() override
    {
        auto path = xdg_autostart_path(m_options.app_id);
        std::error_code error;
        return !path.empty() && std::filesystem::is_regular_file(path, error);
    }

private:
    XdgAutostartOptions m_options;
};

}

std::filesystem::path xdg_autostart_path(std::string const& app_id)
{
    std::filesystem::path base;
    char const* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        base = config;
    } else {
        char const* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return {};
        base = std::filesystem::path(home) / ".config";
    }
    return base / "autostart" / (app_id + ".desktop");
}

std::string xdg_autostart_entry(XdgAutostartOptions const& options)
{
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=" + single_line(options.name) + "\n";
    text += "Exec=" + exec_argument(options.executable.string()) + "\n";
    text += "Terminal=false\n";
    text += "NoDisplay=true\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

std::unique_ptr<Autostart> make_xdg_autostart(XdgAutostartOptions options)
{
    if (options.executable.empty()) {
        std::error_code error;
        options.executable = std::filesystem::read_symlink("/proc/self/exe", error);
    }
    return std::make_unique<XdgAutostart>(std::move(options));
}

}
