#pragma once

#include "app/shared.hpp"
#include "core/channel.hpp"
#include "core/guarded.hpp"
#include "core/result.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oryn {

struct App;

namespace recorder_texts {
inline constexpr std::string_view no_microphone = "Aucun micro trouvé.";
inline constexpr std::string_view unavailable_prefix = "Micro indisponible : ";
inline constexpr std::string_view unsupported_format_prefix = "Format de micro non géré : ";
inline constexpr std::string_view refused_prefix = "Micro refusé : ";
// The settings path in this text exists on no Linux desktop: PulseAudio lets
// every program of the session record, and the stream fails to build only
// when the server cannot record the source in its format (a format it does
// not take, the source or the server gone). The text stays the program's
// message word for word all the same.
inline constexpr std::string_view refused_suffix = ". Autorise Oryn dans Réglages système > Confidentialité > Micro.";
inline constexpr std::string_view start_failed_prefix = "Micro : ";
// Prefix of the line written to the error stream for a run-time stream error.
inline constexpr std::string_view stream_error_prefix = "micro : ";
}

// The recorder thread's one report: success, or a French text for the user.
using RecorderReady = Result<void>;
using ReadyChannel = OneShot<RecorderReady>;

// Everything a recorder thread owns; moved into it by its starter.
struct RecorderArgs {
    ReadyChannel::Sender ready_tx;
    App* app = nullptr;
    // Receiving end of the stop channel (see make_stop_channel()).
    std::shared_ptr<StopChannel> stop_rx;
    std::shared_ptr<SampleBuffer> samples;
    std::shared_ptr<std::atomic<std::uint32_t>> sample_rate;
};

// Body of the recorder thread: opens the default microphone, reports once on
// ready_tx, then keeps capturing until a stop arrives or the stop channel
// closes. Never throws; an unexpected failure before the report closes
// ready_tx unsent.
void run_recorder(RecorderArgs args) noexcept;

struct LevelMeter {
    std::uint64_t count = 0;
    double sum_squares = 0.0;
};

// What the data handlers carry for one recording. Only the capture thread
// touches it once the stream runs.
struct SampleSink {
    App* app = nullptr;
    std::shared_ptr<SampleBuffer> samples;
    std::shared_ptr<Guarded<LevelMeter>> meter;
    std::uint32_t window = 0; // samples per level event: rate / 25
    std::uint16_t channels = 1;
    std::vector<float> scratch; // reused for each chunk's converted values
};

// Data handlers: a chunk of whole interleaved samples in native byte order,
// possibly unaligned. Each keeps the first sample of every frame (the short
// last frame included), converts it to a float and calls push_samples.
void on_input_f32(SampleSink& sink, std::span<std::byte const> chunk);
void on_input_u16(SampleSink& sink, std::span<std::byte const> chunk);
void on_input_i16(SampleSink& sink, std::span<std::byte const> chunk);

// Appends the values to the sample buffer as 16-bit samples and drives the
// level meter, emitting "level" to the island each time a window fills. Locks
// the sample buffer, then the meter, for the whole array.
void push_samples(SampleSink& sink, std::span<float const> values);

// The sample each value becomes: clamped to [-1, 1], scaled by 32767 and
// truncated toward zero; NaN gives 0.
std::int16_t float_to_sample(float value);
// The level of a full window, from 0.0 to 1.0 (NaN gives 1.0).
float level_of(LevelMeter const& meter);

// Makes room for a long recording up front so that the buffer rarely has to be
// moved while it grows. The pages are only touched as samples arrive.
void reserve_recording_buffer(std::vector<std::int16_t>& samples, std::uint32_t sample_rate);

}
