#include "platform/linux/gtk_clipboard.hpp"

#include "platform/linux/main_loop_handoff.hpp"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace oryn::platform {

namespace {

// The most a save keeps, all formats together. Large enough for a screenshot
// or a long rich-text copy; a format that would go past it is left out, and
// the smaller ones after it are still kept. GTK reads each format whole before
// it is seen here, so one format larger than this still passes through memory
// once on its way to being dropped.
constexpr std::size_t saved_bytes_limit = std::size_t { 32 } << 20U;

// Targets that are requests about the selection rather than formats of its
// contents: the owner answers them itself, GTK adds its own when this process
// serves the saved formats, and some have side effects (DELETE).
constexpr std::string_view meta_targets[] = {
    "TARGETS",
    "TIMESTAMP",
    "MULTIPLE",
    "SAVE_TARGETS",
    "DELETE",
    "INSERT_SELECTION",
    "INSERT_PROPERTY",
    "INCR",
    "LENGTH",
    "HOST_NAME",
    "USER",
    "CLIENT_WINDOW",
    "PROCESS",
    "TASK",
    "_GTK_SELECTION_PROPERTY",
};

std::string atom_name(GdkAtom atom)
{
    gchar* name = gdk_atom_name(atom);
    if (!name)
        return {};
    std::string value(name);
    g_free(name);
    return value;
}

bool is_meta_target(std::string_view name)
{
    for (auto meta : meta_targets)
        if (name == meta)
            return true;
    return false;
}

struct SavedFormat {
    std::string target;
    GdkAtom type = nullptr;
    int format = 8;
    std::string bytes;
};

using SavedFormats = std::vector<SavedFormat>;

struct GtkSavedClipboard final : SavedClipboard {
    explicit GtkSavedClipboard(SavedFormats formats)
        : formats(std::make_shared<SavedFormats const>(std::move(formats)))
    {
    }
    // Shared with the clipboard while it serves them, which may outlast this.
    std::shared_ptr<SavedFormats const> formats;
};

// One request handed to the main loop, shared by the thread that waits for
// it and the callbacks that answer it there. Shared, so that a waiter that
// gave up does not leave GTK's late answer writing into freed memory; once
// the waiter has given up, the callbacks do no further work.
template <class T> struct Request {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> result;
    // Answers received so far: a save gets one for the list of formats and
    // one for each format, and its bound counts from the last of them.
    unsigned progress = 0;
    bool given_up = false;

    bool wanted()
    {
        std::lock_guard guard(mutex);
        return !given_up;
    }
    void settle(T value)
    {
        {
            std::lock_guard guard(mutex);
            if (given_up || result)
                return;
            result = std::move(value);
        }
        changed.notify_all();
    }
};

// Runs `work` on the main loop, later, in turn with its other work.
void post_to_main(std::function<void()> work)
{
    auto run = [](gpointer data) -> gboolean {
        taken_by_main_loop(data);
        try {
            (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
            // The waiting thread's bound ends its wait; nothing is left to do.
        }
        return G_SOURCE_REMOVE;
    };
    auto drop = [](gpointer data) {
        taken_by_main_loop(data);
        delete static_cast<std::function<void()>*>(data);
    };
    // Always queued, never run in place: invoking on a context that the main
    // thread happens not to hold at this instant would run GTK here.
    auto* queued = new std::function<void()>(std::move(work));
    handing_to_main_loop(queued);
    g_idle_add_full(G_PRIORITY_DEFAULT, run, queued, drop);
}

// What GTK's asynchronous requests carry as their user data: one share of
// the request, released when the callback has run.
template <class T> gpointer share(std::shared_ptr<Request<T>> const& request)
{
    return new std::shared_ptr<Request<T>>(request);
}

template <class T> std::shared_ptr<Request<T>> take_share(gpointer data)
{
    std::unique_ptr<std::shared_ptr<Request<T>>> held(static_cast<std::shared_ptr<Request<T>>*>(data));
    return *held;
}

// PRIMARY held by this process is text it put there itself, or selected in
// one of its own windows: not another application's selection. GDK also
// keeps wrappers of other clients' windows that it has met (the requestors
// it served), and X reuses their ids once those clients are gone, so only a
// window of this process's own counts.
bool owned_here(GdkAtom selection)
{
    GdkWindow* owner = gdk_selection_owner_get(selection);
    return owner && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;
}

using TextRequest = Request<Result<std::optional<std::string>>>;

void request_text(GdkAtom selection, std::shared_ptr<TextRequest> const& request)
{
    GtkClipboard* clipboard = gtk_clipboard_get(selection);
    if (!clipboard) {
        request->settle(fail("no clipboard"));
        return;
    }
    if (selection == GDK_SELECTION_PRIMARY && owned_here(selection)) {
        request->settle(std::optional<std::string>());
        return;
    }
    gtk_clipboard_request_text(
        clipboard,
        [](GtkClipboard*, gchar const* text, gpointer data) {
            auto request = take_share<Result<std::optional<std::string>>>(data);
            try {
                request->settle(text ? std::optional<std::string>(text) : std::optional<std::string>());
            } catch (...) {
                // Out of memory for the text: the waiter's bound ends its wait.
            }
        },
        share(request));
}

// The state of one save while the main loop fetches the formats one after
// the other (GTK takes one request per selection at a time).
struct SaveProgress {
    std::vector<GdkAtom> pending;
    SavedFormats formats;
    std::size_t total = 0;
};

using SaveRequest = Request<Result<std::unique_ptr<SavedClipboard>>>;

struct SaveJob {
    std::shared_ptr<SaveRequest> request;
    // Written on the main thread; read by the waiter under the request's
    // mutex, so each change to it is made under that mutex too.
    SaveProgress progress;
};

void fetch_next_format(std::shared_ptr<SaveJob> const& job);

std::unique_ptr<SavedClipboard> saved_or_null(SavedFormats formats)
{
    if (formats.empty())
        return {};
    return std::make_unique<GtkSavedClipboard>(std::move(formats));
}

void finish_save(std::shared_ptr<SaveJob> const& job)
{
    SavedFormats formats;
    {
        std::lock_guard guard(job->request->mutex);
        formats = std::move(job->progress.formats);
    }
    job->request->settle(saved_or_null(std::move(formats)));
}

void on_format(GtkClipboard*, GtkSelectionData* data, gpointer user_data)
{
    std::unique_ptr<std::shared_ptr<SaveJob>> held(static_cast<std::shared_ptr<SaveJob>*>(user_data));
    auto const& job = *held;
    try {
        auto& request = *job->request;
        {
            std::lock_guard guard(request.mutex);
            if (request.given_up)
                return;
            auto& progress = job->progress;
            GdkAtom target = progress.pending.front();
            progress.pending.erase(progress.pending.begin());
            gint length = data ? gtk_selection_data_get_length(data) : -1;
            if (length >= 0 && progress.total + static_cast<std::size_t>(length) <= saved_bytes_limit) {
                guchar const* bytes = gtk_selection_data_get_data(data);
                progress.formats.push_back(SavedFormat { atom_name(target), gtk_selection_data_get_data_type(data),
                    gtk_selection_data_get_format(data),
                    std::string(reinterpret_cast<char const*>(bytes), bytes ? static_cast<std::size_t>(length) : 0) });
                progress.total += static_cast<std::size_t>(length);
            }
            ++request.progress;
        }
        request.changed.notify_all();
        fetch_next_format(job);
    } catch (...) {
        // Out of memory for a format: the waiter's bound ends its wait with
        // what was saved before it.
    }
}

void fetch_next_format(std::shared_ptr<SaveJob> const& job)
{
    GdkAtom next = nullptr;
    {
        std::lock_guard guard(job->request->mutex);
        if (job->request->given_up)
            return;
        if (!job->progress.pending.empty() && job->progress.total < saved_bytes_limit)
            next = job->progress.pending.front();
    }
    if (!next) {
        finish_save(job);
        return;
    }
    gtk_clipboard_request_contents(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), next, on_format, new std::shared_ptr<SaveJob>(job));
}

void on_targets(GtkClipboard*, GdkAtom* atoms, gint count, gpointer user_data)
{
    std::unique_ptr<std::shared_ptr<SaveJob>> held(static_cast<std::shared_ptr<SaveJob>*>(user_data));
    auto const& job = *held;
    try {
        std::vector<GdkAtom> targets;
        for (gint i = 0; atoms && i < count; ++i) {
            bool seen = false;
            for (GdkAtom known : targets)
                seen = seen || known == atoms[i];
            if (!seen && !is_meta_target(atom_name(atoms[i])))
                targets.push_back(atoms[i]);
        }
        {
            std::lock_guard guard(job->request->mutex);
            if (job->request->given_up)
                return;
            job->progress.pending = std::move(targets);
            ++job->request->progress;
        }
        job->request->changed.notify_all();
        fetch_next_format(job);
    } catch (...) {
        // As in on_format: the waiter's bound ends its wait.
    }
}

// Starts a save on the main thread: the list of formats first, then each.
void start_save(std::shared_ptr<SaveJob> const& job)
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) {
        job->request->settle(fail("no clipboard"));
        return;
    }
    gtk_clipboard_request_targets(clipboard, on_targets, new std::shared_ptr<SaveJob>(job));
}

