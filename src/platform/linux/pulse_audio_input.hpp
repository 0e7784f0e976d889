#pragma once

#include "platform/audio_input.hpp"

#include <memory>

namespace oryn::platform {

// Audio capture from the PulseAudio server's default source (PipeWire's pulse
// server works the same). The source's own sample spec is the device's default
// configuration.
std::unique_ptr<AudioInput> make_pulse_audio_input();

}
