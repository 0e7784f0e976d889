#include "app/app.hpp"
#include "dictation/recorder.hpp"
#include "dictation/recording.hpp"
#include "fakes/fake_shell.hpp"
#include "platform/linux/pulse_audio_input.hpp"
#include "support/scoped_env.hpp"
#include "support/eventually.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace oryn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using oryn::testing::eventually;

std::string run(std::string const& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return output;
}

std::uint32_t u32_at(std::string const& wav, std::size_t offset)
{
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(wav[offset + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// The mono 16-bit samples of a WAV file and their rate (the first channel
// when there are more).
struct Sound {
    std::uint32_t rate = 0;
    std::vector<std::int16_t> samples;
};

Sound sound_of(std::string const& wav)
{
    Sound sound;
    std::uint16_t channels = 1;
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        std::string const tag = wav.substr(at, 4);
        std::size_t const size = u32_at(wav, at + 4);
        std::size_t const body = at + 8;
        if (tag == "fmt " && body + 16 <= wav.size()) {
            channels = static_cast<std::uint16_t>(u32_at(wav, body) >> 16);
            sound.rate = u32_at(wav, body + 4);
        } else if (tag == "data") {
            std::size_t const end = std::min(wav.size(), body + size);
            for (std::size_t i = body; i + 1 < end; i += 2u * std::max<std::uint16_t>(channels, 1)) {
                sound.samples.push_back(static_cast<std::int16_t>(
                    static_cast<std::uint8_t>(wav[i]) | static_cast<std::uint8_t>(wav[i + 1]) << 8));
            }
            break;
        }
        at = body + size + size % 2;
    }
    return sound;
}

// Where speech is heard in a run of samples: from the first sample louder
// than a whisper to the last one, as indices; none in silence.
struct Heard {
    std::size_t first = 0;
    std::size_t last = 0;
};

constexpr int whisper = 500;

std::optional<Heard> heard(std::span<std::int16_t const> samples)
{
    auto loud = [](std::int16_t x) { return std::abs(static_cast<int>(x)) > whisper; };
    auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end())
        return std::nullopt;
    auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
    return Heard { static_cast<std::size_t>(first - samples.begin()),
        static_cast<std::size_t>(samples.rend() - last - 1) };
}

// How many samples the speech in them spans.
std::size_t speech_length(std::span<std::int16_t const> samples)
{
    auto found = heard(samples);
    return found ? found->last - found->first : 0;
}

// The audio layer under test, with a count of the frames its streams handed
// to their data handlers: the number the recording must account for.
class CountingAudioInput final : public platform::AudioInput {
public:
    explicit CountingAudioInput(platform::AudioInput& inner)
        : m_inner(inner)
    {
    }
    std::unique_ptr<platform::InputDevice> default_input_device() override
    {
        auto device = m_inner.default_input_device();
        if (!device)
            return nullptr;
        return std::make_unique<Device>(std::move(device), *this);
    }
    std::uint64_t frames() const { return m_frames.load(); }
    // A chunk that did not hold whole frames.
    bool torn() const { return m_torn.load(); }

private:
    class Device final : public platform::InputDevice {
    public:
        Device(std::unique_ptr<platform::InputDevice> inner, CountingAudioInput& owner)
            : m_inner(std::move(inner))
            , m_owner(owner)
        {
        }
        Result<platform::StreamConfig> default_input_config() override { return m_inner->default_input_config(); }
        Result<std::unique_ptr<platform::InputStream>> build_input_stream(platform::StreamConfig const& config,
            platform::AudioDataHandler on_data, platform::AudioErrorHandler on_error) override
        {
            std::size_t const frame
                = platform::sample_size(config.format) * std::max<std::uint16_t>(config.channels, 1);
            auto counted = [&owner = m_owner, frame, on_data = std::move(on_data)](
                               std::span<std::byte const> data, platform::SampleFormat format) {
                owner.m_frames += data.size() / frame;
                if (data.size() % frame != 0)
                    owner.m_torn = true;
                on_data(data, format);
            };
            return m_inner->build_input_stream(config, std::move(counted), std::move(on_error));
        }

    private:
        std::unique_ptr<platform::InputDevice> m_inner;
        CountingAudioInput& m_owner;
    };

    platform::AudioInput& m_inner;
    std::atomic<std::uint64_t> m_frames = 0;
    std::atomic<bool> m_torn = false;
};

// Sends what this process writes to its error stream to a file, which the
// test reads while the writing goes on.
class ErrorStreamFile {
public:
    ErrorStreamFile()
        : m_path(fs::temp_directory_path() / ("oryn-audio-stderr-" + std::to_string(::getpid())))
    {
        std::fflush(stderr);
        int const file = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file < 0)
            return;
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~ErrorStreamFile()
    {
        restore();
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }
    bool capturing() const { return m_saved >= 0; }
    std::string text() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

private:
    fs::path m_path;
    int m_saved = -1;
};

// A null sink renders in blocks of two seconds while nobody asks it for less,
// and only adopts a new reader's latency at the end of the block under way; a
// microphone delivers in real time. Keeping one low-latency reader open on the
// default source, and waiting for its first chunk, makes the virtual
// microphone behave like a real one for the recordings that follow.
class RealTimeKeeper {
public:
    explicit RealTimeKeeper(platform::AudioInput& audio)
    {
        m_device = audio.default_input_device();
        if (!m_device)
            return;
        auto config = m_device->default_input_config();
        if (!config)
            return;
        auto stream = m_device->build_input_stream(
            *config,
            [this](std::span<std::byte const>, platform::SampleFormat) {
                std::lock_guard guard(m_mutex);
                m_flowing = true;
                m_changed.notify_all();
            },
            [](std::string const&) {});
        if (!stream || !(*stream)->play())
            return;
        m_stream = std::move(*stream);
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 30s, [&] { return m_flowing; });
    }
    bool flowing()
    {
        std::lock_guard guard(m_mutex);
        return m_flowing;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_flowing = false;
    std::unique_ptr<platform::InputDevice> m_device;
    std::unique_ptr<platform::InputStream> m_stream;
};

// A microphone of its own for one test: a null sink, and over its monitor a
// source with the given spec, which becomes the default source while it exists.
class ExtraSource {
public:
    ExtraSource(std::string name, std::string source_options)
        : m_name(std::move(name))
    {
        m_previous = run("pactl get-default-source");
        m_sink_module = run("pactl load-module module-null-sink sink_name=" + m_name);
        m_source_module = run("pactl load-module module-remap-source master=" + m_name
            + ".monitor source_name=" + m_name + "_in " + source_options);
        run("pactl set-default-source " + m_name + "_in");
    }
    ~ExtraSource()
    {
        unload();
        if (!m_sink_module.empty())
            run("pactl unload-module " + m_sink_module);
        run("pactl set-default-source " + m_previous);
    }
    // The source goes away, as an unplugged microphone does.
    void unload()
    {
        if (!m_source_module.empty())
            run("pactl unload-module " + m_source_module);
        m_source_module.clear();
    }
    bool loaded() const { return !m_sink_module.empty() && !m_source_module.empty(); }
    std::string const& sink() const { return m_name; }

private:
    std::string m_name;
    std::string m_previous;
    std::string m_sink_module;
    std::string m_source_module;
};

// The monitor of the test desktop's output as the default source, as the
// server reports it when no input device exists.
class MonitorAsDefault {
public:
    MonitorAsDefault()
    {
        m_previous = run("pactl get-default-source");
        run("pactl set-default-source mic.monitor");
    }
    ~MonitorAsDefault() { run("pactl set-default-source " + m_previous); }
    bool active() const { return run("pactl get-default-source") == "mic.monitor"; }

private:
    std::string m_previous;
};

struct AudioFixture : ::testing::Test {
    fakes::FakeShell shell;
    std::unique_ptr<platform::AudioInput> audio = platform::make_pulse_audio_input();
    App app;
    RecorderSlot slot;

    AudioFixture()
    {
        app.platform.shell = &shell;
        app.platform.audio = audio.get();
    }
    void keep_real_time()
    {
        keeper = std::make_unique<RealTimeKeeper>(*audio);
        ASSERT_TRUE(keeper->flowing());
    }
    std::unique_ptr<RealTimeKeeper> keeper;
    ~AudioFixture() override
    {
        slot.stop_tx.reset();
        if (slot.thread && slot.thread->joinable())
            slot.thread->join();
    }

    // As the recording state machine starts one: the text of a failure, or
    // empty once the recording runs.
    std::string start()
    {
        slot.samples->take();
        auto [ready_tx, ready_rx] = ReadyChannel::make();
        auto [stop_tx, stop_rx] = make_stop_channel();
        std::thread thread(run_recorder,
            RecorderArgs { std::move(ready_tx), &app, std::move(stop_rx), slot.samples, slot.sample_rate });
        auto ready = ready_rx.wait();
        if (!ready) {
            thread.join();
            return "<closed>";
        }
        if (!*ready) {
            thread.join();
            return ready->error().message;
        }
        slot.stop_tx = std::move(stop_tx);
        slot.thread = std::move(thread);
        return {};
    }

    static fs::path speech_file()
    {
        fs::path dir = fs::temp_directory_path() / "oryn-audio-test";
        fs::create_directories(dir);
        fs::path file = dir / "s.wav";
        if (!fs::exists(file))
            run("espeak-ng -v fr -w " + file.string() + " \"Bonjour, ceci est un essai de dictée à voix haute.\"");
        return file;
    }
};

TEST_F(AudioFixture, TheDefaultSourcesOwnSpecIsTheConfiguration)
{
    auto device = audio->default_input_device();
    ASSERT_TRUE(device);
    auto config = device->default_input_config();
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(*config, (platform::StreamConfig { 48000, 2, platform::SampleFormat::I16 }));
}

TEST_F(AudioFixture, SpeechIsRecordedAndReducedTo16kHz)
{
    fs::path speech = speech_file();
    ASSERT_TRUE(fs::exists(speech));
    std::ifstream speech_in(speech, std::ios::binary);
    Sound const spoken = sound_of(std::string(std::istreambuf_iterator<char>(speech_in), {}));
    ASSERT_GT(spoken.rate, 0u);
    // The speech's length at a given rate, in samples.
    auto spoken_at = [&](std::uint32_t rate) { return speech_length(spoken.samples) * rate / spoken.rate; };
    ASSERT_GT(spoken_at(16000), 16000u) << "the speech file holds speech";
    CountingAudioInput counting(*audio);
    app.platform.audio = &counting;
    keep_real_time();

    ASSERT_EQ(start(), "");
    ASSERT_EQ(std::system(("paplay -d mic " + speech.string()).c_str()), 0);
    // The speech has been played; the recording has it all once as much of
    // it is heard as the file holds, followed by a little silence.
    auto whole_speech = [&] {
        auto samples = slot.samples->copy();
        auto found = heard(samples);
        return found && found->last - found->first + 48000 / 20 >= spoken_at(48000)
            && samples.size() >= found->last + 48000 / 10;
    };
    EXPECT_TRUE(eventually(whole_speech)) << "the recording gets the whole speech";
    // Levels are sent while the recording runs: one for each full window of
    // 1920 frames of the buffer, 25 for a second of audio.
    {
        auto samples = slot.samples->lock();
        EXPECT_EQ(shell.payloads("level").size(), samples->size() / 1920);
    }

    std::optional<Recording> recording = finish_recording(slot);
    ASSERT_TRUE(recording);
    EXPECT_EQ(slot.sample_rate->load(), 48000u);

    std::string const& wav = recording->wav;
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(wav, 24), 16000u);
    std::size_t const samples = (wav.size() - 44) / 2;
    EXPECT_EQ(u32_at(wav, 40), 2 * samples);
    // The file holds every frame the audio layer delivered, three to a
    // sample, and the speech in it spans as many samples at 16 kHz as in the
    // file played: none of it was lost or repeated on the way.
    std::uint64_t const frames = counting.frames();
    EXPECT_FALSE(counting.torn());
    EXPECT_EQ(samples, (frames + 2) / 3);
    EXPECT_EQ(recording->seconds, static_cast<float>(samples) / 16000.0f);
    // (A twentieth of a second's worth of samples less, or a quarter more,
    // is as far as the resampling on the way moves the edges of the speech,
    // or an instant the player fell behind puts silence into it.)
    std::size_t const recorded = speech_length(sound_of(wav).samples);
    EXPECT_GE(recorded + 16000 / 20, spoken_at(16000));
    EXPECT_LE(recorded, spoken_at(16000) + 16000 / 4);

    int peak = 0;
    for (std::size_t i = 44; i + 1 < wav.size(); i += 2) {
        auto value
            = static_cast<std::int16_t>(static_cast<std::uint8_t>(wav[i]) | static_cast<std::uint8_t>(wav[i + 1]) << 8);
        peak = std::max(peak, std::abs(static_cast<int>(value)));
    }
    EXPECT_GT(peak, 1000) << "the speech should be audible";

    // One level per 1920 device frames of the whole recording.
    auto levels = shell.payloads("level");
    EXPECT_EQ(levels.size(), frames / 1920);
    double loudest = 0.0;
    for (auto const& level : levels) {
        double value = std::stod(level);
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 1.0);
        loudest = std::max(loudest, value);
    }
    EXPECT_GT(loudest, 0.1);
    for (auto const& event : shell.events())
        EXPECT_EQ(event.window, "island");
}

