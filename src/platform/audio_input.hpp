#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace oryn::platform {

// Sample formats, named as the user sees them in error messages.
enum class SampleFormat { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };

constexpr std::string_view sample_format_name(SampleFormat format)
{
    switch (format) {
    case SampleFormat::I8:
        return "I8";
    case SampleFormat::I16:
        return "I16";
    case SampleFormat::I24:
        return "I24";
    case SampleFormat::I32:
        return "I32";
    case SampleFormat::I64:
        return "I64";
    case SampleFormat::U8:
        return "U8";
    case SampleFormat::U16:
        return "U16";
    case SampleFormat::U32:
        return "U32";
    case SampleFormat::U64:
        return "U64";
    case SampleFormat::F32:
        return "F32";
    case SampleFormat::F64:
        return "F64";
    }
    return "?";
}

// Bytes of one sample as delivered to a data handler (24-bit samples travel
// packed in three bytes).
constexpr std::size_t sample_size(SampleFormat format)
{
    switch (format) {
    case SampleFormat::I8:
    case SampleFormat::U8:
        return 1;
    case SampleFormat::I16:
    case SampleFormat::U16:
        return 2;
    case SampleFormat::I24:
        return 3;
    case SampleFormat::I32:
    case SampleFormat::U32:
    case SampleFormat::F32:
        return 4;
    case SampleFormat::I64:
    case SampleFormat::U64:
    case SampleFormat::F64:
        return 8;
    }
    return 1;
}

// A device's shared-mode configuration, which is also what a stream is built with.
struct StreamConfig {
    std::uint32_t sample_rate = 0; // Hz
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::I16;

    friend bool operator==(StreamConfig const&, StreamConfig const&) = default;
};

// The layer's own English error texts. The recorder wraps them in its French
// messages unchanged, so every implementation reports its failures with these.
namespace audio_errors {
inline constexpr std::string_view device_gone
    = "The requested device is no longer available. For example, it has been unplugged.";
inline constexpr std::string_view stream_type_not_supported
    = "The requested stream type is not supported by the device.";
inline constexpr std::string_view stream_config_not_supported
    = "The requested stream configuration is not supported by the device.";
inline constexpr std::string_view invalid_argument
    = "The requested device does not support this capability (invalid argument)";
inline constexpr std::string_view stream_id_overflow = "Adding a new stream ID would cause an overflow";
inline constexpr std::string_view device_gone_while_playing
    = "the device associated with the stream is no longer available";

// Any other failure, with the system's own description of it.
inline std::string backend_specific(std::string_view description)
{
    return "A backend-specific error has occurred: " + std::string(description);
}
}

// Receives each chunk of captured audio: whole interleaved samples in the
// stream's format, native byte order, with no alignment promise.
using AudioDataHandler = std::function<void(std::span<std::byte const> data, SampleFormat format)>;
// Receives a run-time failure of the stream; no chunk follows it.
using AudioErrorHandler = std::function<void(std::string const& message)>;

// A capture stream. Releasing it stops capture; once the destructor returns no
// handler of this stream is running or will run again.
class InputStream {
public:
    virtual ~InputStream() = default;
    virtual Result<void> play() = 0;
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
    virtual Result<StreamConfig> default_input_config() = 0;
    // Both handlers run on the layer's capture thread.
    virtual Result<std::unique_ptr<InputStream>> build_input_stream(
        StreamConfig const& config, AudioDataHandler on_data, AudioErrorHandler on_error)
        = 0;
};

// The system's audio capture. Callable from any thread.
class AudioInput {
public:
    virtual ~AudioInput() = default;
    // The default capture device; none when there is none or the system refuses.
    virtual std::unique_ptr<InputDevice> default_input_device() = 0;
};

}
