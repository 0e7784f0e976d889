#pragma once

#include "platform/opener.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace oryn::fakes {

// Records every file it was asked to open, with the file's bytes as they were
// at that moment; can be made to fail like a desktop without an installer.
class FakeOpener final : public platform::Opener {
public:
    struct Opened {
        std::filesystem::path file;
        std::string bytes;
    };

    Result<void> open_file(std::filesystem::path const& file) override
    {
        std::lock_guard guard(m_mutex);
        std::ifstream in(file, std::ios::binary);
        opened.push_back({ file, std::string(std::istreambuf_iterator<char>(in), {}) });
        if (failure)
            return fail(*failure);
        return {};
    }

    std::optional<std::string> failure;
    std::vector<Opened> opened;

private:
    std::mutex m_mutex;
};

}
