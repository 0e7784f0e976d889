/*
 * Stands in for the system clipboard in tests, keeping the regular text, extra formats and a
 * separate PRIMARY text in memory behind one mutex. Every write, PRIMARY write and restore is
 * appended to its record list before fail_writes is checked, so tests see refused attempts as well
 * as effects. save() copies text and formats into a private Saved object that only restore() can
 * read back.
 */
#pragma once

#include "platform/clipboard.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace oryn::fakes {

// A clipboard holding text, and any further formats, in memory; reads and
// writes can be made to fail. PRIMARY is a text of its own, owned either by
// "another application" (set_primary) or by the program (write_primary).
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
        // Recorded before the failure check, so a refused write still appears in writes.
        writes.push_back(value);
        if (fail_writes)
            return fail("clipboard busy");
        text = value;
        // A text write replaces the whole clipboard, so formats saved earlier are dropped.
        formats.clear();
        return {};
    }

    Result<std::optional<std::string>> read_primary() override
    {
        std::lock_guard guard(m_mutex);
        if (fail_reads)
            return fail("clipboard busy");
        // While the program owns PRIMARY, reads see no selection from another application and get
        // an empty optional rather than the program's own text.
        if (primary_is_ours)
            return std::optional<std::string>();
        return primary;
    }
    Result<void> write_primary(std::string const& value) override
    {
        std::lock_guard guard(m_mutex);
        primary_writes.push_back(value);
        if (fail_writes)
            return fail("clipboard busy");
        primary = value;
        primary_is_ours = true;
        return {};
    }

    Result<std::unique_ptr<platform::SavedClipboard>> save() override
    {
        std::lock_guard guard(m_mutex);
        if (fail_reads)
            return fail("clipboard busy");
        // An empty clipboard saves as a null pointer, which is a success, not an error.
        if (!text && formats.empty())
            return std::unique_ptr<platform::SavedClipboard>();
        return std::unique_ptr<platform::SavedClipboard>(std::make_unique<Saved>(text, formats));
    }
    Result<void> restore(platform::SavedClipboard const& saved) override
    {
        std::lock_guard guard(m_mutex);
        // Throws std::bad_cast if given a saved clipboard that this fake did not make.
        auto const& contents = dynamic_cast<Saved const&>(saved);
        // Only the text is recorded, and before the failure check, so refused restores are listed
        // too.
        restores.push_back(contents.text);
        if (fail_writes)
            return fail("clipboard busy");
        text = contents.text;
        formats = contents.formats;
        return {};
    }

    // Guarded by the test's own sequencing; set before use.
    std::optional<std::string> text;
    // Formats other than text, by MIME type.
    std::map<std::string, std::string> formats;
    std::optional<std::string> primary;
    // Set by write_primary and cleared by set_primary; decides what read_primary returns.
    bool primary_is_ours = false;
    bool fail_reads = false;
    bool fail_writes = false;
    std::vector<std::string> writes;
    std::vector<std::string> primary_writes;
    std::vector<std::optional<std::string>> restores;

    std::optional<std::string> current()
    {
        std::lock_guard guard(m_mutex);
        return text;
    }
    // Plays another application replacing the clipboard: it records no write and never fails.
    void set(std::optional<std::string> value)
    {
        std::lock_guard guard(m_mutex);
        text = std::move(value);
        formats.clear();
    }
    // Another application selects this text, and so owns PRIMARY.
    void set_primary(std::optional<std::string> value)
    {
        std::lock_guard guard(m_mutex);
        primary = std::move(value);
        primary_is_ours = false;
    }

private:
    struct Saved final : platform::SavedClipboard {
        Saved(std::optional<std::string> text, std::map<std::string, std::string> formats)
            : text(std::move(text))
            , formats(std::move(formats))
        {
        }
        std::optional<std::string> text;
        std::map<std::string, std::string> formats;
    };

    std::mutex m_mutex;
};

}
