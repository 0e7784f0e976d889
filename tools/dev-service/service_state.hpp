#pragma once

#include "http_connection.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace devsvc {

// How the server answers one request, including the misbehaviour a test asked for.
struct Reply {
    enum class Cut { None, BeforeHead, AfterHead, MidBody };

    int status = 200;
    std::string reason; // empty: the standard phrase
    Headers headers;
    std::string body;
    int delay_ms = 0; // before the reply head
    int body_delay_ms = 0; // between the head and the body
    std::size_t chunk_size = 0; // write the body in pieces of this size...
    int chunk_delay_ms = 0; // ...with this pause between them
    Cut cut = Cut::None;
    bool content_length = true; // false: the body ends when the connection does
    // After the body, this many bytes of fill_text repeated, generated while
    // sending, so that a test can ask for a body of any size cheaply.
    std::size_t fill_bytes = 0;
    std::string fill_text = " ";
    // Gates the reply waits at until a test opens them (none when empty):
    // before the head, and between the head and the body.
    std::string gate_before_head;
    std::string gate_before_body;
};

struct Options {
    bool demo = false;
    std::optional<std::filesystem::path> log_file;
    std::optional<std::filesystem::path> record_dir;
};

std::optional<std::string> base64_decode(std::string_view text); // both alphabets, padding optional

// Everything the service remembers: the scripted replies, the served files,
// the request log and the dictations it has answered.
class ServiceState {
public:
    explicit ServiceState(Options options);
    Reply handle(Request const& request);
    // Serves these bytes at this path, to any method (HEAD gets the head alone),
    // until a test removes them.
    void serve_file(std::string const& path, std::string type, std::string bytes);
    // Blocks until the test opens the gate of this name; a gate once open
    // stays open until the next reset.
    void wait_at_gate(std::string const& name);

private:
    Reply control(Request const& request);
    Reply service(Request const& request);
    // The answer of the first queued script for the request, which is then
    // used up, unless it still has redirects to answer; none when no script is
    // for it.
    std::optional<Reply> play_script(Request const& request);
    std::optional<Reply> served_file(Request const& request) const;
    // The built-in routes, and 404 for any other request.
    Reply route(Request const& request);
    // The routes' answers.
    Reply redirect_chain(Request const& request);
    Reply sign_in(Request const& request);
    Reply sign_out(Request const& request);
    Reply dictations(Request const& request);
    Reply dictate(Request const& request);
    Reply home_page(Request const& request);
    void record(Request const& request);

    Options m_options;
    std::mutex m_mutex;
    std::deque<nlohmann::json> m_scripts;
    std::map<std::string, std::pair<std::string, std::string>> m_files; // path -> (content type, bytes)
    nlohmann::json m_log = nlohmann::json::array();
    std::vector<nlohmann::json> m_dictations; // oldest first
    std::int64_t m_next_id = 1;
    std::size_t m_recorded = 0;
    std::set<std::string> m_open_gates;
    std::multiset<std::string> m_waiting_gates; // one per reply waiting at it
    std::condition_variable m_gates_changed;
};

}
