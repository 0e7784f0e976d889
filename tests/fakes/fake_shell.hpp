#pragma once

#include "platform/shell.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace oryn::fakes {

// A shell that records events and window operations. The thread that made it
// plays the main thread. Posted work is queued, for run_posted() to run on the
// thread that stands for the main loop; with run_posts_inline set, work
// posted on the main thread runs at once, and work posted on any other thread
// still waits in the queue, as it waits for the real main loop.
class FakeShell final : public platform::Shell {
public:
    struct Event {
        std::string window;
        std::string name;
        std::string payload;
        friend bool operator==(Event const&, Event const&) = default;
    };

    bool accept_posts = true; // false: post() refuses, as when the loop is gone
    bool run_posts_inline = false; // run work posted on the main thread at once
    std::vector<std::string> windows { "main", "island" };
    std::optional<platform::MonitorGeometry> monitor;

    bool post(std::function<void()> work) override
    {
        if (!accept_posts)
            return false;
        if (run_posts_inline && is_main_thread()) {
            run_as_main(work);
            return true;
        }
        std::lock_guard guard(m_mutex);
        m_posted.push_back(std::move(work));
        return true;
    }
    // The thread that made the shell, and whichever thread runs the queue in
    // run_posted(), which stands for the main loop while it does.
    bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread || t_running_posted > 0; }

    // Runs the queued work in order on the calling thread, which plays the
    // main loop meanwhile; returns how many closures ran.
    std::size_t run_posted()
    {
        std::size_t n = 0;
        while (true) {
            std::function<void()> work;
            {
                std::lock_guard guard(m_mutex);
                if (m_posted.empty())
                    return n;
                work = std::move(m_posted.front());
                m_posted.pop_front();
            }
            run_as_main(work);
            ++n;
        }
    }
    // Drops the queued work unrun.
    void drop_posted()
    {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard guard(m_mutex);
            dropped.swap(m_posted);
        }
    }
    std::size_t posted_count()
    {
        std::lock_guard guard(m_mutex);
        return m_posted.size();
    }

    void emit(std::string_view window_label, std::string_view event, std::string payload_json) override
    {
        std::lock_guard guard(m_mutex);
        m_events.push_back(Event { std::string(window_label), std::string(event), std::move(payload_json) });
    }
    std::vector<Event> events()
    {
        std::lock_guard guard(m_mutex);
        return m_events;
    }
    void clear_events()
    {
        std::lock_guard guard(m_mutex);
        m_events.clear();
    }
    // Payloads of one event name, in order.
    std::vector<std::string> payloads(std::string_view name)
    {
        std::lock_guard guard(m_mutex);
        std::vector<std::string> out;
        for (auto const& event : m_events) {
            if (event.name == name)
                out.push_back(event.payload);
        }
        return out;
    }

    bool window_exists(std::string_view label) override
    {
        std::lock_guard guard(m_mutex);
        return std::find(windows.begin(), windows.end(), label) != windows.end();
    }
    Result<void> show_window(std::string_view label) override { return record("show", label); }
    Result<void> unminimize_window(std::string_view label) override { return record("unminimize", label); }
    Result<void> focus_window(std::string_view label) override { return record("focus", label); }
    Result<void> hide_window(std::string_view label) override { return record("hide", label); }
    Result<void> move_window(std::string_view label, double x, double y) override
    {
        return record("move " + std::to_string(x) + "," + std::to_string(y), label);
    }
    Result<void> set_ignore_mouse(std::string_view label) override { return record("ignore-mouse", label); }
    std::optional<platform::MonitorGeometry> primary_monitor() override { return monitor; }
    Result<void> create_web_window(platform::WebWindowOptions const& options) override
    {
        std::lock_guard guard(m_mutex);
        web_windows.push_back(options);
        windows.push_back(options.label);
        m_operations.push_back("create " + options.label);
        return {};
    }
    void exit(int code) override
    {
        std::lock_guard guard(m_mutex);
        exit_codes.push_back(code);
    }

    // "show main", "focus main", ... in order.
    std::vector<std::string> operations()
    {
        std::lock_guard guard(m_mutex);
        return m_operations;
    }

    std::vector<platform::WebWindowOptions> web_windows;
    std::vector<int> exit_codes;

private:
    Result<void> record(std::string what, std::string_view label)
    {
        std::lock_guard guard(m_mutex);
        m_operations.push_back(what + " " + std::string(label));
        return {};
    }

    static void run_as_main(std::function<void()>& work)
    {
        ++t_running_posted;
        work();
        --t_running_posted;
    }

    static inline thread_local int t_running_posted = 0;
    std::thread::id const m_main_thread = std::this_thread::get_id();
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_posted;
    std::vector<Event> m_events;
    std::vector<std::string> m_operations;
};

}
