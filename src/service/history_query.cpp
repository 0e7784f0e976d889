/*
 * Builds the history command's reply: the query is trimmed and lower-cased, the local file's
 * entries are filtered by it, and the service's list for the same text is appended without
 * repeated ids. The whole list is then sorted newest first, cut to max_history_items and
 * serialised. Remote timestamps become epoch milliseconds by reading their first six digit runs as
 * a UTC date and time. The fetch is passed in, so a failed or absent fetch leaves only the local
 * part.
 */
#include "service/history_query.hpp"

#include "core/unicode.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace oryn {

namespace {

// Year, month, day, hour, minute and second, in that order.
constexpr std::size_t max_timestamp_runs = 6;

// Two's-complement arithmetic that wraps instead of overflowing, as the
// timestamp conversion requires for nonsense dates.
std::int64_t wrap_add(std::int64_t a, std::int64_t b)
{
    // Unsigned arithmetic wraps modulo 2^64, so the sum is taken there and converted back to the
    // signed type.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t wrap_sub(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

std::int64_t wrap_mul(std::int64_t a, std::int64_t b)
{
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

}

std::string history_query_text(std::string_view q) { return unicode::to_lower(unicode::trim(q)); }

std::vector<Item> filter_local_history(std::vector<Item> items, std::string_view query)
{
    if (query.empty())
        return items;
    // Only the entry's text is lower-cased here, so the query must already be in
    // history_query_text's form to match.
    std::erase_if(
        items, [&](Item const& item) { return unicode::to_lower(item.text).find(query) == std::string::npos; });
    return items;
}

std::vector<std::int64_t> digit_runs(std::string_view text)
{
    // The largest value a run may reach and still convert to a signed 64-bit value.
    constexpr std::uint64_t limit = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> values;
    std::size_t runs = 0;
    std::size_t i = 0;
    while (i < text.size() && runs < max_timestamp_runs) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::uint64_t value = 0;
        bool fits = true;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            auto digit = static_cast<std::uint64_t>(text[i] - '0');
            // value * 10 + digit stays within limit exactly when value <= (limit - digit) / 10,
            // with floor division. Once a run overflows, its remaining digits are still consumed,
            // so it ends as one run.
            if (fits && value > (limit - digit) / 10)
                fits = false;
            if (fits)
                value = value * 10 + digit;
        }
        // An overflowing run still counts towards the six but adds no value, so fewer than six
        // values come back and created_at_millis returns 0.
        ++runs;
        if (fits)
            values.push_back(static_cast<std::int64_t>(value));
    }
    return values;
}

std::int64_t created_at_millis(std::string_view text)
{
    auto values = digit_runs(text);
    if (values.size() < max_timestamp_runs)
        return 0;
    std::int64_t const year = values[0];
    std::int64_t const month = values[1];
    std::int64_t const day = values[2];
    std::int64_t const hour = values[3];
    std::int64_t const minute = values[4];
    std::int64_t const second = values[5];

    // Gregorian date to Julian day number; the divisors are positive
    // constants, so every division is defined on any wrapped value.
    std::int64_t const a = wrap_sub(14, month) / 12;
    // With month 1, a is 1, so January and February count as months 10 and 11 of the year before.
    // With month 3, a is 0 and m starts at 0.
    std::int64_t const y = wrap_sub(wrap_add(year, 4800), a);
    std::int64_t const m = wrap_sub(wrap_add(month, wrap_mul(12, a)), 3);
    std::int64_t julian_day = wrap_add(day, wrap_add(wrap_mul(153, m), 2) / 5);
    julian_day = wrap_add(julian_day, wrap_mul(365, y));
    julian_day = wrap_add(julian_day, y / 4);
    julian_day = wrap_sub(julian_day, y / 100);
    julian_day = wrap_add(julian_day, y / 400);
    julian_day = wrap_sub(julian_day, 32045);

    // Subtracting 2440588 turns the Julian day into days since the Unix epoch.
    std::int64_t seconds = wrap_mul(wrap_sub(julian_day, 2440588), 86400);
    seconds = wrap_add(seconds, wrap_mul(hour, 3600));
    seconds = wrap_add(seconds, wrap_mul(minute, 60));
    seconds = wrap_add(seconds, second);
    return wrap_mul(seconds, 1000);
}

namespace {

Item item_from_remote(RemoteDictation const& dictation)
{
    Item item;
    item.id = dictation.id;
    item.text = dictation.output;
    item.title = dictation.title.value_or(std::string());
    item.mode = dictation.mode;
    item.app = dictation.app;
    item.at = created_at_millis(dictation.createdAt);
    return item;
}

}

std::vector<Item> merge(std::vector<Item> local, std::span<RemoteDictation const> remote)
{
    std::vector<Item> merged = std::move(local);
    merged.reserve(merged.size() + remote.size());
    // The ids of the list as it stands, remote entries already taken included,
    // so a service that repeats an id yields its first occurrence only. A set
    // keeps a long reply linear.
    std::unordered_set<std::int64_t> ids;
    ids.reserve(merged.size() + remote.size());
    // Local entries without an id are never in the set, so they never hide a remote entry.
    for (Item const& item : merged)
        if (item.id)
            ids.insert(*item.id);
    for (RemoteDictation const& dictation : remote) {
        if (ids.insert(dictation.id).second)
            merged.push_back(item_from_remote(dictation));
    }
    // Entries whose timestamp gave 0 sort last and are the first to be cut at the bound.
    std::ranges::stable_sort(merged, [](Item const& left, Item const& right) { return left.at > right.at; });
    if (merged.size() > max_history_items)
        merged.resize(max_history_items);
    return merged;
}

std::string history_reply(App& app, std::string_view q, RemoteHistoryFetch const& fetch)
{
    std::string const query = history_query_text(q);
    std::vector<Item> local = filter_local_history(load_history(app), query);
    std::optional<std::vector<RemoteDictation>> remote;
    if (fetch)
        remote = fetch(query);
    // Even without remote entries, merge still sorts the local ones by time and applies the bound.
    if (!remote)
        return serialize_items(merge(std::move(local), {}));
    return serialize_items(merge(std::move(local), *remote));
}

std::string history_command(App& app, std::string_view q)
{
    // The service's failures carry diagnostics only; the reply keeps the
    // local part alone, so the history view works offline and signed out.
    return history_reply(app, q, [&app](std::string_view query) -> std::optional<std::vector<RemoteDictation>> {
        auto remote = fetch_remote_history(app, query);
        // The error's diagnostic text is dropped here; only its absence of a list reaches the
        // reply.
        if (!remote)
            return std::nullopt;
        return std::move(*remote);
    });
}

}
