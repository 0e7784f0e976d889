// Cost of a long recording: the capture path (data handler, push_samples and
// the level meter) and finish_recording on ten minutes of 48 kHz stereo, fed
// in 10 ms chunks as the audio layer delivers them. Prints the time per input
// frame, as wall time and as the thread's own processor time (which a busy
// machine disturbs less), and the peak resident memory.
#include "app/app.hpp"
#include "dictation/recorder.hpp"
#include "dictation/recording.hpp"
#include "platform/shell.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <thread>

namespace {

// Counts the level events and drops everything else.
class CountingShell final : public oryn::platform::Shell {
public:
    // Number of "level" events emitted; main expects 25 for each second of audio.
    std::size_t levels = 0;
    // Tasks are dropped without running, yet reported as posted.
    bool post(std::function<void()>) override { return true; }
    bool is_main_thread() const override { return true; }
    // Adds 1 for each event named "level", whatever the window or payload.
    void emit(std::string_view, std::string_view event, std::string) override { levels += event == "level"; }
    bool window_exists(std::string_view) override { return true; }
    oryn::Result<void> show_window(std::string_view) override { return {}; }
    oryn::Result<void> unminimize_window(std::string_view) override { return {}; }
    oryn::Result<void> focus_window(std::string_view) override { return {}; }
    oryn::Result<void> hide_window(std::string_view) override { return {}; }
    oryn::Result<void> move_window(std::string_view, double, double) override { return {}; }
    oryn::Result<void> set_ignore_mouse(std::string_view) override { return {}; }
    std::optional<oryn::platform::MonitorGeometry> primary_monitor() override { return std::nullopt; }
    oryn::Result<void> create_web_window(oryn::platform::WebWindowOptions const&) override { return {}; }
    void exit(int) override { }
};

// Processor time of the calling thread.
std::chrono::nanoseconds thread_cpu_now()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// ru_maxrss for the whole process, which Linux reports in kibibytes; it never falls, so it is a
// high-water mark.
long peak_rss_kib()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}

