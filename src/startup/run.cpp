#include "startup/run.hpp"

#include "app/app.hpp"
#include "app/config.hpp"
#include "app/data_dir.hpp"
#include "app/main_window.hpp"
#include "core/clock.hpp"
#include "core/task_runner.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/web_process_environment.hpp"
#include "startup/embedded_assets.hpp"
#include "startup/setup_app.hpp"
#include "ui/app_context.hpp"

#include "dictation/state_machine.hpp"
#include "ui/invoke_handler.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace oryn {

namespace {

constexpr std::size_t context_stack_size = std::size_t { 8 } * 1024 * 1024;

// Nothing of the program runs at exit: no destructor, no saved state.
[[noreturn]] void end(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

[[noreturn]] void fail_start(char const* line)
{
    std::fprintf(stderr, "%s\n", line);
    end(101);
}

struct ContextJob {
    std::optional<Result<AppContext>> result;
};

void* build_context_entry(void* data)
{
    auto& job = *static_cast<ContextJob*>(data);
    try {
        job.result = make_app_context(build_config(), embedded_assets());
    } catch (std::exception const& error) {
        job.result = fail(error.what());
    } catch (...) {
        job.result = fail("unknown error");
    }
    return nullptr;
}

// Building the context gets a thread of its own with a large stack; the main
// thread only waits for it.
std::optional<Result<AppContext>> build_context_on_large_stack()
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return std::nullopt;
    ContextJob job;
    pthread_t thread;
    bool const started = pthread_attr_setstacksize(&attributes, context_stack_size) == 0
        && pthread_create(&thread, &attributes, build_context_entry, &job) == 0;
    pthread_attr_destroy(&attributes);
    if (!started)
        return std::nullopt;
    pthread_join(thread, nullptr);
    if (!job.result)
        job.result = fail("no context was produced");
    return std::move(job.result);
}

platform::ShellConfig shell_config(AppContext const& context)
{
    platform::ShellConfig config;
    config.app_id = context.identity.app_id;
    config.product_name = context.identity.product_name;
    config.windows = context.windows;
    config.assets.assign(context.assets.begin(), context.assets.end());
#ifdef ORYN_DEV_BUILD
    config.developer_build = true;
#endif
    return config;
}

}

void run()
{
    // Before anything else: no thread and no web process exists yet.
    platform::set_web_process_environment();
    // The one application record and everything it points to live until the
    // process ends; none of it is ever released.
    auto* app = new App {};
    platform::ShellHooks hooks;
    platform::CommandHandler handler;

    // A later launch hands over to this one, which shows its main window. The
    // shell's application registers on the session bus when it runs.
    hooks.second_instance = [app](std::vector<std::string> const& arguments, std::string const& working_dir) {
        on_second_instance(*app, arguments, working_dir);
    };
    handler = [app](platform::CommandCall call) { return invoke_handler(*app, std::move(call)); };
    hooks.window_event
        = [app](std::string_view label, platform::WindowEvent& event) { on_window_event(*app, label, event); };
    hooks.setup = [app] { return setup_app(*app); };

    auto context = build_context_on_large_stack();
    if (!context)
        fail_start("unable to create thread with 8MiB stack");
    if (!*context) {
        std::fprintf(stderr, "failed to create the application context: %s\n", context->error().message.c_str());
        end(101);
    }

    app->config = (**context).identity;
    app->config.data_dir = user_data_dir(app->config.app_id, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));

    app->clock = make_system_clock().release();
    auto built = platform::create_linux_platform(shell_config(**context), *app->clock);
    if (!built) {
        std::fprintf(stderr, "Oryn n'a pas pu démarrer: %s\n", built.error().message.c_str());
        end(101);
    }
    auto* linux_platform = built->release();
    app->platform = linux_platform->interfaces();
    // The chord facility hands every press and release to the state machine.
    connect_shortcut_handler(*app);
    // Commands and the transcription each get a thread as they come: a call
    // stalled on the network never holds up another one or a dictation.
    app->tasks = make_thread_pool_runner().release();

    auto& shell = *linux_platform->gtk_shell;
    shell.set_command_handler(std::move(handler));
    shell.set_hooks(std::move(hooks));
    end(shell.run());
}

}
