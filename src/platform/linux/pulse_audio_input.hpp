#pragma once

#include "platform/audio_input.hpp"

#include <memory>

namespace oryn::platform {

// Audio capture from the PulseAudio server's default source (PipeWire's pulse
// server works the same). The device's default configuration is the source's
// own rate and channel count, with 16-bit samples for a 16-bit source and
// 32-bit floats for any other, which the server converts to. A default source
// that is the monitor of an output is no device.
std::unique_ptr<AudioInput> make_pulse_audio_input();

}
