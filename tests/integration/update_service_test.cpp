// The update commands end to end against the local dev service: the real HTTPS
// transport, a real CPack-built package signed by the minisign tool, and the
// process exit after the hand-off, observed through the test opener.
#include "support/dev_service.hpp"
#include "support/file_contents.hpp"
#include "support/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using oryn::testing::DevService;
using oryn::testing::read_file;
using Json = nlohmann::json;

namespace {

// Build-time folders: the built packages with their minisign signatures, and the public key files.
std::filesystem::path const packages = ORYN_UPDATE_TEST_PACKAGES;
std::filesystem::path const keys = ORYN_UPDATE_TEST_KEYS;

// Standard base64 with '=' padding. Whole 3-byte groups become 4 characters, and a 1- or 2-byte
// tail is padded. For "Ma": n = 0x4D6100, which splits into the 6-bit values 19, 22 and 4, giving
// "TWE=". Empty input gives "".
std::string base64(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size rather than i < size - 2, so a size under 2 cannot wrap around.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8
            | static_cast<unsigned char>(bytes[i + 2]);
        out += { alphabet[n >> 18], alphabet[n >> 12 & 63], alphabet[n >> 6 & 63], alphabet[n & 63] };
    }
    // After the loop, 0, 1 or 2 bytes remain; none needs no padding.
    if (bytes.size() - i == 1) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
        out += { alphabet[n >> 18], alphabet[n >> 12 & 63], '=', '=' };
    } else if (bytes.size() - i == 2) {
        unsigned n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += { alphabet[n >> 18], alphabet[n >> 12 & 63], alphabet[n >> 6 & 63], '=' };
    }
    return out;
}

// exit_code stays -1 only when the probe could not be spawned.
struct ProbeRun {
    int exit_code = -1;
    std::string output;
};

// Each test gets its own dev service and temporary folder, because both are plain members rather
// than static ones.
class UpdateService : public ::testing::Test {
protected:
    // This folder becomes the probe's TMPDIR, so an empty folder shows that the update wrote
    // nothing, or removed what it wrote.
    void SetUp() override { std::filesystem::create_directory(work / "tmp"); }

    std::string manifest_url() const { return service.url() + "/desktop/latest.json"; }
    std::string package_url() const { return service.url() + "/packages/oryn_1.0.5_amd64.deb"; }

    // The manifest's only usable entry is linux-x86_64-deb. The windows entry is filler with a
    // dummy signature. The signature is the base64 of the whole minisig file.
    void serve_release(std::string const& version, std::string const& signature_file)
    {
        Json manifest = {
            { "version", version },
            { "notes", "Corrections" },
            { "pub_date", "2026-12-01T10:00:00Z" },
            { "platforms",
                { { "windows-x86_64", { { "url", service.url() + "/packages/setup.exe" }, { "signature", "x" } } },
                    { "linux-x86_64-deb",
                        { { "url", package_url() },
                            { "signature", base64(read_file(packages / signature_file)) } } } } },
        };
        service.serve_file("/desktop/latest.json", manifest.dump(), "application/json");
    }
    void serve_package(std::string const& bytes) { service.serve_file("/packages/oryn_1.0.5_amd64.deb", bytes); }

    // Records gives the test opener its log file. Fails withholds it, so the opener refuses.
    enum class Opener { Records, Fails };

