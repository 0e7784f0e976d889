#pragma once

#include "platform/audio_input.hpp"

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace oryn::fakes {

// An audio layer whose device, configuration and failures a test chooses. It
// records every call ("device", "config", "build", "play", "release") and lets
// the test act as the capture thread: deliver() runs the data handler of the
// live stream, fail_stream() its error handler. Releasing the stream waits for
// a delivery in progress, as the real layer waits for its capture thread.
class FakeAudioInput final : public platform::AudioInput {
public:
    bool has_device = true;
    bool throw_on_device = false; // the layer blows up: the recorder thread ends abnormally
    Result<platform::StreamConfig> config = platform::StreamConfig { 48000, 2, platform::SampleFormat::I16 };
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
    // Runs on the thread that releases the stream, as the release begins.
    std::function<void()> on_release;

    std::unique_ptr<platform::InputDevice> default_input_device() override
    {
        note("device");
        if (throw_on_device)
            throw std::runtime_error("audio layer failure");
        if (!has_device)
            return nullptr;
        return std::make_unique<Device>(*this);
    }

    std::vector<std::string> calls()
    {
        std::lock_guard guard(m_mutex);
        return m_calls;
    }
    std::optional<platform::StreamConfig> built_config()
    {
        std::lock_guard guard(m_mutex);
        return m_built_config;
    }

    // Blocks until a stream is playing (or was released); true when it plays.
    bool wait_until_playing()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_playing || m_released; });
        return m_playing;
    }
    void wait_until_released()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_released; });
    }
    bool released()
    {
        std::lock_guard guard(m_mutex);
        return m_released;
    }

    // Runs the live stream's data handler with these bytes. False when no
    // stream is live (never built, or already released).
    bool deliver(std::span<std::byte const> bytes, platform::SampleFormat format)
    {
        std::lock_guard capture(m_capture);
        platform::AudioDataHandler handler;
        {
            std::lock_guard guard(m_mutex);
            if (!m_on_data)
                return false;
            handler = m_on_data;
        }
        handler(bytes, format);
        return true;
    }
    template <class Sample> bool deliver_samples(std::vector<Sample> const& samples, platform::SampleFormat format)
    {
        std::vector<std::byte> bytes(samples.size() * sizeof(Sample));
        if (!bytes.empty())
            std::memcpy(bytes.data(), samples.data(), bytes.size());
        return deliver(bytes, format);
    }
    bool fail_stream(std::string const& message)
    {
        std::lock_guard capture(m_capture);
        platform::AudioErrorHandler handler;
        {
            std::lock_guard guard(m_mutex);
            if (!m_on_error)
                return false;
            handler = m_on_error;
        }
        handler(message);
        return true;
    }

private:
    class Stream final : public platform::InputStream {
    public:
        explicit Stream(FakeAudioInput& owner)
            : m_owner(owner)
        {
        }
        ~Stream() override { m_owner.release(); }
        Result<void> play() override { return m_owner.play(); }

    private:
        FakeAudioInput& m_owner;
    };

    class Device final : public platform::InputDevice {
    public:
        explicit Device(FakeAudioInput& owner)
            : m_owner(owner)
        {
        }
        Result<platform::StreamConfig> default_input_config() override
        {
            m_owner.note("config");
            return m_owner.config;
        }
        Result<std::unique_ptr<platform::InputStream>> build_input_stream(platform::StreamConfig const& config,
            platform::AudioDataHandler on_data, platform::AudioErrorHandler on_error) override
        {
            return m_owner.build(config, std::move(on_data), std::move(on_error));
        }

    private:
        FakeAudioInput& m_owner;
    };

    void note(std::string call)
    {
        std::lock_guard guard(m_mutex);
        m_calls.push_back(std::move(call));
    }

    Result<std::unique_ptr<platform::InputStream>> build(
        platform::StreamConfig const& config, platform::AudioDataHandler on_data, platform::AudioErrorHandler on_error)
    {
        std::lock_guard guard(m_mutex);
        m_calls.push_back("build");
        m_built_config = config;
        if (build_error)
            return std::unexpected(Error(*build_error));
        m_on_data = std::move(on_data);
        m_on_error = std::move(on_error);
        return std::unique_ptr<platform::InputStream>(std::make_unique<Stream>(*this));
    }

    Result<void> play()
    {
        std::lock_guard guard(m_mutex);
        m_calls.push_back("play");
        if (play_error)
            return std::unexpected(Error(*play_error));
        m_playing = true;
        m_changed.notify_all();
        return {};
    }

    void release()
    {
        if (on_release)
            on_release();
        std::lock_guard capture(m_capture);
        platform::AudioDataHandler data;
        platform::AudioErrorHandler error;
        {
            std::lock_guard guard(m_mutex);
            m_calls.push_back("release");
            data = std::move(m_on_data);
            error = std::move(m_on_error);
            m_on_data = nullptr;
            m_on_error = nullptr;
            m_playing = false;
            m_released = true;
        }
        m_changed.notify_all();
    }

    std::mutex m_capture; // held for a delivery, like the capture thread's life
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    std::optional<platform::StreamConfig> m_built_config;
    platform::AudioDataHandler m_on_data;
    platform::AudioErrorHandler m_on_error;
    bool m_playing = false;
    bool m_released = false;
};

}
