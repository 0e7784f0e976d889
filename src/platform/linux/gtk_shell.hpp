#pragma once

#include "platform/commands.hpp"
#include "platform/shell.hpp"
#include "platform/shell_config.hpp"

#include <memory>

namespace oryn::platform {

// The desktop shell on GTK 3 and WebKitGTK: one GtkApplication (so a second
// launch hands over to the first through the session bus), the configured
// windows with their pages served from the built-in page files, the page
// bridge and the run-on-main queue.
class GtkShell final : public Shell {
public:
    // Opens the display. Main thread: the thread that calls this becomes the
    // main thread for the whole run.
    static Result<std::unique_ptr<GtkShell>> create(ShellConfig config);
    ~GtkShell() override;

    // Both are installed before run().
    void set_command_handler(CommandHandler handler);
    void set_hooks(ShellHooks hooks);

    // Registers on the session bus and, as the first instance, creates the
    // windows, calls the set-up hook and runs the loop until exit(). A later
    // launch hands over to the first and returns 0 at once. Returns the exit code.
    int run();

    bool post(std::function<void()> work) override;
    bool is_main_thread() const override;
    void emit(std::string_view window_label, std::string_view event, std::string payload_json) override;
    bool window_exists(std::string_view label) override;
    Result<void> show_window(std::string_view label) override;
    Result<void> unminimize_window(std::string_view label) override;
    Result<void> focus_window(std::string_view label) override;
    Result<void> hide_window(std::string_view label) override;
    Result<void> move_window(std::string_view label, double x, double y) override;
    Result<void> set_ignore_mouse(std::string_view label) override;
    std::optional<MonitorGeometry> primary_monitor() override;
    Result<void> create_web_window(WebWindowOptions const& options) override;
    void flush() override;
    void exit(int code) override;

    struct State;

private:
    explicit GtkShell(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

// Whether an address is one of the pages the shell serves: the page scheme
// on its one host, with no port and no user. The views that hold the bridge
// load nothing else.
bool is_own_page(char const* uri);

// The text that ends the program when the set-up hook or a configured window fails.
std::string setup_failure_message(std::string_view error);

}