    // Runs the probe with the command, the manifest URL and the base64 public key, captures its
    // stdout and waits for it to end.
    ProbeRun probe(
        std::string const& command, std::string const& key_file = "test-key.pub", Opener opener = Opener::Records)
    {
        std::string program = ORYN_UPDATE_PROBE;
        std::string key = base64(read_file(keys / key_file));
        std::string url = manifest_url();
        std::vector<char*> argv { program.data(), const_cast<char*>(command.c_str()), url.data(), key.data(), nullptr };
        // The package goes to this test's own folder, and the test opener
        // records there what it was handed.
        // Without its record file the test opener refuses, like a desktop
        // whose installer fails to start.
        std::vector<std::string> env_texts { "TMPDIR=" + (work / "tmp").string() };
        if (opener == Opener::Records)
            env_texts.push_back("ORYN_TEST_OPENER_LOG=" + opener_log().string());
        // Copies the rest of the parent's environment but drops any inherited TMPDIR or opener
        // log, so only the values set above apply. With Fails, the opener really has no log.
        for (char** entry = environ; *entry; ++entry) {
            std::string_view text = *entry;
            if (!text.starts_with("TMPDIR=") && !text.starts_with("ORYN_TEST_OPENER_LOG="))
                env_texts.emplace_back(text);
        }
        // Pointers into env_texts, which must stay alive until posix_spawn returns.
        std::vector<char*> envp;
        for (auto& text : env_texts)
            envp.push_back(text.data());
        envp.push_back(nullptr);

        // The child's stdout becomes the pipe's write end, and the child closes the read end it
        // inherits.
        int pipe_fds[2];
        EXPECT_EQ(::pipe(pipe_fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        pid_t pid = 0;
        int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe_fds[1]);
        ProbeRun run;
        // The run is returned with exit_code -1 and no output.
        if (spawned != 0) {
            ::close(pipe_fds[0]);
            ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
            return run;
        }
        char buffer[4096];
        // Reads up to end of file before waiting, so a child that fills the pipe buffer cannot
        // block against a parent stuck in waitpid.
        for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            run.output.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A signal is reported shell-style: SIGKILL (9) gives 137.
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }

    std::filesystem::path opener_log() const { return work / "opened.log"; }
    // One entry per line. A log that was never created gives an empty list.
    std::vector<std::string> opened_files() const
    {
        std::vector<std::string> files;
        std::ifstream in(opener_log());
        for (std::string line; std::getline(in, line);)
            files.push_back(line);
        return files;
    }
    bool nothing_written() const { return std::filesystem::is_empty(work / "tmp"); }

    std::vector<std::string> requested_paths()
    {
        std::vector<std::string> paths;
        for (auto const& request : service.requests())
            paths.push_back(request.method + " " + request.path);
        return paths;
    }

    DevService service { { .executable = ORYN_DEV_SERVICE_EXE } };
    oryn::testing::TempDir work { "oryn-update-it" };
};

}

// 204 from the manifest means nothing newer for both commands: exit 10 and "value: null".
TEST_F(UpdateService, NoContentMeansNothingNewer)
{
    for (auto const& command : { "check", "install" }) {
        service.script({ { "path", "/desktop/latest.json" }, { "status", 204 } });
        auto run = probe(command);
        EXPECT_EQ(run.exit_code, 10) << command << ": " << run.output;
        EXPECT_EQ(run.output, "value: null\n") << command;
    }
    // One manifest request per command and nothing else; no package is fetched.
    EXPECT_EQ(requested_paths(), (std::vector<std::string> { "GET /desktop/latest.json", "GET /desktop/latest.json" }));
    auto requests = service.requests();
    EXPECT_EQ(requests[0].header("Accept"), std::optional<std::string>("application/json"));
    EXPECT_TRUE(opened_files().empty());
}

TEST_F(UpdateService, NotFoundIsNoValidReleaseJson)
{
    for (auto const& command : { "check", "install" }) {
        service.script({ { "path", "/desktop/latest.json" }, { "status", 404 } });
        auto run = probe(command);
        EXPECT_EQ(run.exit_code, 11) << command;
        EXPECT_EQ(run.output, "error: Could not fetch a valid release JSON from the remote\n") << command;
    }
}

// The package is served anyway, so a download attempt would succeed and show up in the requests
// and in tmp.
TEST_F(UpdateService, EqualOrOlderReleaseIsNothingNewerAndDownloadsNothing)
{
    serve_package(read_file(packages / "oryn.deb"));
    for (auto const& version : { "1.0.4", "1.0.3" }) {
        serve_release(version, "oryn.deb.minisig");
        auto check = probe("check");
        EXPECT_EQ(check.output, "value: null\n") << version;
        auto install = probe("install");
        EXPECT_EQ(install.exit_code, 10) << version << ": " << install.output;
        EXPECT_EQ(install.output, "value: null\n") << version;
    }
    for (auto const& path : requested_paths())
        EXPECT_EQ(path, "GET /desktop/latest.json");
    EXPECT_TRUE(opened_files().empty());
    EXPECT_TRUE(nothing_written());
}

// The check prints the new version. Requests are cleared so that exactly the install's two
// requests are counted. Exit 0 with empty output shows that the process ended in the hand-off,
// before anything was printed.
TEST_F(UpdateService, NewerReleaseIsInstalledAndTheProcessEndsWithCodeZero)
{
    auto deb = read_file(packages / "oryn.deb");
    serve_release("1.0.5", "oryn.deb.minisig");
    serve_package(deb);

    auto check = probe("check");
    EXPECT_EQ(check.output, "value: 1.0.5\n");

    service.clear_requests();
    auto install = probe("install");
    EXPECT_EQ(install.exit_code, 0) << install.output;
    EXPECT_EQ(install.output, "") << "a reply after the hand-off";

    auto opened = opened_files();
    ASSERT_EQ(opened.size(), 1u);
    std::filesystem::path file = opened[0];
    EXPECT_EQ(file.extension(), ".deb");
    // The package sits in a folder created inside TMPDIR, not directly in it.
    EXPECT_EQ(file.parent_path().parent_path(), work / "tmp");
    EXPECT_EQ(read_file(file), deb);
    struct stat folder_info { };
    ASSERT_EQ(::stat(file.parent_path().c_str(), &folder_info), 0);
    // 07777 keeps the permission bits plus setuid, setgid and sticky, dropping the file-type bits.
    EXPECT_EQ(folder_info.st_mode & 07777, 0700u);

    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/desktop/latest.json");
    EXPECT_EQ(requests[0].header("Accept"), std::optional<std::string>("application/json"));
    EXPECT_EQ(requests[1].path, "/packages/oryn_1.0.5_amd64.deb");
    EXPECT_EQ(requests[1].header("Accept"), std::optional<std::string>("application/octet-stream"));
}