struct SourceCase {
    char const* name;
    char const* options; // the source's own spec
    platform::StreamConfig config; // what the recorder is handed
    std::uint32_t wav_rate; // 16000 from a multiple of it, else the device's
};

void PrintTo(SourceCase const& source, std::ostream* out) { *out << source.name; }

struct SourceFormatTest : AudioFixture, ::testing::WithParamInterface<SourceCase> { };

// Whatever the source's own sample format, the server hands over 16-bit
// samples or floats; the rate and channels stay the source's.
TEST_P(SourceFormatTest, IsRecorded)
{
    SourceCase const& source = GetParam();
    ExtraSource extra(std::string("oryn_") + source.name, source.options);
    ASSERT_TRUE(extra.loaded());
    keep_real_time();
    auto device = audio->default_input_device();
    ASSERT_TRUE(device);
    auto config = device->default_input_config();
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(*config, source.config);

    ASSERT_EQ(start(), "");
    ASSERT_EQ(std::system(("paplay -d " + extra.sink() + " " + speech_file().string()).c_str()), 0);
    std::optional<Recording> recording = finish_recording(slot);
    keeper.reset();
    ASSERT_TRUE(recording);
    EXPECT_EQ(u32_at(recording->wav, 24), source.wav_rate);
    EXPECT_EQ(slot.sample_rate->load(), source.config.sample_rate);
    EXPECT_GT(recording->seconds, 2.5f);
    EXPECT_GT(shell.payloads("level").size(), 60u);

    int peak = 0;
    for (std::size_t i = 44; i + 1 < recording->wav.size(); i += 2) {
        auto value = static_cast<std::int16_t>(
            static_cast<std::uint8_t>(recording->wav[i]) | static_cast<std::uint8_t>(recording->wav[i + 1]) << 8);
        peak = std::max(peak, std::abs(static_cast<int>(value)));
    }
    EXPECT_GT(peak, 1000) << "the speech should be audible";
}

