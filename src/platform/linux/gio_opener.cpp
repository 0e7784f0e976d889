#include "platform/linux/gio_opener.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <gio/gio.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

#ifndef ORYN_TEST_OPENER
#define ORYN_TEST_OPENER ""
#endif

namespace oryn::platform {

namespace {

// What the launch's callback leaves for the waiting thread. On the heap and
// shared with the callback, which may still come after the wait gave up.
struct Launch {
    bool done = false;
    bool timed_out = false;
    std::string error;
};

void launch_finished(GObject*, GAsyncResult* result, gpointer data)
{
    auto* launch = static_cast<std::shared_ptr<Launch>*>(data);
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error))
        (*launch)->error = error ? error->message : "Failed to open the file";
    (*launch)->done = true;
    delete launch;
}

// Pushes whatever is still queued on the session bus out to the bus daemon,
// so that a request sent on it reaches its destination even if this process
// ends right now.
void flush_session_bus()
{
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus)
        (void)g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

class GioOpener final : public Opener {
public:
    explicit GioOpener(std::chrono::milliseconds delivery_bound)
        : m_delivery_bound(delivery_bound)
    {
    }

    // The caller ends the process right after a successful hand-off, so this
    // returns only once the launch has been delivered: the program spawned,
    // or a D-Bus-activated handler's Open call answered. The synchronous
    // launch only queues that call, and an exit then loses it. The launch runs
    // on a main context of this thread's own, so it needs nothing from the
    // main loop. Past the bound the call is flushed to the bus and counted as
    // delivered: the handler gets it whenever it comes up.
    Result<void> open_file(std::filesystem::path const& file) override
    {
        g_autofree char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        if (!uri)
            return fail("Invalid file name: " + file.string());

        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        auto launch = std::make_shared<Launch>();
        g_app_info_launch_default_for_uri_async(
            uri, nullptr, nullptr, launch_finished, new std::shared_ptr<Launch>(launch));

        GSource* bound = g_timeout_source_new(static_cast<guint>(m_delivery_bound.count()));
        g_source_set_callback(
            bound,
            [](gpointer data) {
                static_cast<Launch*>(data)->timed_out = true;
                return G_SOURCE_REMOVE;
            },
            launch.get(), nullptr);
        g_source_attach(bound, context);
        while (!launch->done && !launch->timed_out)
            g_main_context_iteration(context, TRUE);
        g_source_destroy(bound);
        g_source_unref(bound);
        g_main_context_pop_thread_default(context);
        // A launch still under way keeps its own reference to the context.
        g_main_context_unref(context);

        if (launch->done && !launch->error.empty())
            return fail(launch->error);
        flush_session_bus();
        return {};
    }

private:
    std::chrono::milliseconds m_delivery_bound;
};

class ProgramOpener final : public Opener {
public:
    explicit ProgramOpener(std::filesystem::path program)
        : m_program(std::move(program))
    {
    }

    Result<void> open_file(std::filesystem::path const& file) override
    {
        std::string program = m_program.string();
        std::string argument = file.string();
        char* argv[] = { program.data(), argument.data(), nullptr };
        pid_t pid = 0;
        if (int error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ); error != 0)
            return fail(std::strerror(error));
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR)
                return fail(std::strerror(errno));
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return {};
        if (WIFEXITED(status))
            return fail(program + " exited with status " + std::to_string(WEXITSTATUS(status)));
        return fail(program + " was ended by signal " + std::to_string(WTERMSIG(status)));
    }

private:
    std::filesystem::path m_program;
};

}

std::unique_ptr<Opener> make_gio_opener(std::chrono::milliseconds delivery_bound)
{
    return std::make_unique<GioOpener>(delivery_bound);
}

std::unique_ptr<Opener> make_program_opener(std::filesystem::path program)
{
    return std::make_unique<ProgramOpener>(std::move(program));
}

std::unique_ptr<Opener> make_opener()
{
    constexpr char const* test_opener = ORYN_TEST_OPENER;
    if (*test_opener)
        return make_program_opener(test_opener);
    return make_gio_opener();
}

}