void mark_storable(GtkClipboard* clipboard)
{
    // On X11 the contents live in this process only. Marking them storable
    // lets the application's shutdown hand them to the desktop's clipboard
    // manager, where one runs, so that quitting does not empty the clipboard.
    // GTK bounds that hand-over itself (ten seconds for a manager that does
    // not answer). Each new content resets the mark, so it is set again after
    // every write.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

Result<void> write_on_main(std::string const& text, GdkAtom selection = GDK_SELECTION_CLIPBOARD)
{
    GtkClipboard* clipboard = gtk_clipboard_get(selection);
    if (!clipboard)
        return fail("no clipboard");
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    mark_storable(clipboard);
    return {};
}

Result<void> restore_on_main(std::shared_ptr<SavedFormats const> const& formats)
{
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard)
        return fail("no clipboard");
    std::vector<GtkTargetEntry> entries;
    entries.reserve(formats->size());
    for (std::size_t i = 0; i < formats->size(); ++i)
        entries.push_back(
            GtkTargetEntry { const_cast<gchar*>((*formats)[i].target.c_str()), 0, static_cast<guint>(i) });
    auto serve = [](GtkClipboard*, GtkSelectionData* data, guint info, gpointer user_data) {
        auto const& saved = **static_cast<std::shared_ptr<SavedFormats const>*>(user_data);
        if (info >= saved.size())
            return;
        auto const& format = saved[info];
        gtk_selection_data_set(data, format.type, format.format, reinterpret_cast<guchar const*>(format.bytes.data()),
            static_cast<gint>(format.bytes.size()));
    };
    auto drop = [](GtkClipboard*, gpointer user_data) {
        delete static_cast<std::shared_ptr<SavedFormats const>*>(user_data);
    };
    auto* held = new std::shared_ptr<SavedFormats const>(formats);
    if (!gtk_clipboard_set_with_data(
            clipboard, entries.data(), static_cast<guint>(entries.size()), serve, drop, held)) {
        delete held;
        return fail("the clipboard could not be taken");
    }
    mark_storable(clipboard);
    return {};
}

