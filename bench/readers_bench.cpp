// Cost of the strict record readers and of large service replies: the
// settings record, the history file, the dictations list, the upload answer
// with many keys (each is checked against repetition) and the merge of a long
// dictations list with the local history. Prints the processor time per record
// or per reply at growing sizes; a linear reader keeps the time per key flat.
#include "app/settings.hpp"
#include "core/json_value.hpp"
#include "service/history_query.hpp"
#include "service/history_store.hpp"
#include "service/protocol.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fmt/format.h>
#include <string>
#include <vector>

namespace {

// Processor time used by the calling thread alone, in seconds; time spent off the processor and
// other threads' work are not counted.
double thread_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Whole seconds plus nanoseconds over 1e9: tv_sec 2 with tv_nsec 500000000 gives 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The processor time of the run: on a busy machine the wall clock would count
// the time spent waiting for a processor.
template <class F> double seconds_of(F&& run)
{
    double start = thread_seconds();
    run();
    return thread_seconds() - start;
}

// The least time of a few runs: the other runs lost time to the machine.
template <class F> double least_seconds_of(F&& run)
{
    // Five runs in all, one here and four in the loop; each run repeats the same work, so the
    // smallest is the figure least disturbed by the machine.
    double least = seconds_of(run);
    for (int i = 0; i < 4; ++i)
        least = std::min(least, seconds_of(run));
    return least;
}

// A history file of `entries` entries as a JSON array, each either positional or an object with
// named keys; ids count from 0 and timestamps from 1'700'000'000'000, so entry 2 carries
// 1'700'000'000'002.
std::string history_file(std::size_t entries, bool positional)
{
    std::string text = "[";
    for (std::size_t i = 0; i < entries; ++i) {
        // A comma before every entry but the first; zero entries give "[]".
        if (i)
            text += ",";
        text += positional
            ? fmt::format(R"([{},"entry {}","Titre","dictation","Firefox",{}])", i, i, 1'700'000'000'000 + i)
            : fmt::format(R"({{"id":{},"text":"entry {}","title":"Titre","mode":"dictation","app":null,"at":{}}})", i,
                i, 1'700'000'000'000 + i);
    }
    return text + "]";
}

// A dictations reply holding `entries` objects under one "dictations" key, ids from 0 and a null
// title in each.
std::string dictations_list(std::size_t entries)
{
    std::string text = R"({"dictations":[)";
    for (std::size_t i = 0; i < entries; ++i) {
        if (i)
            text += ",";
        text += fmt::format(
            R"({{"id":{},"mode":"dictation","output":"texte {}","title":null,"app":"Firefox","createdAt":"2026-01-01"}})",
            i, i);
    }
    return text + "]}";
}

// An upload reply with five fixed keys, then `keys` distinct extra keys k0, k1, ... set to 0, so
// the repeated-key check sees every key and finds no repeat; 2 keys end with ,"k0":0,"k1":0}.
std::string dictation_with_keys(std::size_t keys)
{
    std::string body = R"({"id":5,"transcript":"t","mode":"m","title":"T","output":"O")";
    for (std::size_t i = 0; i < keys; ++i)
        body += fmt::format(R"(,"k{}":0)", i);
    return body + "}";
}

void bench_settings()
{
    std::puts("settings record read from a parsed value (no parsing counted):");
    // The same settings twice: an object with an extra "legacy" key, and a positional array of
    // seven values.
    char const* forms[][2] = {
        { "object",
            R"({"shortcut":"Ctrl+Alt+D","mode":"toggle","useSelection":true,"sounds":false,)"
            R"("autostart":true,"email":"e@x.fr","name":"Camille","legacy":[1,2,3]})" },
        { "array", R"(["Ctrl+Alt+D","toggle",true,false,true,"e@x.fr","Camille"])" },
    };
    constexpr int reads = 200'000;
    for (auto const& [form, text] : forms) {
        // Parsed once, outside the timing, so only read_settings is measured; a parse failure ends
        // the whole settings bench.
        auto value = oryn::json::parse(text);
        if (!value)
            return;
        int ok = 0;
        double took = least_seconds_of([&] {
            // Reset inside the lambda because it runs five times; ok counts the reads that gave a
            // value and should end equal to reads.
            ok = 0;
            for (int i = 0; i < reads; ++i)
                ok += oryn::read_settings(*value).has_value();
        });
        // Nanoseconds per record: 0.02 s over 200'000 reads gives 100 ns; any refused read marks
        // the line.
        std::printf("  %-6s form: %6.1f ns per record%s\n", form, took * 1e9 / reads, ok == reads ? "" : " (refused)");
    }
}

void bench_history()
{
    std::puts("history file of 500 entries, parsed and read:");
    for (bool positional : { false, true }) {
        std::string text = history_file(oryn::max_history_items, positional);
        bool ok = false;
        // The raw text is parsed and read in every run; ok keeps the last run's outcome.
        double took = least_seconds_of([&] { ok = oryn::parse_history(text).has_value(); });
        std::printf("  %-10s form: %8.1f us per file, %6.1f ns per entry%s\n", positional ? "positional" : "object",
            took * 1e6, took * 1e9 / oryn::max_history_items, ok ? "" : " (refused)");
    }
}

void bench_dictations_list()
{
    std::puts("dictations list of N entries, parsed and read:");
    for (std::size_t count : { 1'000u, 10'000u, 100'000u }) {
        std::string body = dictations_list(count);
        bool ok = false;
        // read_dictations_reply takes the raw body, so parsing is part of the time here, unlike
        // the settings bench.
        double took = least_seconds_of([&] { ok = oryn::read_dictations_reply(body).has_value(); });
        std::printf("  %7zu entries: %9.2f ms, %6.1f ns per entry%s\n", count, took * 1e3,
            took * 1e9 / static_cast<double>(count), ok ? "" : " (refused)");
    }
}

}

int main()
{
    bench_settings();
    bench_history();
    bench_dictations_list();

    std::puts("upload reply with N extra keys (repeated-key check):");
    for (std::size_t keys : { 1'000u, 10'000u, 100'000u, 400'000u }) {
        std::string body = dictation_with_keys(keys);
        bool ok = false;
        // Timed once per size rather than the least of five, so these lines are more open to noise
        // from the machine.
        double took = seconds_of([&] { ok = oryn::read_dictation_reply(body).has_value(); });
        // body.size() / 1e6 gives megabytes; the time per key divides by the extra keys alone,
        // leaving out the five fixed ones.
        std::printf("  %7zu keys, %8.2f MB: %9.2f ms, %6.1f ns per key%s\n", keys, body.size() / 1e6, took * 1e3,
            took * 1e9 / static_cast<double>(keys), ok ? "" : " (refused)");
    }

    std::puts("merge of N remote dictations with 500 local entries:");
    // Local ids run 0, 1, 2, ... up to max_history_items, each with text "t" and at 0.
    std::vector<oryn::Item> local(oryn::max_history_items);
    for (std::size_t i = 0; i < local.size(); ++i)
        local[i] = oryn::Item { static_cast<std::int64_t>(i), "t", "", "m", std::nullopt, 0 };
    for (std::size_t count : { 1'000u, 10'000u, 100'000u, 400'000u }) {
        std::vector<oryn::RemoteDictation> remote(count);
        // Remote ids are the even numbers 0, 2, 4, ..., so even local ids also appear remotely
        // once the list reaches them and odd ones never do; kept shows how many entries merge
        // returns.
        for (std::size_t i = 0; i < count; ++i)
            remote[i] = oryn::RemoteDictation { static_cast<std::int64_t>(i * 2), "m", "o", std::nullopt, std::nullopt,
                "2026-01-01T00:00:00Z" };
        std::size_t kept = 0;
        // Only merge is timed; both lists are built before the clock starts.
        double took = seconds_of([&] { kept = oryn::merge(local, remote).size(); });
        std::printf("  %7zu remote: %9.2f ms, %6.1f ns per entry (%zu kept)\n", count, took * 1e3,
            took * 1e9 / static_cast<double>(count), kept);
    }
    return 0;
}
