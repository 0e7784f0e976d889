#include "app/file_replace.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace oryn {

namespace {

std::unexpected<Error> step_failed(std::string_view step, std::filesystem::path const& path, int error)
{
    return fail(fmt::format("{} {}: {}", step, path.string(), std::strerror(error)));
}

bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Writes and flushes to an open descriptor, then closes it; errno tells why
// on failure.
bool write_and_close(int fd, std::string_view bytes)
{
    // The data must be on disk before a rename makes it the file, or a power
    // cut could leave a renamed but empty file.
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    int saved = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok && saved != 0)
        errno = saved;
    return ok;
}

// Persisting the directory entry is a courtesy: the rename itself is atomic
// either way, so a failure here changes nothing that the next read will see.
void sync_folder(std::filesystem::path const& folder)
{
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}

Result<void> replace_file(std::filesystem::path const& path, std::string_view bytes)
{
    // A name of its own for every write: two writers at once must never share
    // one temporary file, or each could rename the other's half-written bytes
    // into place. The leading dot keeps it out of ordinary folder listings.
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return step_failed("cannot create a temporary file beside", path, errno);
    if (!write_and_close(fd, bytes)) {
        int error = errno;
        ::unlink(temporary.c_str());
        return step_failed("cannot write", temporary, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return step_failed("cannot rename over", path, error);
    }
    sync_folder(path.parent_path());
    return {};
}

Result<void> create_new_file(std::filesystem::path const& path, std::string_view bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return step_failed("cannot create", path, errno);
    if (!write_and_close(fd, bytes)) {
        int error = errno;
        ::unlink(path.c_str());
        return step_failed("cannot write", path, error);
    }
    sync_folder(path.parent_path());
    return {};
}

}
