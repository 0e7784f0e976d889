#pragma once

#include "platform/clipboard.hpp"

#include <functional>
#include <mutex>
#include <vector>

namespace oryn::fakes {

// A clipboard holding text in memory; reads and writes can be made to fail.
class FakeClipboard final : public platform::Clipboard {
public:
    Result<std::optional<std::string>> read_text() override
    {
        std::lock_guard guard(m_mutex);
        if (fail_reads)
            return fail("clipboard busy");
        return text;
    }
    Result<void> write_text(std::string const& value) override
    {
        std::lock_guard guard(m_mutex);
        writes.push_back(value);
        if (fail_writes)
            return fail("clipboard busy");
        text = value;
        return {};
    }

    // Guarded by the test's own sequencing; set before use.
    std::optional<std::string> text;
    bool fail_reads = false;
    bool fail_writes = false;
    std::vector<std::string> writes;

    std::optional<std::string> current()
    {
        std::lock_guard guard(m_mutex);
        return text;
    }
    void set(std::optional<std::string> value)
    {
        std::lock_guard guard(m_mutex);
        text = std::move(value);
    }

private:
    std::mutex m_mutex;
};

}
