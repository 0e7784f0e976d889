#pragma once

#include "app/settings.hpp"
#include "core/guarded.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace oryn {

// The sending end of a recorder thread's stop channel. Messages carry no data;
// the receiving end waits until a stop is sent or the sender is dropped.
class StopChannel {
public:
    void send()
    {
        {
            std::lock_guard guard(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }
    // Blocks until send() (or close()) has been called.
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_stopped; });
    }
    template <class Duration> bool wait_for(Duration timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_stopped; });
    }
    bool stopped()
    {
        std::lock_guard guard(m_mutex);
        return m_stopped;
    }
    // The sending side went away without sending; to the receiver this ends
    // the wait exactly as a stop does.
    void close() { send(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
};

// A new stop channel as its two ends: { sender, receiver }. Releasing the last
// copy of the sender closes the channel, so a receiver never waits on a stop
// that can no longer come.
inline std::pair<std::shared_ptr<StopChannel>, std::shared_ptr<StopChannel>> make_stop_channel()
{
    auto channel = std::make_shared<StopChannel>();
    std::shared_ptr<StopChannel> sender(channel.get(), [keep = channel](StopChannel* end) { end->close(); });
    return { std::move(sender), std::move(channel) };
}

using SampleBuffer = Guarded<std::vector<std::int16_t>>;

// The recording in progress. A recording runs exactly while stop_tx is present.
struct RecorderSlot {
    std::shared_ptr<StopChannel> stop_tx;
    std::shared_ptr<SampleBuffer> samples = std::make_shared<SampleBuffer>();
    std::shared_ptr<std::atomic<std::uint32_t>> sample_rate = std::make_shared<std::atomic<std::uint32_t>>(16000);
    std::optional<std::thread> thread;
};

struct Placement {
    bool notch = false;
    double notchWidth = 0.0;

    friend bool operator==(Placement const&, Placement const&) = default;
};

// The one application-state record. Every field but busy is reached only
// through its own lock. The order in which its locks are taken where two are
// held together, with the other locks of the program, is kept in one list:
// docs/threads.md, under "Locks".
struct Shared {
    Guarded<RecorderSlot> recorder;
    Guarded<std::optional<std::string>> active_app;
    Guarded<std::optional<std::string>> pending_tab;
    Guarded<Settings> settings;
    // Orders the writes of the settings to their file.
    SettingsWrites settings_writes;
    Guarded<Placement> placement;
    std::atomic<bool> busy { false };
};

}