int main()
{
    constexpr std::uint32_t rate = 48000;
    constexpr std::uint16_t channels = 2;
    constexpr std::size_t seconds = 600;
    // 10 ms of audio: 48000 / 100 = 480 frames per chunk.
    constexpr std::size_t chunk_frames = rate / 100;
    // 600 s at 48000 Hz = 28'800'000 frames, the divisor of every per-frame figure.
    constexpr std::size_t frames = rate * seconds;
    constexpr int rounds = 5;
    // Converts any chrono duration to a count of nanoseconds as a double.
    auto ns
        = [](auto d) { return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()); };

    // One second of a tone with some variation, reused for every second.
    std::vector<std::int16_t> pattern(rate * channels);
    // Interleaved stereo: frame i puts its left sample at 2i and its right at 2i+1, the right
    // being the left negated.
    for (std::size_t i = 0; i < rate; ++i) {
        double t = static_cast<double>(i) / rate;
        auto value
            = static_cast<std::int16_t>(12000.0 * std::sin(2 * M_PI * 220.0 * t) * (0.5 + 0.5 * std::sin(t * 7)));
        pattern[2 * i] = value;
        pattern[2 * i + 1] = static_cast<std::int16_t>(-value);
    }
    // The pattern as raw bytes, the form on_input_i16 takes: 48000 frames x 2 channels x 2 bytes =
    // 192'000 bytes.
    std::vector<std::byte> second(pattern.size() * sizeof(std::int16_t));
    std::memcpy(second.data(), pattern.data(), second.size());

    std::printf("input: %zu s of %u Hz, %u channels (%zu frames, chunks of %zu frames), %d rounds\n", seconds, rate,
        channels, frames, chunk_frames, rounds);
    // Read before any round, so the last line can show how far recording raised the peak.
    long const rss_before = peak_rss_kib();
    std::vector<double> capture_ns;
    std::vector<double> finish_ns;
    std::vector<double> capture_cpu_ns;
    std::vector<double> finish_cpu_ns;
    bool ok = true;
    std::size_t wav_bytes = 0;
    float wav_seconds = 0.0f;
    for (int round = 0; round < rounds; ++round) {
        // A fresh shell, app and slot each round, so no samples or level counts carry over between
        // rounds.
        CountingShell shell;
        oryn::App app;
        app.platform.shell = &shell;
        oryn::RecorderSlot slot;
        slot.sample_rate->store(rate);

        // What the recorder thread sets up before its stream starts.
        oryn::SampleSink sink;
        sink.app = &app;
        sink.samples = slot.samples;
        sink.meter = std::make_shared<oryn::Guarded<oryn::LevelMeter>>();
        // rate / 25 = 1920, matching the 25 level events per second that the check after the round
        // expects.
        sink.window = rate / 25;
        sink.channels = channels;
        {
            auto samples = slot.samples->lock();
            // Done under the samples lock and before the clock starts, so the reservation is not
            // part of the capture time.
            oryn::reserve_recording_buffer(*samples, rate);
        }

        // 480 frames x 2 channels x 2 bytes = 1920 bytes; the 192'000-byte second splits into
        // exactly 100 chunks, so no subspan runs past its end.
        std::size_t const chunk_bytes = chunk_frames * channels * sizeof(std::int16_t);
        auto start = std::chrono::steady_clock::now();
        auto start_cpu = thread_cpu_now();
        // 600 seconds, each fed as 100 chunks of the same one-second pattern.
        for (std::size_t s = 0; s < seconds; ++s) {
            for (std::size_t offset = 0; offset < second.size(); offset += chunk_bytes)
                oryn::on_input_i16(sink, std::span(second).subspan(offset, chunk_bytes));
        }
        auto captured = std::chrono::steady_clock::now();
        auto captured_cpu = thread_cpu_now();

        // A recording in progress whose recorder thread has nothing left to do.
        auto [stop_tx, stop_rx] = oryn::make_stop_channel();
        slot.stop_tx = std::move(stop_tx);
        // The thread returns only once something arrives through stop_tx, so finish_recording's
        // timing includes whatever it does with the stop and the thread.
        slot.thread.emplace([receiver = std::move(stop_rx)] { receiver->wait(); });
        auto before_finish = std::chrono::steady_clock::now();
        auto before_finish_cpu = thread_cpu_now();
        std::optional<oryn::Recording> recording = oryn::finish_recording(slot);
        auto finished = std::chrono::steady_clock::now();
        auto finished_cpu = thread_cpu_now();

        // Total nanoseconds over 28'800'000 frames: 14.4 ms of capture gives 0.5 ns/frame.
        capture_ns.push_back(ns(captured - start) / frames);
        finish_ns.push_back(ns(finished - before_finish) / frames);
        capture_cpu_ns.push_back(ns(captured_cpu - start_cpu) / frames);
        finish_cpu_ns.push_back(ns(finished_cpu - before_finish_cpu) / frames);
        // A round fails when no recording comes back or the level count is not 600 x 25 = 15'000;
        // one failed round makes the exit status 1.
        ok = ok && recording && shell.levels == seconds * 25;
        // Overwritten each round, so only the last round's WAV is reported.
        wav_bytes = recording ? recording->wav.size() : 0;
        wav_seconds = recording ? recording->seconds : 0.0f;
        std::printf(
            "round %d: capture %.2f ns/frame (%.2f processor), finish %.2f ns/frame (%.2f processor), %zu level "
            "events\n",
            round + 1, capture_ns.back(), capture_cpu_ns.back(), finish_ns.back(), finish_cpu_ns.back(), shell.levels);
    }

    // Both take their vector by value, so median's sort leaves the collected figures in round
    // order.
    auto best = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        // With five rounds this is index 2; with an even count it would take the upper of the two
        // middle values.
        return v[v.size() / 2];
    };
    double const mib = 1024.0 * 1024.0;
    // Frames times two bytes: 28'800'000 x 2 / 1'048'576 ≈ 54.9 MiB.
    double const buffer_mib = frames * sizeof(std::int16_t) / mib;
    double const wav_mib = wav_bytes / mib;
    std::printf("capture (handler + push_samples + level): best %.2f, median %.2f ns/frame\n", best(capture_ns),
        median(capture_ns));
    std::printf("finish_recording (reduce + WAV):          best %.2f, median %.2f ns/frame\n", best(finish_ns),
        median(finish_ns));
    // The sum of the two best figures, which may come from different rounds.
    std::printf("total:                                     best %.2f ns/frame (goal < 5)\n",
        best(capture_ns) + best(finish_ns));
    std::printf("processor time: capture best %.2f, median %.2f; finish best %.2f, median %.2f ns/frame\n",
        best(capture_cpu_ns), median(capture_cpu_ns), best(finish_cpu_ns), median(finish_cpu_ns));
    // Scales the best per-frame finish time to 300 s at 48000 Hz, 14'400'000 frames, in ms: 1
    // ns/frame gives 14.4 ms.
    std::printf("finish of a 5 min recording at %u Hz: %.1f ms (best processor time)\n", rate,
        best(finish_cpu_ns) * rate * 300 / 1e6);
    std::printf("WAV: %zu bytes, %.3f s\n", wav_bytes, wav_seconds);
    // Both RSS readings are in KiB and are divided by 1024 to give MiB.
    std::printf("peak RSS: %.1f MiB (%.1f MiB before recording); sample buffer %.1f MiB + WAV %.1f MiB = %.1f MiB\n",
        peak_rss_kib() / 1024.0, rss_before / 1024.0, buffer_mib, wav_mib, buffer_mib + wav_mib);
    // Nonzero when any round failed the check on the recording and the level count.
    return ok ? 0 : 1;
}
