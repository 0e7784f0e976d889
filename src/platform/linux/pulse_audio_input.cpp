#include "platform/linux/pulse_audio_input.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace oryn::platform {

namespace {

constexpr char const* client_name = "Oryn";
constexpr pa_usec_t fragment_usec = 10'000; // chunks of about 10 ms

std::string describe(int error) { return audio_errors::backend_specific(pa_strerror(error)); }

// The recorder reads 16-bit and 32-bit float samples, and the server converts
// any source's own format for a stream: a 16-bit source is read as it is,
// every other one (8-, 24- and 32-bit integers, a-law, µ-law, floats in the
// other byte order) as floats, which keep all of a 24-bit sample's precision.
SampleFormat format_read_from(pa_sample_format_t format)
{
    switch (format) {
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
        return SampleFormat::I16;
    default:
        return SampleFormat::F32;
    }
}

// The server converts from the source's byte order, so streams are always
// built in the machine's own.
std::optional<pa_sample_format_t> pulse_format(SampleFormat format)
{
    switch (format) {
    case SampleFormat::I16:
        return PA_SAMPLE_S16NE;
    case SampleFormat::F32:
        return PA_SAMPLE_FLOAT32NE;
    default:
        return std::nullopt;
    }
}

// Owners of the client library's objects, each released by the library's own
// call for it. A context or a stream still connected is disconnected first,
// under the loop's lock, by the class that holds it.
struct LoopFree {
    void operator()(pa_threaded_mainloop* loop) const { pa_threaded_mainloop_free(loop); }
};
struct ContextUnref {
    void operator()(pa_context* context) const { pa_context_unref(context); }
};
struct StreamUnref {
    void operator()(pa_stream* stream) const { pa_stream_unref(stream); }
};
using LoopPtr = std::unique_ptr<pa_threaded_mainloop, LoopFree>;
using ContextPtr = std::unique_ptr<pa_context, ContextUnref>;
using StreamPtr = std::unique_ptr<pa_stream, StreamUnref>;

// One client connection with its own event thread. Devices and streams share
// it; the thread ends when the last of them is released.
class Connection {
public:
    class Lock {
    public:
        explicit Lock(pa_threaded_mainloop* loop)
            : m_loop(loop)
        {
            pa_threaded_mainloop_lock(m_loop);
        }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(Lock const&) = delete;
        Lock& operator=(Lock const&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    static std::shared_ptr<Connection> open()
    {
        auto connection = std::shared_ptr<Connection>(new Connection());
        connection->m_loop.reset(pa_threaded_mainloop_new());
        if (!connection->m_loop)
            return nullptr;
        auto* loop = connection->loop();
        connection->m_context.reset(pa_context_new(pa_threaded_mainloop_get_api(loop), client_name));
        if (!connection->m_context)
            return nullptr;
        auto* context = connection->context();
        pa_context_set_state_callback(context, on_state, loop);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            return nullptr;
        if (pa_threaded_mainloop_start(loop) < 0)
            return nullptr;
        connection->m_started = true;

        Lock lock(loop);
        while (true) {
            pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY)
                return connection;
            if (!PA_CONTEXT_IS_GOOD(state))
                return nullptr;
            pa_threaded_mainloop_wait(loop);
        }
    }

    // A connection that never started its thread is released by its members
    // alone, the context before the loop.
    ~Connection()
    {
        if (!m_started)
            return;
        {
            Lock lock(loop());
            pa_context_set_state_callback(context(), nullptr, nullptr);
            pa_context_disconnect(context());
            m_context.reset();
        }
        pa_threaded_mainloop_stop(loop());
    }

    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;

    pa_threaded_mainloop* loop() const { return m_loop.get(); }
    pa_context* context() const { return m_context.get(); }
    int last_error() const { return pa_context_errno(context()); }

    // Waits, with the lock held, until the operation has run its callback or
    // the connection has failed. False when it did not complete.
    bool wait_for(pa_operation* operation)
    {
        if (!operation)
            return false;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING
            && PA_CONTEXT_IS_GOOD(pa_context_get_state(context())))
            pa_threaded_mainloop_wait(loop());
        bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        if (!done)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return done;
    }

    // Every callback wakes whoever waits; the waiters look at the state themselves.
    static void signal(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

private:
    Connection() = default;

    static void on_state(pa_context*, void* loop) { signal(static_cast<pa_threaded_mainloop*>(loop)); }

    // Declared in this order so that the context goes before its loop.
    LoopPtr m_loop;
    ContextPtr m_context;
    bool m_started = false;
};

class PulseStream final : public InputStream {
public:
    PulseStream(std::shared_ptr<Connection> connection, AudioDataHandler on_data, AudioErrorHandler on_error,
        std::size_t frame_size)
        : m_connection(std::move(connection))
        , m_on_data(std::move(on_data))
        , m_on_error(std::move(on_error))
        , m_frame_size(frame_size)
    {
    }