INSTANTIATE_TEST_SUITE_P(Formats, SourceFormatTest,
    ::testing::Values(SourceCase { "f32", "format=float32le rate=32000 channels=1",
                          { 32000, 1, platform::SampleFormat::F32 }, 16000 },
        SourceCase { "s24", "format=s24le rate=44100 channels=2", { 44100, 2, platform::SampleFormat::F32 }, 44100 },
        SourceCase {
            "s24_32", "format=s24-32le rate=48000 channels=2", { 48000, 2, platform::SampleFormat::F32 }, 16000 },
        SourceCase { "s32", "format=s32le rate=48000 channels=1", { 48000, 1, platform::SampleFormat::F32 }, 16000 },
        SourceCase { "u8", "format=u8 rate=16000 channels=1", { 16000, 1, platform::SampleFormat::F32 }, 16000 },
        SourceCase { "s16be", "format=s16be rate=22050 channels=2", { 22050, 2, platform::SampleFormat::I16 }, 22050 }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(AudioFixture, TheMonitorOfAnOutputIsNoMicrophone)
{
    MonitorAsDefault monitor;
    ASSERT_TRUE(monitor.active());
    EXPECT_FALSE(audio->default_input_device());
    EXPECT_EQ(start(), "Aucun micro trouvé.");
    EXPECT_FALSE(slot.stop_tx);
}

TEST_F(AudioFixture, ASourceThatDisappearsIsReportedOnTheErrorStream)
{
    ExtraSource source("oryn_gone", "rate=48000 channels=1 format=s16le");
    ASSERT_TRUE(source.loaded());
    ASSERT_EQ(start(), "");
    ErrorStreamFile errors;
    ASSERT_TRUE(errors.capturing());
    source.unload();
    // The audio layer's thread writes the line whenever it learns of the loss.
    bool const reported = eventually([&] { return errors.text().find('\n') != std::string::npos; });
    // The recording is still finished from what came before. Its stream is
    // released with it, so nothing can be written after this.
    EXPECT_TRUE(finish_recording(slot).has_value());
    std::string const written = errors.text();
    errors.restore();
    EXPECT_TRUE(reported);
    EXPECT_EQ(written, "micro : The requested device is no longer available. For example, it has been unplugged.\n");
}

TEST_F(AudioFixture, NoServerMeansNoMicrophone)
{
    testing::ScopedEnv no_server("PULSE_SERVER", "unix:/nonexistent/oryn-no-server");
    EXPECT_EQ(start(), "Aucun micro trouvé.");
}

}
}
