/*
 * Builds the finished recording as a mono 16-bit PCM WAV file held in a string. finish_recording
 * stops the recorder thread through its stop channel, joins it, takes the shared sample buffer and
 * passes it with the stored rate to encode_recording. encode_recording picks a group size, writes
 * the 44-byte header and then the samples, averaging each group when the rate is a whole multiple
 * of 16 kHz above it. Every multi-byte field is written little-endian whatever the host's byte
 * order, as WAV files need.
 */
#include "dictation/recording.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>
#include <utility>

namespace oryn {

namespace {

// Shifts rather than a memory copy, so the bytes come out low byte first on any host.
void put_u16(std::uint8_t* out, std::uint16_t value)
{
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
    out[2] = static_cast<std::uint8_t>(value >> 16);
    out[3] = static_cast<std::uint8_t>(value >> 24);
}

void put_tag(std::uint8_t* out, char const (&tag)[5])
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(tag[i]);
}

// Sizes are in bytes. The RIFF size leaves out the 8 bytes of "RIFF" and its own field, hence 36
// plus the data. Example: 16000 samples at 16000 Hz give 32000 data bytes, a RIFF size of 32036, a
// byte rate of 32000 and a block align of 2.
void write_header(std::uint8_t* out, std::uint32_t samples, std::uint32_t rate)
{
    std::uint32_t const data_bytes = samples * 2;
    put_tag(out + 0, "RIFF");
    put_u32(out + 4, 36 + data_bytes);
    put_tag(out + 8, "WAVE");
    put_tag(out + 12, "fmt ");
    put_u32(out + 16, 16);
    put_u16(out + 20, 1); // PCM
    put_u16(out + 22, 1); // mono
    put_u32(out + 24, rate);
    put_u32(out + 28, rate * 2);
    put_u16(out + 32, 2);
    put_u16(out + 34, 16);
    put_tag(out + 36, "data");
    put_u32(out + 40, data_bytes);
}

void put_sample(std::uint8_t* out, std::int16_t sample)
{
    // A little-endian host copies the two bytes as they are. Any other host writes the
    // two's-complement bits low byte first through put_u16.
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(out, &sample, sizeof sample);
    else
        put_u16(out, static_cast<std::uint16_t>(sample));
}

// The mean of each group of `group` samples, truncated toward zero; the last
// group may be shorter. Sums are kept in 64 bits so that even an absurdly large
// group cannot overflow; for every real device rate this equals a 32-bit sum.
void reduce(std::span<std::int16_t const> in, std::size_t group, std::uint8_t* out)
{
    std::size_t index = 0;
    for (std::size_t start = 0; start < in.size(); start += group, ++index) {
        std::size_t const end = std::min(in.size(), start + group);
        std::int64_t sum = 0;
        for (std::size_t j = start; j < end; ++j)
            sum += in[j];
        // Integer division truncates toward zero. A group of -3 and -2 sums to -5 and gives -2,
        // not -3.
        put_sample(out + 2 * index, static_cast<std::int16_t>(sum / static_cast<std::int64_t>(end - start)));
    }
}

}

Recording encode_recording(std::span<std::int16_t const> samples, std::uint32_t sample_rate)
{
    std::uint32_t rate = sample_rate;
    std::size_t group = 1;
    // 48000 Hz gives groups of 3 written at 16000 Hz. 44100 Hz is no multiple and is kept with
    // groups of 1. 16000 Hz itself is not above the target, so it is copied unchanged.
    if (sample_rate >= wav_target_rate + 1 && sample_rate % wav_target_rate == 0) {
        group = sample_rate / wav_target_rate;
        rate = wav_target_rate;
    }
    // Rounds up so a short last group still yields a sample: 10 input samples in groups of 3 give
    // 4.
    std::size_t const count = (samples.size() + group - 1) / group;

    Recording recording;
    // Every byte is written below, so the file is not zero-filled first.
    recording.wav.resize_and_overwrite(wav_header_size + 2 * count, [&](char* data, std::size_t size) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(data);
        write_header(bytes, static_cast<std::uint32_t>(count), rate);
        if (group == 1) {
            for (std::size_t i = 0; i < count; ++i)
                put_sample(bytes + wav_header_size + 2 * i, samples[i]);
        } else {
            reduce(samples, group, bytes + wav_header_size);
        }
        return size;
    });
    recording.seconds = static_cast<float>(count) / static_cast<float>(rate);
    return recording;
}

std::optional<Recording> finish_recording(RecorderSlot& slot)
{
    // Clearing the slot first means a second call, or a call while nothing records, returns none
    // and does nothing else.
    std::shared_ptr<StopChannel> stop = std::exchange(slot.stop_tx, nullptr);
    if (!stop)
        return std::nullopt;
    stop->send();
    stop.reset();

    // Joined before the buffer is taken, so that no chunk from the recorder thread lands after the
    // take.
    if (std::optional<std::thread> thread = std::exchange(slot.thread, std::nullopt); thread && thread->joinable())
        thread->join();

    // Read after the join, which orders it after the recorder thread's store.
    std::uint32_t const rate = slot.sample_rate->load(std::memory_order_relaxed);
    std::vector<std::int16_t> samples = slot.samples->take();
    return encode_recording(samples, rate);
}

}
