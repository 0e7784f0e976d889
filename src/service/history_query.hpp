#pragma once

#include "service/history_store.hpp"
#include "service/protocol.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace oryn {

struct App;

// The search text as both filters use it: White_Space trimmed at both ends,
// then lower-cased (full mappings, final sigma, no case folding).
std::string history_query_text(std::string_view q);

// The entries whose lower-cased `text` holds the query, in their order. An
// empty query keeps every entry.
std::vector<Item> filter_local_history(std::vector<Item> items, std::string_view query);

// The local entries followed by the service's dictations whose `id` is not in
// the list built so far, sorted by `at` greatest first (stable, so equal times
// keep local before remote and each side's own order), cut to 500.
std::vector<Item> merge(std::vector<Item> local, std::span<RemoteDictation const> remote);

// The numbers of the first six runs of ASCII digits, in text order. A run too
// large for a signed 64-bit value is one of the six but gives no number.
std::vector<std::int64_t> digit_runs(std::string_view text);

// Milliseconds since the Unix epoch of the first six numbers of a timestamp
// read as UTC year, month, day, hour, minute, second; 0 with fewer than six.
// Out-of-range values carry over, in wrapping 64-bit arithmetic.
std::int64_t created_at_millis(std::string_view text);

// The service's list for a query, or none when it could not be had (signed
// out, unreachable, refused or unreadable).
using RemoteHistoryFetch = std::function<std::optional<std::vector<RemoteDictation>>(std::string_view query)>;

// The history reply with the service's part taken from `fetch`.
std::string history_reply(App& app, std::string_view q, RemoteHistoryFetch const& fetch);

// The `history` command: the local entries that match `q` merged with the
// service's, as the JSON array the page shows. Never fails.
std::string history_command(App& app, std::string_view q);

}
