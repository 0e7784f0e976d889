#include "platform/linux/gtk_shell_state.hpp"

#include "platform/linux/main_loop_handoff.hpp"

#include "core/json_value.hpp"
#include "core/json_writer.hpp"

#include <fmt/format.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace oryn::platform {

std::string setup_failure_message(std::string_view error)
{
    return fmt::format("failed to set up the application: {}", error);
}

namespace {

void end_with_setup_failure(GtkShell::State& state, std::string const& error)
{
    std::fprintf(stderr, "%s\n", setup_failure_message(error).c_str());
    std::fflush(stderr);
    state.exit_code = 101;
    g_application_quit(G_APPLICATION(state.application.get()));
}

// Development builds talk to the local stand-in of the service, whose
// certificate comes from a test CA that no system trusts; the web window must
// still show its page.
void trust_dev_service_certificate([[maybe_unused]] WebKitWebContext* context)
{
#if defined(ORYN_DEV_SERVER_CERT) && defined(ORYN_DEV_SERVER_HOST)
    auto const certificate
        = GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_file(ORYN_DEV_SERVER_CERT, nullptr));
    if (!certificate)
        return;
    webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), ORYN_DEV_SERVER_HOST);
#endif
}

// A request from the system to end (the session ending, a service manager, a
// Ctrl+C in a terminal) ends the program the way the tray's quit does: through
// the main loop, whose shutdown hands the clipboard's text to the desktop's
// clipboard manager. The default action of these signals would end the process
// at once and empty the clipboard.
gboolean on_end_signal(gpointer data)
{
    auto* state = static_cast<GtkShell::State*>(data);
    g_application_quit(G_APPLICATION(state->application.get()));
    return G_SOURCE_CONTINUE;
}

void on_startup(GApplication*, gpointer data)
{
    auto* state = static_cast<GtkShell::State*>(data);
    // The program ends only when asked to, never because no window is visible.
    g_application_hold(G_APPLICATION(state->application.get()));
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        g_unix_signal_add(signal, on_end_signal, state);

    // A blinking caret keeps the web process drawing frames for as long as a
    // field has the focus (the sign-in screen's e-mail field, for hours): the
    // pages' carets stay lit instead. Set before the first view, whose web
    // process takes the toolkit's settings as it starts.
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
    state->web_context = webkit_web_context_get_default();
    register_page_scheme(*state);
#ifdef ORYN_TEST_HOOK
    register_dev_hook(*state);
#endif
    trust_dev_service_certificate(state->web_context);

    for (auto const& options : state->config.windows) {
        if (auto created = create_configured_window(*state, options); !created) {
            end_with_setup_failure(*state, created.error().message);
            return;
        }
    }
}

void run_setup_once(GtkShell::State& state)
{
    if (state.set_up)
        return;
    state.set_up = true;
    // The loop must be running and the windows must exist: the hook runs as
    // the loop's first piece of work.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
            auto* state = static_cast<GtkShell::State*>(data);
            for (auto const& options : state->config.windows) {
                if (state->find(options.label) == nullptr) {
                    end_with_setup_failure(*state, fmt::format("window {} could not be created", options.label));
                    return G_SOURCE_REMOVE;
                }
            }
            if (!state->hooks.setup)
                return G_SOURCE_REMOVE;
            Result<void> result;
            try {
                result = state->hooks.setup();
            } catch (std::exception const& error) {
                result = fail(error.what());
            }
            if (!result)
                end_with_setup_failure(*state, result.error().message);
            return G_SOURCE_REMOVE;
        },
        &state, nullptr);
}

void hand_over(GtkShell::State& state, std::vector<std::string> arguments, std::string working_dir)
{
    if (!state.hooks.second_instance)
        return;
    try {
        state.hooks.second_instance(std::move(arguments), std::move(working_dir));
    } catch (...) {
    }
}

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data)
{
    auto* state = static_cast<GtkShell::State*>(data);
    if (!g_application_command_line_get_is_remote(command_line)) {
        // The first launch: its own arguments change nothing.
        run_setup_once(*state);
        return 0;
    }
    int argc = 0;
    g_auto(GStrv) argv = g_application_command_line_get_arguments(command_line, &argc);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (i == 1 && std::string_view(argv[i]) == "--")
            continue;
        arguments.emplace_back(argv[i]);
    }
    char const* cwd = g_application_command_line_get_cwd(command_line);
    hand_over(*state, std::move(arguments), cwd != nullptr ? cwd : "");
    return 0;
}