// The archive and its signature are served, yet the opener receives the extracted .deb, byte for
// byte the plain package.
TEST_F(UpdateService, ArchiveIsOpenedAndItsPackageInstalled)
{
    serve_release("1.0.5", "oryn.deb.tar.gz.minisig");
    serve_package(read_file(packages / "oryn.deb.tar.gz"));
    auto install = probe("install");
    EXPECT_EQ(install.exit_code, 0) << install.output;
    auto opened = opened_files();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(read_file(opened[0]), read_file(packages / "oryn.deb"));
}

TEST_F(UpdateService, TamperedPackageIsRefusedAndNothingStarted)
{
    auto deb = read_file(packages / "oryn.deb");
    // Flips the lowest bit of the middle byte, enough to break the signature.
    deb[deb.size() / 2] ^= 0x01;
    serve_release("1.0.5", "oryn.deb.minisig");
    serve_package(deb);
    auto install = probe("install");
    EXPECT_EQ(install.exit_code, 11);
    EXPECT_EQ(install.output, "error: The signature verification failed\n");
    EXPECT_TRUE(opened_files().empty());
    EXPECT_TRUE(nothing_written());
}

// After the refusal, the log is still absent, so the later successful run leaves exactly one line.
TEST_F(UpdateService, SignatureFromAnotherKeyIsRefused)
{
    serve_release("1.0.5", "oryn.deb.other-key.minisig");
    serve_package(read_file(packages / "oryn.deb"));
    auto install = probe("install");
    EXPECT_EQ(install.exit_code, 11);
    EXPECT_EQ(install.output, "error: The signature was created with a different key than the one provided\n");
    EXPECT_TRUE(opened_files().empty());
    EXPECT_TRUE(nothing_written());

    // The same package and signature pass once the other key is the trusted one.
    auto trusted = probe("install", "other-test-key.pub");
    EXPECT_EQ(trusted.exit_code, 0) << trusted.output;
    EXPECT_EQ(opened_files().size(), 1u);
}

// Only the manifest is served, so the download gets the service's 404.
TEST_F(UpdateService, MissingPackageReportsTheDownloadStatus)
{
    serve_release("1.0.5", "oryn.deb.minisig");
    auto install = probe("install");
    EXPECT_EQ(install.exit_code, 11);
    EXPECT_EQ(install.output, "error: Download request failed with status: 404 Not Found\n");
    EXPECT_TRUE(nothing_written());
}

// The test opener, lacking its log, exits with 2. The error is reported with exit 11 instead of
// the process ending, and the downloaded package is removed.
TEST_F(UpdateService, FailedHandOffIsReportedAndTheProgramKeepsRunning)
{
    serve_release("1.0.5", "oryn.deb.minisig");
    serve_package(read_file(packages / "oryn.deb"));
    auto install = probe("install", "test-key.pub", Opener::Fails);
    EXPECT_EQ(install.exit_code, 11);
    EXPECT_EQ(install.output, "error: " ORYN_UPDATE_TEST_OPENER " exited with status 2\n");
    EXPECT_TRUE(nothing_written()) << "the package of a failed hand-off is removed";
}

// The service sends part of the body and then ends the connection, which the transport reports as
// an incomplete response.
TEST_F(UpdateService, PackageCutShortIsAFailure)
{
    serve_release("1.0.5", "oryn.deb.minisig");
    service.script({ { "path", "/packages/oryn_1.0.5_amd64.deb" },
        { "body_base64", base64(read_file(packages / "oryn.deb")) }, { "cut", "mid_body" } });
    auto install = probe("install");
    EXPECT_EQ(install.exit_code, 11);
    EXPECT_EQ(install.output, "error: the connection ended before the whole response body arrived\n");
    EXPECT_TRUE(opened_files().empty());
    EXPECT_TRUE(nothing_written());
}