    ~PulseStream() override
    {
        if (m_stream) {
            // With the callbacks cleared under the lock, no handler of this
            // stream can run once the lock is released.
            Connection::Lock lock(m_connection->loop());
            pa_stream_set_read_callback(m_stream.get(), nullptr, nullptr);
            pa_stream_set_state_callback(m_stream.get(), nullptr, nullptr);
            pa_stream_disconnect(m_stream.get());
            m_stream.reset();
        }
    }

    // Called with the lock held.
    Result<void> connect(std::string const& source, pa_sample_spec const& spec, SampleFormat format)
    {
        m_format = format;
        m_stream.reset(pa_stream_new(m_connection->context(), "Dictée", &spec, nullptr));
        if (!m_stream)
            return fail(build_error(m_connection->last_error()));
        pa_stream_set_state_callback(m_stream.get(), on_state, this);
        pa_stream_set_read_callback(m_stream.get(), on_read, this);

        pa_buffer_attr attributes;
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(-1);
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragment_usec, &spec));
        // The stream stays on the source it was opened on: when that source goes
        // away the recording reports it instead of silently going on from
        // another microphone.
        auto flags
            = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream.get(), source.c_str(), &attributes, flags) < 0)
            return fail(build_error(m_connection->last_error()));
        while (true) {
            pa_stream_state_t state = pa_stream_get_state(m_stream.get());
            if (state == PA_STREAM_READY) {
                m_ready = true;
                return {};
            }
            if (!PA_STREAM_IS_GOOD(state))
                return fail(build_error(m_connection->last_error()));
            pa_threaded_mainloop_wait(m_connection->loop());
        }
    }

    Result<void> play() override
    {
        Connection::Lock lock(m_connection->loop());
        if (pa_stream_get_state(m_stream.get()) != PA_STREAM_READY)
            return fail(std::string(audio_errors::device_gone_while_playing));
        m_cork_success = 0;
        pa_operation* operation = pa_stream_cork(m_stream.get(), 0, on_corked, this);
        if (!m_connection->wait_for(operation) || !m_cork_success) {
            int error = m_connection->last_error();
            if (error == PA_ERR_NOENTITY || error == PA_ERR_KILLED
                || pa_stream_get_state(m_stream.get()) != PA_STREAM_READY)
                return fail(std::string(audio_errors::device_gone_while_playing));
            return fail(describe(error));
        }
        return {};
    }

private:
    static std::string build_error(int error)
    {
        switch (error) {
        case PA_ERR_NOENTITY:
            return std::string(audio_errors::device_gone);
        case PA_ERR_INVALID:
            return std::string(audio_errors::invalid_argument);
        case PA_ERR_NOTSUPPORTED:
            return std::string(audio_errors::stream_config_not_supported);
        default:
            return describe(error);
        }
    }

    static void on_corked(pa_stream*, int success, void* self_pointer)
    {
        auto* self = static_cast<PulseStream*>(self_pointer);
        self->m_cork_success = success;
        Connection::signal(self->m_connection->loop());
    }

    static void on_state(pa_stream* stream, void* self_pointer)
    {
        auto* self = static_cast<PulseStream*>(self_pointer);
        Connection::signal(self->m_connection->loop());
        pa_stream_state_t state = pa_stream_get_state(stream);
        if (!self->m_ready || self->m_failed || PA_STREAM_IS_GOOD(state))
            return;
        // The stream died under us: the source went away or the server did.
        self->m_failed = true;
        int error = self->m_connection->last_error();
        std::string text = (error == PA_ERR_NOENTITY || error == PA_ERR_KILLED) ? std::string(audio_errors::device_gone)
                                                                                : describe(error);
        try {
            self->m_on_error(text);
        } catch (...) {
            // Nothing may unwind into the C library.
        }
    }

    static void on_read(pa_stream* stream, std::size_t, void* self_pointer)
    {
        auto* self = static_cast<PulseStream*>(self_pointer);
        while (true) {
            void const* data = nullptr;
            std::size_t size = 0;
            if (pa_stream_peek(stream, &data, &size) < 0 || size == 0)
                return;
            // A null pointer with a size is a hole in the record: nothing to hand on.
            if (data && !self->m_failed) {
                try {
                    self->deliver(std::span(static_cast<std::byte const*>(data), size));
                } catch (...) {
                    // The chunk is lost; capture goes on.
                }
            }
            pa_stream_drop(stream);
        }
    }

    // Hands on whole frames only, so every chunk starts on a frame boundary; a
    // frame cut between two fragments waits for its remainder.
    void deliver(std::span<std::byte const> bytes)
    {
        if (!m_partial.empty()) {
            std::size_t missing = m_frame_size - m_partial.size();
            std::size_t taken = std::min(missing, bytes.size());
            m_partial.insert(m_partial.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
            bytes = bytes.subspan(taken);
            if (m_partial.size() < m_frame_size)
                return;
            m_on_data(m_partial, m_format);
            m_partial.clear();
        }
        std::size_t whole = bytes.size() / m_frame_size * m_frame_size;
        if (whole != 0)
            m_on_data(bytes.first(whole), m_format);
        m_partial.assign(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end());
    }

    std::shared_ptr<Connection> m_connection;
    AudioDataHandler m_on_data;
    AudioErrorHandler m_on_error;
    std::size_t m_frame_size;
    SampleFormat m_format = SampleFormat::I16;
    StreamPtr m_stream;
    bool m_ready = false;
    bool m_failed = false;
    int m_cork_success = 0;
    std::vector<std::byte> m_partial;
};