void on_activate(GApplication*, gpointer data)
{
    // Activation from the bus (a desktop launcher) is another launch too.
    auto* state = static_cast<GtkShell::State*>(data);
    if (state->set_up)
        hand_over(*state, {}, "");
}

// The process's own arguments, read back since the entry takes none. A "--"
// goes in front so that the application class parses none of them as options
// of its own; they are handed over untouched.
std::vector<std::string> process_arguments()
{
    std::vector<std::string> arguments;
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string const all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    if (arguments.empty())
        arguments.emplace_back("oryn");
    arguments.insert(arguments.begin() + 1, "--");
    return arguments;
}

}

GtkShell::GtkShell(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
    m_state->shell = this;
}

GtkShell::~GtkShell() { m_state->accepting = false; }

Result<std::unique_ptr<GtkShell>> GtkShell::create(ShellConfig config)
{
    if (!g_application_id_is_valid(config.app_id.c_str()))
        return fail(fmt::format("invalid application identifier {}", config.app_id));
    if (!gtk_init_check(nullptr, nullptr)) {
        char const* display = g_getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            return fail("cannot open display");
        return fail(fmt::format("cannot open display: {}", display));
    }
    auto state = std::make_unique<State>();
    state->config = std::move(config);
    return std::unique_ptr<GtkShell>(new GtkShell(std::move(state)));
}

void GtkShell::set_command_handler(CommandHandler handler) { m_state->handler = std::move(handler); }
void GtkShell::set_hooks(ShellHooks hooks) { m_state->hooks = std::move(hooks); }

int GtkShell::run()
{
    auto& state = *m_state;
    state.application = GObjectPtr<GtkApplication>::adopt(
        gtk_application_new(state.config.app_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
    g_set_application_name(state.config.product_name.c_str());
    g_signal_connect(state.application.get(), "startup", G_CALLBACK(on_startup), &state);
    g_signal_connect(state.application.get(), "command-line", G_CALLBACK(on_command_line), &state);
    g_signal_connect(state.application.get(), "activate", G_CALLBACK(on_activate), &state);

    auto arguments = process_arguments();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int const status
        = g_application_run(G_APPLICATION(state.application.get()), static_cast<int>(arguments.size()), argv.data());
    state.accepting = false;
    if (state.exit_code != 0)
        return state.exit_code;
    return status;
}

bool GtkShell::post(std::function<void()> work)
{
    if (!m_state->accepting.load())
        return false;
    auto* queued = new std::function<void()>(std::move(work));
    handing_to_main_loop(queued);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
            taken_by_main_loop(data);
            auto& work = *static_cast<std::function<void()>*>(data);
            try {
                work();
            } catch (std::exception const& error) {
                std::fprintf(stderr, "oryn: main-thread task failed: %s\n", error.what());
            } catch (...) {
                std::fprintf(stderr, "oryn: main-thread task failed\n");
            }
            return G_SOURCE_REMOVE;
        },
        queued,
        [](gpointer data) {
            taken_by_main_loop(data);
            delete static_cast<std::function<void()>*>(data);
        });
    return true;
}

bool GtkShell::is_main_thread() const { return std::this_thread::get_id() == m_state->main_thread; }

void GtkShell::emit(std::string_view window_label, std::string_view event, std::string payload_json)
{
    // The payload goes into the page as script text, so only JSON is let through.
    if (!json::parse(payload_json)) {
        std::fprintf(stderr, "oryn: event %.*s dropped: its payload is not JSON\n", static_cast<int>(event.size()),
            event.data());
        return;
    }
    std::string script = "window.__ORYN__ && window.__ORYN__.emit(" + json::quote(event) + "," + payload_json + ");";
    (void)post([state = m_state.get(), label = std::string(window_label), script = std::move(script)] {
        auto* entry = state->find(label);
        // A page that has not started to load reads the state it needs once
        // it loads. One that is loading gets the event: its scripts may
        // already have read that state, long before the load has finished
        // (its fonts and images), and would otherwise miss the change. Until
        // the page's bridge module has run, the script does nothing.
        if (entry == nullptr || entry->view == nullptr || !page_started(*entry))
            return;
        webkit_web_view_evaluate_javascript(entry->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
            nullptr, nullptr, nullptr, nullptr);
    });
}

void GtkShell::flush()
{
    if (auto* display = gdk_display_get_default())
        gdk_display_flush(display);
}

void GtkShell::exit(int code)
{
    auto quit = [state = m_state.get(), code] {
        state->exit_code = code;
        g_application_quit(G_APPLICATION(state->application.get()));
    };
    if (is_main_thread())
        quit();
    else
        (void)post(quit);
}

}