class GtkClipboardImpl final : public Clipboard {
public:
    GtkClipboardImpl(Clock& clock, std::chrono::milliseconds timeout)
        : m_main_thread(std::this_thread::get_id())
        , m_clock(clock)
        , m_timeout(timeout)
    {
    }

    Result<std::optional<std::string>> read_text() override { return read(GDK_SELECTION_CLIPBOARD); }

    Result<void> write_text(std::string const& text) override
    {
        return on_main_or_here([text] { return write_on_main(text); });
    }

    Result<std::optional<std::string>> read_primary() override { return read(GDK_SELECTION_PRIMARY); }

    Result<void> write_primary(std::string const& text) override
    {
        return on_main_or_here([text] { return write_on_main(text, GDK_SELECTION_PRIMARY); });
    }

    Result<std::unique_ptr<SavedClipboard>> save() override
    {
        if (on_main_thread())
            return fail(main_thread_read);
        auto job = std::make_shared<SaveJob>();
        job->request = std::make_shared<SaveRequest>();
        post_to_main([job] { start_save(job); });
        auto& request = *job->request;
        std::unique_lock lock(request.mutex);
        if (wait(request, lock))
            return std::move(*request.result);
        // The owner stopped answering part of the way: what it gave before
        // is still better given back than nothing.
        if (job->progress.formats.empty())
            return fail("the clipboard did not answer in time");
        return saved_or_null(std::move(job->progress.formats));
    }

