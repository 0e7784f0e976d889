#include "platform/linux/gio_opener.hpp"

#include <cerrno>
#include <cstring>
#include <gio/gio.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

#ifndef ORYN_TEST_OPENER
#define ORYN_TEST_OPENER ""
#endif

namespace oryn::platform {

namespace {

class GioOpener final : public Opener {
public:
    Result<void> open_file(std::filesystem::path const& file) override
    {
        g_autofree char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        if (!uri)
            return fail("Invalid file name: " + file.string());
        g_autoptr(GError) error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri, nullptr, &error))
            return fail(error ? error->message : "Failed to open " + file.string());
        return {};
    }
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

std::unique_ptr<Opener> make_gio_opener() { return std::make_unique<GioOpener>(); }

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
