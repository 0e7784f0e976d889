#pragma once

#include "app/shared.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oryn {

// A finished recording: a whole mono 16-bit PCM WAV file and its duration.
// The file's bytes sit in a string, the byte container the upload takes, so
// that it moves on to the service without a copy.
struct Recording {
    std::string wav;
    float seconds = 0.0f;
};

inline constexpr std::uint32_t wav_target_rate = 16000;
inline constexpr std::size_t wav_header_size = 44;

// Stops the recording in progress, waits for its recorder thread, takes the
// sample buffer and encodes it. None, with no effect, when nothing is being
// recorded. The caller holds Shared.recorder for the whole call.
std::optional<Recording> finish_recording(RecorderSlot& slot);

// Reduces samples at a whole multiple of 16 kHz (above it) to 16 kHz by
// averaging groups, then writes the WAV file; any other rate is kept as is.
// The reduced samples are written straight into the file's bytes.
Recording encode_recording(std::span<std::int16_t const> samples, std::uint32_t sample_rate);

}