    Result<void> restore(SavedClipboard const& saved) override
    {
        auto formats = static_cast<GtkSavedClipboard const&>(saved).formats;
        return on_main_or_here([formats] { return restore_on_main(formats); });
    }

private:
    static constexpr char const* main_thread_read
        = "the clipboard cannot be read on the main thread: waiting there for the owner's answer would stall it";

    bool on_main_thread() const { return std::this_thread::get_id() == m_main_thread; }

    // Waits until the request is settled, giving up after the timeout without
    // any answer from the main loop; true when settled. Called with the
    // request's mutex held through `lock`.
    template <class T> bool wait(Request<T>& request, std::unique_lock<std::mutex>& lock)
    {
        for (;;) {
            unsigned seen = request.progress;
            bool moved = m_clock.wait_for(
                lock, request.changed, m_timeout, [&] { return request.result || request.progress != seen; });
            if (request.result)
                return true;
            if (!moved) {
                request.given_up = true;
                return false;
            }
        }
    }

    // A read never waits on the main thread, which would have to run the
    // main loop inside itself to get the owner's answer: there it fails at
    // once. Elsewhere the request goes to the main loop, which answers it
    // asynchronously while it goes on with its other work.
    Result<std::optional<std::string>> read(GdkAtom selection)
    {
        if (on_main_thread())
            return fail(main_thread_read);
        auto request = std::make_shared<TextRequest>();
        post_to_main([selection, request] { request_text(selection, request); });
        std::unique_lock lock(request->mutex);
        if (!wait(*request, lock))
            return fail("the clipboard did not answer in time");
        return std::move(*request->result);
    }

    // Writes take the selection and return at once, so on the main thread
    // they run in place; from elsewhere they are handed to the main loop.
    Result<void> on_main_or_here(std::function<Result<void>()> work)
    {
        if (on_main_thread())
            return work();
        auto request = std::make_shared<Request<Result<void>>>();
        // A write that the caller has stopped waiting for, and so counts as
        // failed, is not made later behind its back.
        post_to_main([request, work = std::move(work)] {
            if (request->wanted())
                request->settle(work());
        });
        std::unique_lock lock(request->mutex);
        if (!wait(*request, lock))
            return fail("the clipboard did not answer in time");
        return std::move(*request->result);
    }

    std::thread::id m_main_thread;
    Clock& m_clock;
    std::chrono::milliseconds m_timeout;
};

}

std::unique_ptr<Clipboard> make_gtk_clipboard(Clock& clock, std::chrono::milliseconds timeout)
{
    return std::make_unique<GtkClipboardImpl>(clock, timeout);
}

}
