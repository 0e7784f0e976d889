/*
 * Tests the microphone path from raw device bytes to 16-bit samples and island level events, and
 * the recorder thread around it. SampleSink converts each chunk and keeps the first sample of each
 * frame in a shared buffer. It adds the unclamped values' squares to a level meter that emits one
 * "level" event per window of samples and carries its remainder across chunks. run_recorder
 * reports success or an error once over a ready channel, stores the device rate, and captures
 * until the stop channel is signalled or closed. Then it releases the stream.
 */
#include "dictation/recorder.hpp"
#include "support/app_with_fakes.hpp"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace oryn {
namespace {

using platform::SampleFormat;

// Copies the samples' raw bytes in host order; memcpy is skipped when empty because data() may
// then be null.
template <class Sample> std::vector<std::byte> bytes_of(std::vector<Sample> const& samples)
{
    std::vector<std::byte> bytes(samples.size() * sizeof(Sample));
    if (!bytes.empty())
        std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

struct SinkFixture : ::testing::Test, testing::AppWithFakes<> {
    SampleSink sink;

    SinkFixture()
    {
        // A window of 1920 samples is 48000 / 25, so one level event per 40 ms at 48 kHz; a single
        // channel keeps every sample.
        sink.app = &app;
        sink.samples = std::make_shared<SampleBuffer>();
        sink.meter = std::make_shared<Guarded<LevelMeter>>();
        sink.window = 1920;
        sink.channels = 1;
    }
    // copy leaves the buffer's contents in place, while take empties it.
    std::vector<std::int16_t> buffer() { return sink.samples->copy(); }
    std::vector<std::string> levels() { return shell.payloads("level"); }
};

// ---- conversions -----------------------------------------------------------

struct Conversion {
    float value;
    std::int16_t expected;
};

// Values are clamped to [-1, 1], scaled by 32767 and truncated toward zero. For example, 0.5 gives
// 16383.5, hence 16383, and 0.99999 gives 32766.67, hence 32766. NaN gives 0.
TEST(FloatToSample, ClampsScalesAndTruncates)
{
    Conversion const cases[] = {
        { 0.5f, 16383 },
        { 1.5f, 32767 },
        { 1.0f, 32767 },
        { -1.0f, -32767 },
        { -1.5f, -32767 },
        { 0.0f, 0 },
        { -0.00002f, 0 },
        { 0.99999f, 32766 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
        { std::numeric_limits<float>::infinity(), 32767 },
        { -std::numeric_limits<float>::infinity(), -32767 },
    };
    for (auto const& c : cases)
        EXPECT_EQ(float_to_sample(c.value), c.expected) << "value " << c.value;
}

// Only -32768 changes, to -32767, so the stored range is symmetric.
TEST_F(SinkFixture, SignedInputKeepsEveryValueButTheMostNegative)
{
    std::vector<std::int16_t> all;
    for (int x = -32768; x <= 32767; ++x)
        all.push_back(static_cast<std::int16_t>(x));
    on_input_i16(sink, bytes_of(all));
    auto got = buffer();
    ASSERT_EQ(got.size(), all.size());
    EXPECT_EQ(got[0], -32767);
    for (std::size_t i = 1; i < all.size(); ++i)
        ASSERT_EQ(got[i], all[i]) << "input " << all[i];
}

// The midpoint 32768 and both its neighbours give 0, and the top value 65535 reaches only 32766,
// so this is not a plain shift by 32768.
TEST_F(SinkFixture, UnsignedInputIsCentredOnZero)
{
    struct Case {
        std::uint16_t in;
        std::int16_t out;
    } const cases[] = { { 0, -32767 }, { 1, -32766 }, { 32767, 0 }, { 32768, 0 }, { 32769, 0 }, { 65535, 32766 } };
    std::vector<std::uint16_t> input;
    for (auto c : cases)
        input.push_back(c.in);
    on_input_u16(sink, bytes_of(input));
    auto got = buffer();
    ASSERT_EQ(got.size(), std::size(cases));
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], cases[i].out) << "input " << cases[i].in;
}

// -0.25 scales to -8191.75 and truncates toward zero to -8191.
TEST_F(SinkFixture, FloatInputIsClampedAndNaNBecomesZero)
{
    std::vector<float> input { 0.5f, 1.5f, -1.0f, std::numeric_limits<float>::quiet_NaN(), -0.25f };
    on_input_f32(sink, bytes_of(input));
    EXPECT_EQ(buffer(), (std::vector<std::int16_t> { 16383, 32767, -32767, 0, -8191 }));
}

// ---- frame split -----------------------------------------------------------

TEST_F(SinkFixture, OnlyTheFirstSampleOfEachFrameIsKept)
{
    // Each frame is channels samples long, and a frame cut short at the end still yields its first
    // sample. Zero channels is treated like one.
    struct Case {
        std::uint16_t channels;
        std::size_t samples;
        std::vector<std::int16_t> expected;
    } const cases[] = {
        { 2, 7, { 1, 3, 5, 7 } }, // the short last frame gives its first sample
        { 2, 8, { 1, 3, 5, 7 } },
        { 3, 7, { 1, 4, 7 } },
        { 1, 3, { 1, 2, 3 } },
        { 6, 5, { 1 } },
        { 0, 3, { 1, 2, 3 } }, // no channels: every sample counts as a frame
        { 2, 0, {} },
    };
    for (auto const& c : cases) {
        // Emptying the buffer keeps one case's samples out of the next case's comparison.
        sink.samples->take();
        sink.channels = c.channels;
        std::vector<std::int16_t> input;
        for (std::size_t i = 1; i <= c.samples; ++i)
            input.push_back(static_cast<std::int16_t>(i));
        on_input_i16(sink, bytes_of(input));
        EXPECT_EQ(buffer(), c.expected) << c.channels << " channels, " << c.samples << " samples";
    }
}

TEST_F(SinkFixture, UnalignedChunksAreRead)
{
    std::vector<std::int16_t> input { 1000, -2000, 3000 };
    std::vector<std::byte> padded(1 + input.size() * 2);
    std::memcpy(padded.data() + 1, input.data(), input.size() * 2);
    // The span starts one byte past the allocation, so the int16 values are not aligned and must
    // be read byte-wise.
    on_input_i16(sink, std::span(padded).subspan(1));
    EXPECT_EQ(buffer(), (std::vector<std::int16_t> { 1000, -2000, 3000 }));
}

TEST_F(SinkFixture, ChunksAppendInOrder)
{
    on_input_i16(sink, bytes_of(std::vector<std::int16_t> { 1, 2 }));
    on_input_i16(sink, bytes_of(std::vector<std::int16_t> { 3 }));
    EXPECT_EQ(buffer(), (std::vector<std::int16_t> { 1, 2, 3 }));
}

// ---- level meter -----------------------------------------------------------

TEST_F(SinkFixture, LevelOfAConstantInput)
{
    struct Case {
        float value;
        char const* level;
    } const cases[] = {
        { 0.1f, "0.6" },
        { 1.0f / 6.0f, "1.0" },
        { 0.5f, "1.0" },
        { 1.5f, "1.0" },
        { 0.0f, "0.0" },
        { -0.1f, "0.6" },
    };
    for (auto const& c : cases) {
        // A new shell for each case means the comparison sees only that case's one event.
        fakes::FakeShell fresh;
        app.platform.shell = &fresh;
        std::vector<float> window(1920, c.value);
        push_samples(sink, window);
        EXPECT_EQ(fresh.events(), (std::vector<fakes::FakeShell::Event> { { "island", "level", c.level } }))
            << "value " << c.value;
    }
    // Points back at the fixture's shell, since the last case's shell no longer exists.
    app.platform.shell = &shell;
}

TEST_F(SinkFixture, NaNMakesTheNextLevelFull)
{
    // With a window of 4, the NaN in the first window makes its level full, and the meter restarts
    // so the second window of zeros reads 0.0.
    sink.window = 4;
    std::vector<float> values { 0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    push_samples(sink, values);
    EXPECT_EQ(levels(), (std::vector<std::string> { "1.0", "0.0" }));
}

TEST_F(SinkFixture, AWindowOfZeroGivesAnEventPerSample)
{
    // A window of zero closes a window after every sample.
    sink.window = 0;
    push_samples(sink, std::vector<float> { 0.1f, 0.0f, 0.1f });
    EXPECT_EQ(levels(), (std::vector<std::string> { "0.6", "0.0", "0.6" }));
}

// 1000 + 919 is 1919 samples, one short of the window, so nothing is sent yet. Two more samples
// make 1921: one event at 1920 and one sample left in the meter.
TEST_F(SinkFixture, TheMeterRunsOnAcrossChunksAndKeepsItsRemainder)
{
    std::vector<float> first(1000, 0.1f);
    std::vector<float> second(919, 0.1f);
    push_samples(sink, first);
    push_samples(sink, second);
    EXPECT_TRUE(levels().empty());
    push_samples(sink, std::vector<float> { 0.1f, 0.1f });
    EXPECT_EQ(levels(), (std::vector<std::string> { "0.6" }));
    auto meter = sink.meter->lock();
    EXPECT_EQ(meter->count, 1u);
}

// A hundred 10 ms stereo chunks keep 48000 first-channel samples, which is 48000 / 1920 = 25
// windows.
TEST_F(SinkFixture, OneSecondAt48kHzGives25Levels)
{
    sink.window = 48000 / 25;
    sink.channels = 2;
    std::vector<std::int16_t> chunk(2 * 480, 3000); // 10 ms of stereo
    for (int i = 0; i < 100; ++i)
        on_input_i16(sink, bytes_of(chunk));
    EXPECT_EQ(levels().size(), 25u);
    EXPECT_EQ(buffer().size(), 48000u);
    for (auto const& event : shell.events())
        EXPECT_EQ(event.window, "island");
}

// Each square is taken in float before being added in double, and 1.5 counts as 2.25 rather than
// as a clamped 1.
TEST_F(SinkFixture, SquaresAreOfTheUnclampedValueInSinglePrecision)
{
    sink.window = 100;
    push_samples(sink, std::vector<float> { 1.5f, 0.1f });
    auto meter = sink.meter->lock();
    double const expected = static_cast<double>(1.5f * 1.5f) + static_cast<double>(0.1f * 0.1f);
    EXPECT_EQ(meter->sum_squares, expected);
    EXPECT_NE(meter->sum_squares, 2.25 + static_cast<double>(0.1f) * static_cast<double>(0.1f));
    EXPECT_EQ(meter->count, 2u);
}

// -32768 / 32767 is just over 1 in magnitude, so its square exceeds 1, although the buffer stores
// it as -32767.
TEST_F(SinkFixture, TheMostNegativeSignedSampleCountsUnclampedInTheMeter)
{
    sink.window = 100;
    on_input_i16(sink, bytes_of(std::vector<std::int16_t> { -32768 }));
    auto meter = sink.meter->lock();
    float const x = -32768.0f / 32767.0f;
    EXPECT_EQ(meter->sum_squares, static_cast<double>(x * x));
    EXPECT_GT(meter->sum_squares, 1.0);
}

// A NaN sum caps the level at 1. A sum of 4 over 4 samples is an RMS of 1, capped. 0.01 over 4 is
// an RMS of 0.05, giving 0.3.
TEST(LevelOf, NaNAndLargeValuesAreCapped)
{
    EXPECT_EQ(level_of(LevelMeter { 1, std::numeric_limits<double>::quiet_NaN() }), 1.0f);
    EXPECT_EQ(level_of(LevelMeter { 4, 4.0 }), 1.0f);
    EXPECT_EQ(level_of(LevelMeter { 100, 0.0 }), 0.0f);
    EXPECT_FLOAT_EQ(level_of(LevelMeter { 4, 4 * 0.0025 }), 0.3f);
}

// ---- the recorder thread ---------------------------------------------------

struct RecorderFixture : ::testing::Test, testing::AppWithFakes<> {
    std::shared_ptr<SampleBuffer> samples = std::make_shared<SampleBuffer>();
    // The rate starts at 16000 so each test can tell whether the recorder stored a device rate.
    std::shared_ptr<std::atomic<std::uint32_t>> rate = std::make_shared<std::atomic<std::uint32_t>>(16000);
    std::shared_ptr<StopChannel> stop_tx;
    std::optional<std::thread> thread;

    // Dropping the stop sender closes the channel, which ends recording like a stop, so the join
    // does not block.
    ~RecorderFixture() override
    {
        stop_tx.reset();
        if (thread && thread->joinable())
            thread->join();
    }

    // Starts a recorder thread and returns its one report (none: closed unsent).
    std::optional<RecorderReady> start()
    {
        // wait gives no value when the channel closes without a report, which error_of_start turns
        // into "<closed>".
        auto [ready_tx, ready_rx] = ReadyChannel::make();
        auto [sender, receiver] = make_stop_channel();
        stop_tx = std::move(sender);
        thread.emplace(run_recorder, RecorderArgs { std::move(ready_tx), &app, std::move(receiver), samples, rate });
        return ready_rx.wait();
    }
    std::string error_of_start()
    {
        auto ready = start();
        if (!ready)
            return "<closed>";
        if (*ready)
            return "<success>";
        return ready->error().message;
    }
    void join()
    {
        // Clearing the thread keeps the destructor from joining it a second time.
        thread->join();
        thread.reset();
    }
};

TEST_F(RecorderFixture, NoDeviceIsReported)
{
    // Without a device, only the device lookup is made.
    audio.has_device = false;
    EXPECT_EQ(error_of_start(), "Aucun micro trouvé.");
    join();
    EXPECT_EQ(audio.calls(), (std::vector<std::string> { "device" }));
}

TEST_F(RecorderFixture, NoAudioLayerCountsAsNoDevice)
{
    app.platform.audio = nullptr;
    EXPECT_EQ(error_of_start(), "Aucun micro trouvé.");
    join();
}

TEST_F(RecorderFixture, AnUnreadableConfigurationIsReportedWithTheLayersText)
{
    // A configuration error stops the start before any rate is stored, so the initial 16000 stays.
    audio.config = std::unexpected(Error(std::string(platform::audio_errors::device_gone)));
    EXPECT_EQ(error_of_start(),
        "Micro indisponible : The requested device is no longer available. For example, it has been unplugged.");
    join();
    EXPECT_EQ(rate->load(), 16000u);
}

TEST_F(RecorderFixture, UnhandledFormatsAreRefusedBeforeAnyStreamIsBuilt)
{
    SampleFormat const refused[] = { SampleFormat::I8, SampleFormat::I24, SampleFormat::I32, SampleFormat::I64,
        SampleFormat::U8, SampleFormat::U32, SampleFormat::U64, SampleFormat::F64 };
    // Each format gets a fresh fake so its call log starts empty. The device and its configuration
    // are read, and no stream is built.
    for (SampleFormat format : refused) {
        fakes::FakeAudioInput fresh;
        app.platform.audio = &fresh;
        fresh.config = platform::StreamConfig { 44100, 1, format };
        EXPECT_EQ(error_of_start(), "Format de micro non géré : " + std::string(platform::sample_format_name(format)));
        join();
        EXPECT_EQ(fresh.calls(), (std::vector<std::string> { "device", "config" }));
        // The failing device's rate stays behind.
        EXPECT_EQ(rate->load(), 44100u);
    }
}

TEST_F(RecorderFixture, AStreamThatCannotBeBuiltIsReported)
{
    // The device's 48000 rate is already stored when building the stream fails.
    audio.build_error = std::string(platform::audio_errors::invalid_argument);
    EXPECT_EQ(error_of_start(),
        "Micro refusé : The requested device does not support this capability (invalid "
        "argument). Autorise Oryn dans Réglages système > Confidentialité > Micro.");
    join();
    EXPECT_EQ(rate->load(), 48000u);
}

TEST_F(RecorderFixture, AStreamThatCannotStartIsReportedAndReleased)
{
    // A stream that was built but would not play is still released.
    audio.play_error = std::string(platform::audio_errors::device_gone_while_playing);
    EXPECT_EQ(error_of_start(), "Micro : the device associated with the stream is no longer available");
    join();
    EXPECT_EQ(audio.calls(), (std::vector<std::string> { "device", "config", "build", "play", "release" }));
}

TEST_F(RecorderFixture, AFailingLayerClosesTheReadyChannelUnsent)
{
    // A throwing layer ends the thread without a report, so the ready channel closes unsent.
    audio.throw_on_device = true;
    EXPECT_EQ(error_of_start(), "<closed>");
    join();
}

TEST_F(RecorderFixture, TheStreamIsBuiltWithTheDevicesConfiguration)
{
    audio.config = platform::StreamConfig { 44100, 1, SampleFormat::F32 };
    ASSERT_EQ(error_of_start(), "<success>");
    EXPECT_EQ(audio.built_config(), (platform::StreamConfig { 44100, 1, SampleFormat::F32 }));
    EXPECT_EQ(rate->load(), 44100u);
    // The F32 handler is the one installed.
    EXPECT_TRUE(audio.deliver_samples(std::vector<float> { 0.5f }, SampleFormat::F32));
    EXPECT_EQ(samples->copy(), (std::vector<std::int16_t> { 16383 }));
}

TEST_F(RecorderFixture, TheUnsignedHandlerIsChosenForUnsignedDevices)
{
    audio.config = platform::StreamConfig { 16000, 2, SampleFormat::U16 };
    ASSERT_EQ(error_of_start(), "<success>");
    // Stereo frames keep only their first samples, 0 and 65535; the 9s on the second channel are
    // dropped.
    EXPECT_TRUE(audio.deliver_samples(std::vector<std::uint16_t> { 0, 9, 65535, 9 }, SampleFormat::U16));
    EXPECT_EQ(samples->copy(), (std::vector<std::int16_t> { -32767, 32766 }));
}

TEST_F(RecorderFixture, CapturesUntilStoppedThenReleasesTheStream)
{
    ASSERT_EQ(error_of_start(), "<success>");
    // Samples are delivered only once the stream plays, so they reach the installed handler.
    ASSERT_TRUE(audio.wait_until_playing());
    EXPECT_TRUE(audio.deliver_samples(std::vector<std::int16_t> { 100, 1, 200, 2 }, SampleFormat::I16));
    EXPECT_FALSE(audio.released());

    stop_tx->send();
    join();
    EXPECT_TRUE(audio.released());
    // After release the fake refuses delivery, and the buffer holds just the first channel of the
    // earlier frames.
    EXPECT_FALSE(audio.deliver_samples(std::vector<std::int16_t> { 300, 3 }, SampleFormat::I16));
    EXPECT_EQ(samples->copy(), (std::vector<std::int16_t> { 100, 200 }));
    EXPECT_EQ(audio.calls(), (std::vector<std::string> { "device", "config", "build", "play", "release" }));
}

TEST_F(RecorderFixture, AClosedStopChannelEndsTheRecordingLikeAStop)
{
    ASSERT_EQ(error_of_start(), "<success>");
    stop_tx.reset();
    join();
    EXPECT_TRUE(audio.released());
}

TEST_F(RecorderFixture, ItWaitsForTheStopAndNothingElse)
{
    // Seen by the thread that releases the stream, whenever that comes.
    std::optional<bool> stopped_at_release;
    // Runs on the thread that releases the stream and records whether the stop had been signalled
    // at that moment.
    audio.on_release = [&] { stopped_at_release = stop_tx->stopped(); };
    ASSERT_EQ(error_of_start(), "<success>");
    // Samples and a stream error come and go; neither ends the recording.
    EXPECT_TRUE(audio.deliver_samples(std::vector<std::int16_t>(4800, 100), SampleFormat::I16));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(audio.fail_stream(std::string(platform::audio_errors::device_gone)));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(audio.deliver_samples(std::vector<std::int16_t>(4800, 100), SampleFormat::I16));

    stop_tx->send();
    join();
    EXPECT_EQ(stopped_at_release, std::optional<bool>(true)) << "the stream was released before the stop";
}

TEST_F(RecorderFixture, LevelsFollowTheDevicesRate)
{
    // At 100 Hz the window is 100 / 25 = 4 samples, so 9 samples give two events and leave one
    // sample in the meter.
    audio.config = platform::StreamConfig { 100, 1, SampleFormat::I16 }; // window of 4 samples
    ASSERT_EQ(error_of_start(), "<success>");
    std::vector<std::int16_t> quiet(9, 0);
    EXPECT_TRUE(audio.deliver_samples(quiet, SampleFormat::I16));
    EXPECT_EQ(shell.events(),
        (std::vector<fakes::FakeShell::Event> { { "island", "level", "0.0" }, { "island", "level", "0.0" } }));
}

TEST_F(RecorderFixture, ARunTimeStreamErrorIsWrittenToTheErrorStream)
{
    ASSERT_EQ(error_of_start(), "<success>");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(audio.fail_stream(std::string(platform::audio_errors::device_gone)));
    std::string written = ::testing::internal::GetCapturedStderr();
    // A stream error at run time is written with the "micro : " prefix; it sends no island event
    // and leaves the stream open.
    EXPECT_EQ(written, "micro : The requested device is no longer available. For example, it has been unplugged.\n");
    // The recording goes on until it is stopped.
    EXPECT_FALSE(audio.released());
    EXPECT_TRUE(shell.events().empty());
}

// The channel closes only when every sender copy is gone, and a closed channel reads as stopped.
TEST(StopChannel, ReleasingTheLastSenderClosesIt)
{
    auto [sender, receiver] = make_stop_channel();
    auto copy = sender;
    sender.reset();
    EXPECT_FALSE(receiver->stopped());
    copy.reset();
    EXPECT_TRUE(receiver->stopped());
}

}
}
