#include "update/updater.hpp"

#include "platform/http.hpp"
#include "platform/opener.hpp"
#include "update/minisign.hpp"
#include "update/package.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace oryn::update {

namespace {

struct Limits {
    std::chrono::milliseconds connect_timeout;
    std::chrono::seconds stall_timeout;
    std::size_t max_body;
};

Result<platform::HttpResponse> get(
    platform::HttpTransport& http, std::string const& url, char const* accept, Limits const& limits)
{
    platform::HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.headers = { { "Accept", accept } };
    // No total time-out (zero means none), so a slow mirror can still deliver
    // a large package; the connect and stall bounds end a dead transfer.
    request.timeout = std::chrono::milliseconds(0);
    request.connect_timeout = limits.connect_timeout;
    request.stall_timeout = limits.stall_timeout;
    request.max_body = limits.max_body;
    request.trust = platform::Trust::System;
    // Nothing here is a secret: a mirror or a download host on another
    // origin may serve the manifest or the package, over HTTPS like every
    // request, and the signature decides what is installed.
    request.redirects = platform::RedirectScope::AnyOrigin;
    auto response = http.send(request);
    if (!response)
        return fail(response.error().detail);
    // An oversized error page changes nothing: the status alone is reported.
    if (response->body_too_large && !platform::is_success(response->status))
        return std::move(*response);
    if (response->body_too_large)
        return fail(too_large_body_text(limits.max_body));
    // A cut body must never pass for a short manifest or package.
    if (!response->body_complete)
        return fail(incomplete_body_text);
    return std::move(*response);
}

std::string errno_text(int error) { return std::strerror(error); }

// A file descriptor closed when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Writes the package into a new folder that only this user can enter, under a
// name nobody else could have predicted, so no other local user can swap the
// file between the write and the installer reading it.
Result<std::filesystem::path> write_private_file(
    std::filesystem::path const& root, std::string_view bytes, std::string_view suffix)
{
    std::string folder_template = (root / "oryn-update-XXXXXX").string();
    if (!::mkdtemp(folder_template.data()))
        return fail(errno_text(errno));
    std::filesystem::path folder = folder_template;
    std::string file_template = (folder / "oryn-XXXXXX").string() + std::string(suffix);
    FileDescriptor fd(::mkstemps(file_template.data(), static_cast<int>(suffix.size())));
    if (fd.get() < 0) {
        int error = errno;
        std::error_code ignored;
        std::filesystem::remove(folder, ignored);
        return fail(errno_text(error));
    }
    std::filesystem::path file = file_template;
    auto cleanup = [&] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        auto count = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            cleanup();
            return fail(errno_text(error));
        }
        written += static_cast<std::size_t>(count);
    }
    if (::close(fd.release()) != 0) {
        int error = errno;
        cleanup();
        return fail(errno_text(error));
    }
    return file;
}

}

std::string too_large_body_text(std::size_t limit)
{
    return "the response body is larger than the limit of " + std::to_string(limit) + " bytes";
}

std::string status_text(int status, std::string_view received_reason)
{
    std::string_view reason = status >= 0 && status <= 0xFFFF
        ? platform::reason_phrase(static_cast<std::uint16_t>(status))
        : std::string_view {};
    if (reason.empty())
        reason = received_reason;
    if (reason.empty())
        return std::to_string(status);
    return std::to_string(status) + " " + std::string(reason);
}

Result<Updater> Updater::create(UpdaterOptions options)
{
    if (!options.http || !options.opener)
        return fail("the updater has no HTTP client or opener");
    if (options.endpoint.empty())
        return fail("the updater has no endpoint configured");
    if (!is_https_url(options.endpoint))
        return fail("the update endpoint is not an https URL");
    auto current = parse_semver(options.current_version);
    if (!current)
        return std::unexpected(current.error());
    if (options.temp_root.empty()) {
        char const* tmpdir = std::getenv("TMPDIR");
        options.temp_root = tmpdir && *tmpdir ? tmpdir : "/tmp";
    }
    return Updater(std::move(options), std::move(*current));
}

Result<std::optional<Update>> Updater::check() const
{
    auto response = get(*m_options.http, m_options.endpoint, "application/json",
        { m_options.connect_timeout, m_options.stall_timeout, m_options.max_manifest_bytes });
    if (!response)
        return std::unexpected(response.error());
    if (response->status == 204)
        return std::nullopt;
    if (!platform::is_success(response->status))
        return fail(no_release_json_text);
    auto manifest = read_manifest(response->body);
    if (!manifest)
        return std::unexpected(manifest.error());
    if (!(manifest->version > m_current))
        return std::nullopt;
    auto package = select_package(*manifest, m_options.target);
    if (!package)
        return std::unexpected(package.error());
    return Update { .version = manifest->version_text, .url = package->url, .signature = package->signature };
}

Result<std::filesystem::path> Updater::download_and_install(Update const& update) const
{
    auto response = get(*m_options.http, update.url, "application/octet-stream",
        { m_options.connect_timeout, m_options.stall_timeout, m_options.max_package_bytes });
    if (!response)
        return std::unexpected(response.error());
    if (!platform::is_success(response->status))
        return fail("Download request failed with status: " + status_text(response->status, response->reason));

    if (auto verified = verify_minisign(response->body, update.signature, m_options.public_key); !verified)
        return std::unexpected(verified.error());

    auto installer = extract_installer(response->body);
    if (!installer)
        return std::unexpected(installer.error());
    auto file = write_private_file(m_options.temp_root, *installer, ".deb");
    if (!file)
        return std::unexpected(file.error());
    if (auto opened = m_options.opener->open_file(*file); !opened) {
        // The installer never got the file, so it would only linger.
        std::error_code ignored;
        std::filesystem::remove_all(file->parent_path(), ignored);
        return std::unexpected(opened.error());
    }
    return *file;
}

}
