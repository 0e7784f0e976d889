#include "dictation/recorder.hpp"

#include "app/app.hpp"
#include "core/json_writer.hpp"
#include "platform/audio_input.hpp"
#include "platform/names.hpp"
#include "platform/shell.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace oryn {

namespace {

// A recording of this many seconds fits the buffer reserved at its start.
constexpr std::uint64_t reserved_seconds = 600;

// Takes the first sample of every frame as a float. The chunk may be
// unaligned, so each sample is read through memcpy (a plain load once compiled).
template <class Sample> std::span<float> first_channel(SampleSink& sink, std::span<std::byte const> chunk)
{
    // A device that claims no channels still gets one value per sample rather
    // than a division by zero.
    std::size_t const step = sink.channels == 0 ? 1 : sink.channels;
    std::size_t const count = chunk.size() / sizeof(Sample);
    std::size_t const frames = (count + step - 1) / step;
    sink.scratch.resize(frames);
    std::size_t const stride = step * sizeof(Sample);
    for (std::size_t i = 0; i < frames; ++i) {
        Sample sample;
        std::memcpy(&sample, chunk.data() + i * stride, sizeof(Sample));
        sink.scratch[i] = static_cast<float>(sample);
    }
    return std::span(sink.scratch.data(), frames);
}

// The island is only a display: a level that cannot be sent is dropped, and
// the meter goes on either way.
void emit_level(App* app, float level) noexcept
{
    if (!app || !app->platform.shell)
        return;
    try {
        app->platform.shell->emit(names::island_window, names::level_event, json::number_text(level));
    } catch (...) {
    }
}

void report_stream_error(std::string const& message)
{
    // One write per line so that concurrent writers never interleave inside it.
    std::string line;
    line.reserve(recorder_texts::stream_error_prefix.size() + message.size() + 1);
    line += recorder_texts::stream_error_prefix;
    line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string concat(std::string_view a, std::string_view b, std::string_view c = {})
{
    std::string text;
    text.reserve(a.size() + b.size() + c.size());
    text += a;
    text += b;
    text += c;
    return text;
}

using Handler = void (*)(SampleSink&, std::span<std::byte const>);

Handler handler_for(platform::SampleFormat format)
{
    switch (format) {
    case platform::SampleFormat::F32:
        return on_input_f32;
    case platform::SampleFormat::U16:
        return on_input_u16;
    case platform::SampleFormat::I16:
        return on_input_i16;
    default:
        return nullptr;
    }
}

void record(RecorderArgs& args)
{
    auto fail_with = [&](std::string text) { args.ready_tx.send(std::unexpected(Error(std::move(text)))); };

    platform::AudioInput* audio = args.app ? args.app->platform.audio : nullptr;
    std::unique_ptr<platform::InputDevice> device = audio ? audio->default_input_device() : nullptr;
    if (!device) {
        fail_with(std::string(recorder_texts::no_microphone));
        return;
    }

    auto config = device->default_input_config();
    if (!config) {
        fail_with(concat(recorder_texts::unavailable_prefix, config.error().message));
        return;
    }
    args.sample_rate->store(config->sample_rate, std::memory_order_relaxed);

    auto sink = std::make_shared<SampleSink>();
    sink->app = args.app;
    sink->samples = args.samples;
    sink->meter = std::make_shared<Guarded<LevelMeter>>();
    sink->window = config->sample_rate / 25;
    sink->channels = config->channels;

    Handler handler = handler_for(config->format);
    if (!handler) {
        fail_with(concat(recorder_texts::unsupported_format_prefix, platform::sample_format_name(config->format)));
        return;
    }

    {
        auto samples = args.samples->lock();
        reserve_recording_buffer(*samples, config->sample_rate);
    }

    // The stream owns the sink through this handler and releases it with itself.
    auto on_data = [sink, handler](std::span<std::byte const> data, platform::SampleFormat) { handler(*sink, data); };
    auto stream = device->build_input_stream(*config, std::move(on_data), report_stream_error);
    if (!stream) {
        fail_with(concat(recorder_texts::refused_prefix, stream.error().message, recorder_texts::refused_suffix));
        return;
    }

    if (auto played = (*stream)->play(); !played) {
        stream->reset();
        fail_with(concat(recorder_texts::start_failed_prefix, played.error().message));
        return;
    }

    args.ready_tx.send({});
    // A missing receiver counts as a closed channel: nothing could ever stop us.
    if (args.stop_rx)
        args.stop_rx->wait();
    // Releasing the stream waits for the capture thread, so no sample arrives
    // after this point.
    stream->reset();
}

}

std::int16_t float_to_sample(float value)
{
    float clamped = value;
    if (clamped > 1.0f)
        clamped = 1.0f;
    else if (clamped < -1.0f)
        clamped = -1.0f;
    float scaled = clamped * 32767.0f;
    // The scaled value lies within ±32767 here, so the cast only truncates.
    return std::isnan(scaled) ? std::int16_t { 0 } : static_cast<std::int16_t>(scaled);
}

float level_of(LevelMeter const& meter)
{
    double mean = meter.sum_squares / static_cast<double>(meter.count);
    float level = static_cast<float>(std::sqrt(mean)) * 6.0f;
    // Written so that a NaN level compares false and becomes 1.0.
    return level < 1.0f ? level : 1.0f;
}

void push_samples(SampleSink& sink, std::span<float const> values)
{
    // Lock order on the capture thread: the sample buffer, then the meter.
    auto samples = sink.samples->lock();
    auto meter = sink.meter->lock();

    std::size_t const start = samples->size();
    samples->resize(start + values.size());
    std::int16_t* out = samples->data() + start;

    // One pass: the running sum is a chain of dependent additions whose order
    // fixes the result, so the sample stores are done in its shadow.
    std::uint64_t const window = sink.window;
    std::uint64_t count = meter->count;
    double sum_squares = meter->sum_squares;
    for (std::size_t i = 0; i < values.size(); ++i) {
        float const x = values[i];
        out[i] = float_to_sample(x);
        count += 1;
        sum_squares += static_cast<double>(x * x);
        if (count >= window) {
            emit_level(sink.app, level_of(LevelMeter { count, sum_squares }));
            count = 0;
            sum_squares = 0.0;
        }
    }
    meter->count = count;
    meter->sum_squares = sum_squares;
}

void on_input_f32(SampleSink& sink, std::span<std::byte const> chunk)
{
    push_samples(sink, first_channel<float>(sink, chunk));
}

void on_input_u16(SampleSink& sink, std::span<std::byte const> chunk)
{
    auto values = first_channel<std::uint16_t>(sink, chunk);
    // (x - 32768) * 2^-15; the scale is exact in single precision.
    for (float& x : values)
        x = (x + -32768.0f) * 0x1p-15f;
    push_samples(sink, values);
}

void on_input_i16(SampleSink& sink, std::span<std::byte const> chunk)
{
    auto values = first_channel<std::int16_t>(sink, chunk);
    // Full scale is 32767, not 32768, so that 32767 maps to exactly 1.0.
    for (float& x : values)
        x /= 32767.0f;
    push_samples(sink, values);
}

void reserve_recording_buffer(std::vector<std::int16_t>& samples, std::uint32_t sample_rate)
{
    std::uint64_t wanted = static_cast<std::uint64_t>(sample_rate) * reserved_seconds;
    if (wanted <= samples.capacity() || wanted > samples.max_size())
        return;
    try {
        samples.reserve(static_cast<std::size_t>(wanted));
    } catch (std::bad_alloc const&) {
        // Without the reservation the buffer simply grows as it fills.
    } catch (std::length_error const&) {
    }
}

void run_recorder(RecorderArgs args) noexcept
{
    try {
        record(args);
    } catch (...) {
        // An unexpected failure ends the thread; if it came before the report,
        // releasing ready_tx unsent tells the starter so.
    }
}

}
