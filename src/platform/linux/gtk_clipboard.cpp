#include "platform/linux/gtk_clipboard.hpp"

#include <condition_variable>
#include <functional>
#include <gtk/gtk.h>
#include <mutex>
#include <optional>
#include <thread>

namespace oryn::platform {

namespace {

// What a call handed to the main loop leaves for the thread that waits. Shared,
// so that a waiter that gave up does not leave the main loop writing into
// freed memory.
template <class T> struct Handoff {
    std::function<T()> work;
    std::mutex mutex;
    std::condition_variable done_changed;
    std::optional<T> result;
};

template <class T> gboolean run_handoff(gpointer data)
{
    auto& handoff = **static_cast<std::shared_ptr<Handoff<T>>*>(data);
    T value = handoff.work();
    {
        std::lock_guard guard(handoff.mutex);
        handoff.result = std::move(value);
    }
    handoff.done_changed.notify_all();
    return G_SOURCE_REMOVE;
}

template <class T> void drop_handoff(gpointer data) { delete static_cast<std::shared_ptr<Handoff<T>>*>(data); }

Result<void> write_on_main(std::string const& text, GdkAtom selection = GDK_SELECTION_CLIPBOARD)
{
    GtkClipboard* clipboard = gtk_clipboard_get(selection);
    if (!clipboard)
        return fail("no clipboard");
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    // On X11 the text lives in this process only. Marking it storable lets the
    // application's shutdown hand it to the desktop's clipboard manager, where
    // one runs, so that quitting does not empty the clipboard. GTK bounds that
    // hand-over itself (ten seconds for a manager that does not answer). Each
    // new text resets the mark, so it is set again after every write.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    return {};
}

Result<std::optional<std::string>> read_on_main(GdkAtom selection = GDK_SELECTION_CLIPBOARD)
{
    GtkClipboard* clipboard = gtk_clipboard_get(selection);
    if (!clipboard)
        return fail("no clipboard");
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    if (!text)
        return std::optional<std::string>();
    std::string value(text);
    g_free(text);
    return std::optional<std::string>(std::move(value));
}

class GtkTextClipboard final : public Clipboard {
public:
    GtkTextClipboard(Clock& clock, std::chrono::milliseconds timeout)
        : m_main_thread(std::this_thread::get_id())
        , m_clock(clock)
        , m_timeout(timeout)
    {
    }

    Result<std::optional<std::string>> read_text() override
    {
        if (std::this_thread::get_id() == m_main_thread)
            return read_on_main();
        return on_main<Result<std::optional<std::string>>>([] { return read_on_main(); });
    }

    Result<void> write_text(std::string const& text) override
    {
        if (std::this_thread::get_id() == m_main_thread)
            return write_on_main(text);
        return on_main<Result<void>>([text] { return write_on_main(text); });
    }

    // For now PRIMARY is read like the clipboard, and a save keeps the text only.
    Result<std::optional<std::string>> read_primary() override
    {
        return on_main<Result<std::optional<std::string>>>([] { return read_on_main(GDK_SELECTION_PRIMARY); });
    }

    Result<void> write_primary(std::string const& text) override
    {
        return on_main<Result<void>>([text] { return write_on_main(text, GDK_SELECTION_PRIMARY); });
    }

    Result<std::unique_ptr<SavedClipboard>> save() override
    {
        auto text = read_text();
        if (!text)
            return std::unexpected(text.error());
        if (!*text)
            return std::unique_ptr<SavedClipboard>();
        return std::unique_ptr<SavedClipboard>(std::make_unique<SavedText>(std::move(**text)));
    }

    Result<void> restore(SavedClipboard const& saved) override
    {
        return write_text(static_cast<SavedText const&>(saved).text);
    }

private:
    struct SavedText final : SavedClipboard {
        explicit SavedText(std::string text)
            : text(std::move(text))
        {
        }
        std::string text;
    };

    template <class T> T on_main(std::function<T()> work)
    {
        auto handoff = std::make_shared<Handoff<T>>();
        handoff->work = std::move(work);
        // Always queued, never run in place: invoking on a context that the
        // main thread happens not to hold at this instant would run GTK here.
        g_idle_add_full(G_PRIORITY_DEFAULT, run_handoff<T>, new std::shared_ptr<Handoff<T>>(handoff), drop_handoff<T>);
        std::unique_lock lock(handoff->mutex);
        if (!m_clock.wait_for(lock, handoff->done_changed, m_timeout, [&] { return handoff->result.has_value(); }))
            return fail("the clipboard did not answer in time");
        return std::move(*handoff->result);
    }

    std::thread::id m_main_thread;
    Clock& m_clock;
    std::chrono::milliseconds m_timeout;
};

}

std::unique_ptr<Clipboard> make_gtk_clipboard(Clock& clock, std::chrono::milliseconds timeout)
{
    return std::make_unique<GtkTextClipboard>(clock, timeout);
}

}
