#include "app/main_window.hpp"

#include "app/app.hpp"
#include "core/json_writer.hpp"
#include "platform/names.hpp"
#include "platform/shell.hpp"

namespace oryn {

namespace {
constexpr std::string_view main_label = names::main_window;
}

void show_main_window(App& app, std::optional<std::string> tab)
{
    auto* shell = app.platform.shell;
    if (shell == nullptr || !shell->window_exists(main_label))
        return;

    // Each step is worth trying even when the one before failed, so their
    // results are not looked at.
    (void)shell->show_window(main_label);
    (void)shell->unminimize_window(main_label);
    (void)shell->focus_window(main_label);

    if (!tab)
        return;
    // The page may not have loaded yet and so miss the event; it then finds
    // the name with its first app_state call. The lock is released before the
    // event goes out.
    app.shared.pending_tab.replace(tab);
    shell->emit(main_label, names::open_tab_event, json::quote(*tab));
}

void on_window_event(App& app, std::string_view window_label, platform::WindowEvent& event)
{
    if (event.kind != platform::WindowEvent::Kind::CloseRequested || window_label != main_label)
        return;
    event.prevent_close();
    if (auto* shell = app.platform.shell)
        (void)shell->hide_window(main_label);
}

void on_second_instance(App& app, std::vector<std::string> const&, std::string const&)
{
    show_main_window(app, std::nullopt);
}

}
