// Cost of large service replies: the upload answer with many keys (each is
// checked against repetition) and the merge of a long dictations list with the
// local history. Prints the processor time per reply at growing sizes; a
// linear reader keeps the time per key flat.
#include "core/json_value.hpp"
#include "service/history_query.hpp"
#include "service/protocol.hpp"

#include <cstdio>
#include <ctime>
#include <fmt/format.h>
#include <string>
#include <vector>

namespace {

double thread_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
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

std::string dictation_with_keys(std::size_t keys)
{
    std::string body = R"({"id":5,"transcript":"t","mode":"m","title":"T","output":"O")";
    for (std::size_t i = 0; i < keys; ++i)
        body += fmt::format(R"(,"k{}":0)", i);
    return body + "}";
}

}

int main()
{
    std::puts("upload reply with N extra keys (repeated-key check):");
    for (std::size_t keys : { 1'000u, 10'000u, 100'000u, 400'000u }) {
        std::string body = dictation_with_keys(keys);
        bool ok = false;
        double took = seconds_of([&] { ok = oryn::read_dictation_reply(body).has_value(); });
        std::printf("  %7zu keys, %8.2f MB: %9.2f ms, %6.1f ns per key%s\n", keys, body.size() / 1e6, took * 1e3,
            took * 1e9 / static_cast<double>(keys), ok ? "" : " (refused)");
    }

    std::puts("merge of N remote dictations with 500 local entries:");
    std::vector<oryn::Item> local(oryn::max_history_items);
    for (std::size_t i = 0; i < local.size(); ++i)
        local[i] = oryn::Item { static_cast<std::int64_t>(i), "t", "", "m", std::nullopt, 0 };
    for (std::size_t count : { 1'000u, 10'000u, 100'000u, 400'000u }) {
        std::vector<oryn::RemoteDictation> remote(count);
        for (std::size_t i = 0; i < count; ++i)
            remote[i] = oryn::RemoteDictation { static_cast<std::int64_t>(i * 2), "m", "o", std::nullopt, std::nullopt,
                "2026-01-01T00:00:00Z" };
        std::size_t kept = 0;
        double took = seconds_of([&] { kept = oryn::merge(local, remote).size(); });
        std::printf("  %7zu remote: %9.2f ms, %6.1f ns per entry (%zu kept)\n", count, took * 1e3,
            took * 1e9 / static_cast<double>(count), kept);
    }
    return 0;
}
