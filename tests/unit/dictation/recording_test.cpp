/*
 * Tests that encode_recording turns 16-bit mono samples into a WAV byte string plus a duration,
 * and that finish_recording stops, joins and empties a RecorderSlot before encoding what it held.
 * Two helpers read the output back: u32_at decodes a little-endian 32-bit header field, and
 * samples_of decodes the PCM body after the header. Rates that are whole multiples of 16 kHz are
 * reduced to 16 kHz by averaging groups of samples. Any other rate is written with its samples
 * unchanged.
 */
#include "dictation/recorder.hpp"
#include "dictation/recording.hpp"
#include "support/app_with_fakes.hpp"

#include <bit>
#include <cstring>
#include <gtest/gtest.h>
#include <numeric>

namespace oryn {
namespace {

// Assembles the four bytes at offset as a little-endian unsigned value.
std::uint32_t u32_at(std::string const& wav, std::size_t offset)
{
    // Each char goes through uint8_t first so that a byte of 0x80 or more is not sign-extended
    // into the high bits.
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(wav[offset + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// Reads byte pairs after the header as little-endian signed samples. A final odd byte is ignored
// because the loop needs i + 1 in range.
std::vector<std::int16_t> samples_of(std::string const& wav)
{
    std::vector<std::int16_t> samples;
    for (std::size_t i = wav_header_size; i + 1 < wav.size(); i += 2) {
        auto lo = static_cast<std::uint8_t>(wav[i]);
        auto hi = static_cast<std::uint8_t>(wav[i + 1]);
        // Combining through uint16_t and then int16_t turns the bytes 0xFE, 0xFF into -2 rather
        // than 65534.
        samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8)));
    }
    return samples;
}

TEST(EncodeRecording, HeaderBytes)
{
    // Two samples at 16 kHz are kept as they are, so the file is the 44-byte header plus four data
    // bytes, 48 in all.
    Recording recording = encode_recording(std::vector<std::int16_t> { 1, -2 }, 16000);
    unsigned char const expected[] = {
        'R',
        'I',
        'F',
        'F',
        40,
        0,
        0,
        0,
        'W',
        'A',
        'V',
        'E',
        'f',
        'm',
        't',
        ' ',
        16,
        0,
        0,
        0,
        1,
        0,
        1,
        0,
        0x80,
        0x3E,
        0,
        0,
        0x00,
        0x7D,
        0,
        0,
        2,
        0,
        16,
        0,
        'd',
        'a',
        't',
        'a',
        4,
        0,
        0,
        0,
        1,
        0,
        0xFE,
        0xFF,
    };
    ASSERT_EQ(recording.wav.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(recording.wav.data(), expected, sizeof expected), 0);
}

TEST(EncodeRecording, AnEmptyRecordingIsAHeaderAlone)
{
    // 48000 is a multiple of 16 kHz, so even with no samples the rate field reads 16000. Both
    // length fields count zero data bytes.
    Recording recording = encode_recording({}, 48000);
    ASSERT_EQ(recording.wav.size(), 44u);
    EXPECT_EQ(u32_at(recording.wav, 4), 36u);
    EXPECT_EQ(u32_at(recording.wav, 24), 16000u);
    EXPECT_EQ(u32_at(recording.wav, 40), 0u);
    EXPECT_EQ(recording.seconds, 0.0f);
}

// One table row: the input rate and samples, then the rate and samples expected in the file.
struct Reduction {
    std::uint32_t rate;
    std::vector<std::int16_t> in;
    std::uint32_t file_rate;
    std::vector<std::int16_t> out;
};

TEST(EncodeRecording, ReducesWholeMultiplesOf16kHzByGroupMeans)
{
    std::vector<std::int16_t> thirteen(13);
    std::iota(thirteen.begin(), thirteen.end(), 1);
    // The group size is rate / 16000, and each mean truncates toward zero; a short last group
    // averages only what it has. Example: 48000 with {3,4,5,7} gives (3+4+5)/3 = 4, then 7 alone.
    // At 176000 a group is 11 samples, so ten -10s and a -1 give -101/11, which truncates to -9.
    // Rates that are not whole multiples above 16000, such as 24000 or 16001, keep their samples
    // and rate, as does 8000.
    Reduction const cases[] = {
        { 48000, { 3, 4, 5, 7 }, 16000, { 4, 7 } },
        { 32000, { -1, -2 }, 16000, { -1 } }, // truncation toward zero
        { 48000, { -1, -1, 0 }, 16000, { 0 } },
        { 96000, thirteen, 16000, { 3, 9, 13 } }, // the last group is the 13th sample alone
        { 48000, { 32767, 32767, 32767, -32768, -32768, -32768 }, 16000, { 32767, -32768 } }, // no 16-bit overflow
        { 64000, { 1, 2, 3, 4, 5, 6 }, 16000, { 2, 5 } },
        { 80000, { 10, 10, 10, 10, 15, -7 }, 16000, { 11, -7 } },
        { 112000, { 7, 7, 7, 7, 7, 7, 14, 1, 2 }, 16000, { 8, 1 } }, // 7 per group
        { 192000, std::vector<std::int16_t>(12, -5), 16000, { -5 } },
        { 176000, { -10, -10, -10, -10, -10, -10, -10, -10, -10, -10, -1, 3 }, 16000, { -9, 3 } }, // 11 per group
        { 16000, { 5, -6, 7 }, 16000, { 5, -6, 7 } },
        { 44100, { 5, -6, 7 }, 44100, { 5, -6, 7 } },
        { 8000, { 5, -6, 7 }, 8000, { 5, -6, 7 } },
        { 16001, { 5, -6 }, 16001, { 5, -6 } },
        { 24000, { 5, -6 }, 24000, { 5, -6 } },
    };
    // Offset 24 holds the file rate and 28 twice it, for two bytes per sample. Offset 40 holds the
    // data byte count, and offset 4 holds that count plus 36.
    for (auto const& c : cases) {
        Recording recording = encode_recording(c.in, c.rate);
        EXPECT_EQ(samples_of(recording.wav), c.out) << "rate " << c.rate;
        EXPECT_EQ(u32_at(recording.wav, 24), c.file_rate) << "rate " << c.rate;
        EXPECT_EQ(u32_at(recording.wav, 28), 2 * c.file_rate) << "rate " << c.rate;
        EXPECT_EQ(u32_at(recording.wav, 40), 2 * c.out.size()) << "rate " << c.rate;
        EXPECT_EQ(u32_at(recording.wav, 4), 36 + 2 * c.out.size()) << "rate " << c.rate;
        EXPECT_EQ(recording.wav.size(), 44 + 2 * c.out.size()) << "rate " << c.rate;
    }
}

TEST(EncodeRecording, SecondsAreSamplesOverRateInSinglePrecision)
{
    // seconds is the encoded sample count over the file rate, not the input count over the input
    // rate. For example, 4 samples at 48000 become 2 at 16000, and 2 / 16000 = 0.000125. Likewise
    // 48001 samples become 16001, giving 1.0000625.
    struct Case {
        std::size_t samples;
        std::uint32_t rate;
        float seconds;
    } const cases[] = {
        { 4, 48000, 0.000125f },
        { 48001, 48000, 1.0000625f },
        { 6400, 16000, 0.4f },
        { 6399, 16000, 6399.0f / 16000.0f },
        { 19200, 48000, 0.4f },
        { 44100, 44100, 1.0f },
    };
    for (auto const& c : cases) {
        Recording recording = encode_recording(std::vector<std::int16_t>(c.samples, 1), c.rate);
        EXPECT_EQ(recording.seconds, c.seconds) << c.samples << " at " << c.rate;
    }
    // 48001 samples at 48000 make 16000 full groups of three plus one group holding a single
    // sample, hence 16001 samples.
    EXPECT_EQ(encode_recording(std::vector<std::int16_t>(48001, 0), 48000).wav.size(), 44u + 2 * 16001);
}

TEST(EncodeRecording, The6400SampleThresholdIsExactlyTheFloatNearestToFourTenths)
{
    float const threshold = std::bit_cast<float>(std::uint32_t { 0x3ECCCCCD });
    // 6400 samples at 16 kHz land exactly on the threshold, and 19200 at 48 kHz reduce to 6400 as
    // well. 19197 reduce to 6399 and fall below it. 19198 or 19199 would still form 6400 groups.
    EXPECT_FALSE(encode_recording(std::vector<std::int16_t>(6400, 0), 16000).seconds < threshold);
    EXPECT_TRUE(encode_recording(std::vector<std::int16_t>(6399, 0), 16000).seconds < threshold);
    EXPECT_FALSE(encode_recording(std::vector<std::int16_t>(19200, 0), 48000).seconds < threshold);
    EXPECT_TRUE(encode_recording(std::vector<std::int16_t>(19197, 0), 48000).seconds < threshold);
}

TEST(FinishRecording, WithoutARecordingNothingHappens)
{
    // A default slot has no stop sender or thread, so finish_recording returns nothing and leaves
    // the stored samples alone.
    RecorderSlot slot;
    slot.samples->replace({ 1, 2, 3 });
    EXPECT_FALSE(finish_recording(slot).has_value());
    EXPECT_EQ(slot.samples->copy(), (std::vector<std::int16_t> { 1, 2, 3 }));
}

TEST(FinishRecording, StopsJoinsAndEncodesTheCapturedSamples)
{
    testing::AppWithFakes<> f;
    f.audio.config = platform::StreamConfig { 48000, 2, platform::SampleFormat::I16 };
    RecorderSlot slot;

    auto [ready_tx, ready_rx] = ReadyChannel::make();
    auto [stop_tx, stop_rx] = make_stop_channel();
    std::thread thread(
        run_recorder, RecorderArgs { std::move(ready_tx), &f.app, std::move(stop_rx), slot.samples, slot.sample_rate });
    // The wait must give a value that is true before the stop sender and thread are handed to the
    // slot, where finish_recording looks for them.
    auto ready = ready_rx.wait();
    ASSERT_TRUE(ready && *ready);
    slot.stop_tx = std::move(stop_tx);
    slot.thread = std::move(thread);

    // Frames (left, right): only the left channel is kept, then groups of 3 are averaged.
    ASSERT_TRUE(
        f.audio.deliver_samples(std::vector<std::int16_t> { 3, 0, 4, 0, 5, 0, 7, 0 }, platform::SampleFormat::I16));

    // The recording is made at 48 kHz, so the two kept means are written at 16 kHz, and seconds is
    // 2 / 16000.
    std::optional<Recording> recording = finish_recording(slot);
    ASSERT_TRUE(recording.has_value());
    EXPECT_TRUE(f.audio.released());
    EXPECT_EQ(samples_of(recording->wav), (std::vector<std::int16_t> { 4, 7 }));
    EXPECT_EQ(u32_at(recording->wav, 24), 16000u);
    EXPECT_EQ(recording->seconds, 0.000125f);

    // Afterwards the slot holds no sender, no thread and no samples, while the last sample rate
    // stays. A second finish therefore returns nothing.
    EXPECT_FALSE(slot.stop_tx);
    EXPECT_FALSE(slot.thread.has_value());
    EXPECT_TRUE(slot.samples->copy().empty());
    EXPECT_EQ(slot.sample_rate->load(), 48000u);
    EXPECT_FALSE(finish_recording(slot).has_value());
}

TEST(FinishRecording, AThreadThatAlreadyEndedStillGivesItsSamples)
{
    RecorderSlot slot;
    auto [stop_tx, stop_rx] = make_stop_channel();
    slot.stop_tx = std::move(stop_tx);
    // This thread's body is empty and ends at once. finish_recording still sends stop, joins, and
    // encodes the stored 44100 Hz samples unchanged.
    slot.thread.emplace([] {});
    slot.samples->replace({ 10, 20, 30 });
    slot.sample_rate->store(44100);
    std::optional<Recording> recording = finish_recording(slot);
    ASSERT_TRUE(recording.has_value());
    EXPECT_EQ(samples_of(recording->wav), (std::vector<std::int16_t> { 10, 20, 30 }));
    EXPECT_EQ(u32_at(recording->wav, 24), 44100u);
    EXPECT_TRUE(stop_rx->stopped());
}

}
}
