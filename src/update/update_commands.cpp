#include "update/update_commands.hpp"

#include "platform/shell.hpp"
#include "update/updater.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace oryn::update {

namespace {

// Longer than the clipboard hand-over's own bound, which runs within it.
constexpr auto exit_bound = std::chrono::seconds(15);

Result<Updater> build_updater(UpdateSource const& source)
{
    return Updater::create({
        .endpoint = source.endpoint,
        .public_key = source.public_key,
        .current_version = source.current_version,
        .target = build_target(),
        .http = source.http,
        .opener = source.opener,
    });
}

// The updater built from the configuration and what its check found: a newer
// release, or none.
struct Checked {
    Updater updater;
    std::optional<Update> update;
};

Result<Checked> check_for_update(UpdateSource const& source)
{
    auto updater = build_updater(source);
    if (!updater)
        return std::unexpected(updater.error());
    auto update = updater->check();
    if (!update)
        return std::unexpected(update.error());
    return Checked { std::move(*updater), std::move(*update) };
}

// The installer replaces this program, so nothing more of it may run: no
// reply, no static destructors racing the worker threads. The process ends
// through the main loop, as a quit from the tray does, so that the text this
// process holds on the clipboard is handed over on the way out; the bound ends
// it all the same if the loop does not get there. Only the standard streams
// are flushed so their last lines are not lost.
[[noreturn]] void end_for_installer(platform::Shell* shell)
{
    if (shell) {
        shell->exit(0);
        std::this_thread::sleep_for(exit_bound);
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

}

Result<std::optional<std::string>> check_update(UpdateSource const& source)
{
    auto checked = check_for_update(source);
    if (!checked)
        return std::unexpected(checked.error());
    if (!checked->update)
        return std::nullopt;
    return checked->update->version;
}

Result<std::optional<std::filesystem::path>> hand_off_update(UpdateSource const& source)
{
    auto checked = check_for_update(source);
    if (!checked)
        return std::unexpected(checked.error());
    if (!checked->update)
        return std::nullopt;
    auto file = checked->updater.download_and_install(*checked->update);
    if (!file)
        return std::unexpected(file.error());
    return *file;
}

Result<void> install_update(UpdateSource const& source)
{
    auto handed_off = hand_off_update(source);
    if (!handed_off)
        return std::unexpected(handed_off.error());
    if (!*handed_off)
        return {};
    end_for_installer(source.shell);
}

}