class PulseDevice final : public InputDevice {
public:
    PulseDevice(std::shared_ptr<Connection> connection, std::string source)
        : m_connection(std::move(connection))
        , m_source(std::move(source))
    {
    }

    Result<StreamConfig> default_input_config() override
    {
        struct Query {
            pa_threaded_mainloop* loop;
            std::optional<pa_sample_spec> spec;
        } query { m_connection->loop(), std::nullopt };

        Connection::Lock lock(m_connection->loop());
        pa_operation* operation = pa_context_get_source_info_by_name(
            m_connection->context(), m_source.c_str(),
            [](pa_context*, pa_source_info const* info, int, void* query_pointer) {
                auto* query = static_cast<Query*>(query_pointer);
                if (info)
                    query->spec = info->sample_spec;
                Connection::signal(query->loop);
            },
            &query);
        bool done = m_connection->wait_for(operation);
        if (!query.spec) {
            int error = m_connection->last_error();
            if (!done || error != PA_ERR_NOENTITY)
                return fail(describe(error));
            return fail(std::string(audio_errors::device_gone));
        }
        return StreamConfig { .sample_rate = query.spec->rate,
            .channels = query.spec->channels,
            .format = format_read_from(query.spec->format) };
    }

    Result<std::unique_ptr<InputStream>> build_input_stream(
        StreamConfig const& config, AudioDataHandler on_data, AudioErrorHandler on_error) override
    {
        auto format = pulse_format(config.format);
        pa_sample_spec spec { .format = format.value_or(PA_SAMPLE_INVALID),
            .rate = config.sample_rate,
            .channels = static_cast<std::uint8_t>(config.channels) };
        if (!format || config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
            return fail(std::string(audio_errors::stream_config_not_supported));

        auto stream = std::make_unique<PulseStream>(
            m_connection, std::move(on_data), std::move(on_error), pa_frame_size(&spec));
        {
            Connection::Lock lock(m_connection->loop());
            if (auto connected = stream->connect(m_source, spec, config.format); !connected)
                return std::unexpected(connected.error());
        }
        return std::unique_ptr<InputStream>(std::move(stream));
    }

private:
    std::shared_ptr<Connection> m_connection;
    std::string m_source;
};

class PulseAudioInput final : public AudioInput {
public:
    std::unique_ptr<InputDevice> default_input_device() override
    {
        std::shared_ptr<Connection> connection = Connection::open();
        if (!connection)
            return nullptr;

        struct Query {
            pa_threaded_mainloop* loop;
            std::string source;
            bool monitor = true;
        } query { connection->loop(), {} };
        {
            Connection::Lock lock(connection->loop());
            pa_operation* operation = pa_context_get_server_info(
                connection->context(),
                [](pa_context*, pa_server_info const* info, void* query_pointer) {
                    auto* query = static_cast<Query*>(query_pointer);
                    try {
                        if (info && info->default_source_name)
                            query->source = info->default_source_name;
                    } catch (...) {
                        // Left empty: no device.
                    }
                    Connection::signal(query->loop);
                },
                &query);
            if (!connection->wait_for(operation) || query.source.empty())
                return nullptr;

            // Without any input device the server names the monitor of an
            // output as the default source: recording it would record the
            // speakers, so that counts as no microphone at all.
            operation = pa_context_get_source_info_by_name(
                connection->context(), query.source.c_str(),
                [](pa_context*, pa_source_info const* info, int, void* query_pointer) {
                    auto* query = static_cast<Query*>(query_pointer);
                    if (info)
                        query->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
                    Connection::signal(query->loop);
                },
                &query);
            if (!connection->wait_for(operation) || query.monitor)
                return nullptr;
        }
        return std::make_unique<PulseDevice>(std::move(connection), std::move(query.source));
    }
};

}

std::unique_ptr<AudioInput> make_pulse_audio_input() { return std::make_unique<PulseAudioInput>(); }

}
