/*
 * Holds the dev service's shared state and answers each parsed request from it. handle is the
 * single entry: it refuses any request whose Host is not a loopback name, then, under one mutex,
 * sends /_control/ paths to control and sends every other TLS request through record and service.
 * control queues scripted replies, stores files, opens gates and reads back the log. service tries
 * a queued script, then a served file, then the fixed route table, whose handlers give the demo
 * sign-in, dictation and redirect answers. wait_at_gate uses the same mutex with a condition
 * variable, so a reply thread can block until a control request opens the gate it names.
 */
#include "service_state.hpp"

#include "core/base64url.hpp"

#include <algorithm>
#include <cctype>

#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace devsvc {

using nlohmann::json;

namespace {

// sign_in accepts only this email and password pair; any other pair gets 401.
constexpr std::string_view demo_email = "demo@oryn.test";
constexpr std::string_view demo_password = "oryn-demo";
constexpr std::string_view demo_name = "Camille Démo";
// Every issued token starts with this prefix, and authorized checks only the prefix, so tokens are
// never stored and any bearer value that carries it is let through.
constexpr std::string_view token_prefix = "oryn-dev-";
constexpr std::string_view demo_output = "Bonjour, ceci est une dictée de démonstration.";

Reply json_reply(int status, json const& body)
{
    Reply reply;
    reply.status = status;
    reply.headers.emplace_back("Content-Type", "application/json");
    reply.body = body.dump();
    return reply;
}

// Also used for served files, where type is the content type the file was stored with.
Reply text_reply(int status, std::string body, std::string type = "text/plain; charset=utf-8")
{
    Reply reply;
    reply.status = status;
    reply.headers.emplace_back("Content-Type", std::move(type));
    reply.body = std::move(body);
    return reply;
}

// Returns twice as many characters as bytes, since each byte becomes its high nibble, then its low
// nibble; 24 bytes give 48 hex digits.
std::string random_hex(std::size_t bytes)
{
    std::string raw(bytes, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string now_iso()
{
    using namespace std::chrono;
    auto now = system_clock::now();
    auto seconds = system_clock::to_time_t(now);
    // The milliseconds come from the same time point as the seconds, so the two parts agree. The
    // result is UTC, in the form YYYY-MM-DDTHH:MM:SS.mmmZ.
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm {};
    gmtime_r(&seconds, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
    return text;
}

// Decodes a form-urlencoded component (plus is a space).
std::string form_decode(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::map<std::string, std::string> parse_query(std::string_view query)
{
    std::map<std::string, std::string> pairs;
    // Splits on &, then on the first =. A pair without = maps to an empty value, a repeated key
    // keeps its last value, and a pair whose escape fails to decode is dropped.
    while (!query.empty()) {
        auto amp = query.find('&');
        auto pair = query.substr(0, amp);
        auto eq = pair.find('=');
        try {
            pairs[form_decode(pair.substr(0, eq))]
                = eq == std::string_view::npos ? "" : form_decode(pair.substr(eq + 1));
        } catch (std::exception const&) {
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return pairs;
}

std::string lower_ascii(std::string text)
{
    // Only ASCII letters are folded, so the bytes of UTF-8 text such as accented letters are left
    // unchanged.
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Sample rate, channel count, bits and seconds of a PCM WAV, or null when the
// body is not one.
json wav_summary(std::string_view wav)
{
    // These are little-endian reads, and the caller keeps each offset within bounds.
    auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(
            static_cast<unsigned char>(wav[at]) | static_cast<unsigned char>(wav[at + 1]) << 8);
    };
    auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16); };
    if (wav.size() < 12 || wav.substr(0, 4) != "RIFF" || wav.substr(8, 4) != "WAVE")
        return nullptr;
    std::size_t pos = 12;
    unsigned channels = 0, bits = 0;
    std::uint32_t rate = 0;
    // Walks the RIFF chunks from just past the 12-byte header. Each chunk is an 8-byte id and size
    // followed by its data, padded to an even length, hence the size & 1 when stepping on.
    while (pos + 8 <= wav.size()) {
        auto id = wav.substr(pos, 4);
        std::uint32_t size = u32(pos + 4);
        // The format fields sit at offsets 2, 4 and 14 of the chunk data, which starts 8 bytes
        // past pos. The chunk is read only when its first 16 bytes fit.
        if (id == "fmt " && pos + 8 + 16 <= wav.size()) {
            channels = u16(pos + 10);
            rate = u32(pos + 12);
            bits = u16(pos + 22);
        } else if (id == "data") {
            if (!rate || !channels || !bits)
                return nullptr;
            // For example, 16000 Hz, one channel and 16 bits give 32000 bytes a second, so a data
            // size of 64000 reports 2 seconds.
            std::uint32_t const bytes_per_second = rate * channels * (bits / 8); // whole bytes per sample
            double seconds = static_cast<double>(size) / bytes_per_second;
            return json { { "sampleRate", rate }, { "channels", channels }, { "bitsPerSample", bits },
                { "dataBytes", size }, { "seconds", seconds } };
        }
        pos += 8 + size + (size & 1);
    }
    return nullptr;
}

// Any other text, the empty string included, means no cut.
Reply::Cut parse_cut(std::string const& text)
{
    if (text == "before_head")
        return Reply::Cut::BeforeHead;
    if (text == "after_head")
        return Reply::Cut::AfterHead;
    if (text == "mid_body")
        return Reply::Cut::MidBody;
    return Reply::Cut::None;
}

// Whether the script is for this request: the path (query excluded) and the
// method it names, where it names them.
bool script_matches(json const& script, Request const& request)
{
    // A script that names neither a path nor a method matches every service request.
    if (script.contains("path") && script["path"].get<std::string>() != request.path)
        return false;
    if (script.contains("method") && script["method"].get<std::string>() != request.method)
        return false;
    return true;
}

// `[[name, value], ...]` in that order, or an object in its key order.
Headers scripted_headers(json const& headers)
{
    // A header value that is not a string, or an array entry with fewer than two items, throws;
    // play_script turns that into a 500.
    Headers out;
    if (headers.is_object()) {
        for (auto const& [name, value] : headers.items())
            out.emplace_back(name, value.get<std::string>());
    } else {
        for (auto const& pair : headers)
            out.emplace_back(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
    }
    return out;
}

// The first of body_base64, a string body and json that the script has.
std::string scripted_body(json const& script)
{
    // A body_base64 that decodes in neither alphabet gives an empty body rather than an error. A
    // body that is not a string falls through to json.
    if (script.contains("body_base64"))
        return base64_decode(script["body_base64"].get<std::string>()).value_or("");
    if (script.contains("body") && script["body"].is_string())
        return script["body"].get<std::string>();
    if (script.contains("json"))
        return script["json"].dump();
    return {};
}

// The reply a script describes, its redirects aside. The fields are read in
// this order, so that of two bad fields the first is the one reported.
Reply scripted_reply(json const& script)
{
    Reply reply;
    // Each value call throws when the field is present but has the wrong type, and play_script
    // reports that as a bad scripted reply.
    reply.status = script.value("status", 200);
    reply.reason = script.value("reason", "");
    if (script.contains("headers"))
        reply.headers = scripted_headers(script["headers"]);
    reply.body = scripted_body(script);
    reply.delay_ms = script.value("delay_ms", 0);
    reply.body_delay_ms = script.value("body_delay_ms", 0);
    reply.chunk_size = script.value("chunk_size", std::size_t { 0 });
    reply.chunk_delay_ms = script.value("chunk_delay_ms", 0);
    reply.cut = parse_cut(script.value("cut", ""));
    // When content_length is false, send_reply writes no Content-Length header unless the script
    // lists one itself.
    reply.content_length = script.value("content_length", true);
    reply.fill_bytes = script.value("fill_bytes", std::size_t { 0 });
    reply.fill_text = script.value("fill_text", std::string(" "));
    reply.gate_before_head = script.value("gate_before_head", "");
    reply.gate_before_body = script.value("gate_before_body", "");
    // send_reply builds its fill block by repeating this text until the block reaches 64 KiB,
    // which an empty text would never do.
    if (reply.fill_text.empty())
        reply.fill_text = " ";
    return reply;
}

// The first of the redirects a script asks for. The chain ends at the same
// target; the script stays queued, without its redirects, for the request
// that arrives there.
Reply first_scripted_hop(json& script, Request const& request, int redirects)
{
    // Clearing redirects makes the next request this script matches, the one arriving at the end
    // of the chain, get the scripted reply itself.
    script["redirects"] = 0;
    Reply hop;
    hop.status = script.value("redirect_status", 302);
    // Drops the leading slash so the target can be joined onto the hop path; the query stays in.
    // With redirects 3, status 302 and target /a?b, Location is /redirect-302/2/a?b.
    // redirect_chain then answers /redirect/1/a?b and finally /a?b, three hops in all.
    std::string target = request.target.substr(1);
    hop.headers.emplace_back("Location",
        redirects == 1
            ? request.target
            : "/redirect-" + std::to_string(hop.status) + "/" + std::to_string(redirects - 1) + "/" + target);
    return hop;
}

// A built-in answer: the method (any when empty) and the path, whole or as a
// prefix, of the requests it takes.
enum class Match { Whole, Prefix };

struct Route {
    std::string_view method;
    std::string_view path;
    Match match;
    // Called through this->* on the ServiceState that handles the request, while its mutex is
    // held.
    Reply (ServiceState::*answer)(Request const&);
};

bool route_matches(Route const& route, Request const& request)
{
    if (!route.method.empty() && route.method != request.method)
        return false;
    return route.match == Match::Prefix ? request.path.starts_with(route.path) : request.path == route.path;
}

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Whether a Host value names this machine's loopback interface: localhost,
// 127.0.0.1 or [::1], with or without a port.
bool loopback_host(std::string_view host)
{
    // A name counts only when it is followed by nothing, or by a colon and one to five digits. So
    // localhost:8443 passes, while localhost.example and localhost: fail.
    for (std::string_view name : { "localhost", "127.0.0.1", "[::1]" }) {
        if (host.size() < name.size() || !iequals(host.substr(0, name.size()), name))
            continue;
        auto rest = host.substr(name.size());
        if (rest.empty())
            return true;
        // rest is not empty here, so substr(1) is in range.
        auto port = rest.substr(1);
        return rest.front() == ':' && !port.empty() && port.size() <= 5
            && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

// The request's one Host header names a loopback name. A page whose DNS name
// rebinds to 127.0.0.1 reaches this service with its own name there.
bool addressed_to_loopback(Request const& request)
{
    // A request with two Host headers is refused even if both name loopback hosts, and so is a
    // request with none.
    std::optional<std::string_view> host;
    for (auto const& [name, value] : request.headers) {
        if (!iequals(name, "Host"))
            continue;
        if (host)
            return false;
        host = value;
    }
    return host && loopback_host(*host);
}

}

// Tries the standard padded alphabet first. Otherwise it strips trailing = signs and maps + to -
// and / to _, so ab+/ becomes ab-_ for the URL-safe decoder.
std::optional<std::string> base64_decode(std::string_view text)
{
    if (auto standard = oryn::base64_decode(text))
        return standard;
    // Unpadded or URL-safe forms, such as the client's X-Dictation header.
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    std::string url_safe(text);
    std::replace(url_safe.begin(), url_safe.end(), '+', '-');
    std::replace(url_safe.begin(), url_safe.end(), '/', '_');
    return oryn::base64url_decode(url_safe);
}

ServiceState::ServiceState(Options options)
    : m_options(std::move(options))
{
    // Demo mode seeds two dictations so the list starts non-empty. Their ids come from m_next_id,
    // so later dictations are numbered after them.
    if (m_options.demo) {
        char const* samples[][3] = {
            { "Penser à relire le compte rendu de la réunion de lundi.", "Notes", "2026-12-14T09:12:00.000Z" },
            { "Merci pour votre retour, je vous envoie la version corrigée demain.", "Courriel",
                "2026-12-15T16:40:00.000Z" },
        };
        for (auto const& sample : samples)
            m_dictations.push_back({ { "id", m_next_id++ }, { "mode", "dictation" }, { "output", sample[0] },
                { "title", nullptr }, { "app", sample[1] }, { "createdAt", sample[2] } });
    }
}

void ServiceState::serve_file(std::string const& path, std::string type, std::string bytes)
{
    // Takes the same mutex that handle holds while it reads m_files.
    std::lock_guard guard(m_mutex);
    m_files[path] = { std::move(type), std::move(bytes) };
}

void ServiceState::wait_at_gate(std::string const& name)
{
    std::unique_lock lock(m_mutex);
    // The name is listed for /_control/gates to report, and erasing by the returned position
    // removes only this waiter's entry. The wait releases the mutex, so other connections are
    // still served. It ends once a POST to /_control/gates puts the name in m_open_gates. An
    // opened gate stays open until reset, so later waits on it return at once.
    auto waiting = m_waiting_gates.insert(name);
    m_gates_changed.wait(lock, [&] { return m_open_gates.contains(name); });
    m_waiting_gates.erase(waiting);
}

Reply ServiceState::handle(Request const& request)
{
    // Every path is guarded, not only the control paths: the service paths
    // hold the dictations and the served files, and a browser that was made
    // to trust the certificate would reach them too.
    if (!addressed_to_loopback(request))
        return text_reply(403, "This service answers only to localhost, 127.0.0.1 and [::1].\n");
    // One lock guards all state: control, logging and every route handler run under it. Gate waits
    // happen later, in send_reply, outside this call.
    std::lock_guard guard(m_mutex);
    if (request.path.starts_with("/_control/"))
        return control(request);
    // Control paths answer over plain HTTP or TLS. Other paths need TLS, and only they reach
    // record, so control traffic never shows in the request log.
    if (!request.tls)
        return text_reply(400, "This port speaks HTTPS; only /_control/ answers plain HTTP.\n");
    record(request);
    return service(request);
}

void ServiceState::record(Request const& request)
{
    // Headers are stored as [name, value] pairs to keep their order and any duplicates. The body
    // is stored in base64 so that binary audio survives JSON.
    json headers = json::array();
    for (auto const& [name, value] : request.headers)
        headers.push_back(json::array({ name, value }));
    json entry = { { "method", request.method }, { "target", request.target }, { "path", request.path },
        { "query", request.query }, { "version", request.version }, { "headers", headers },
        { "body_base64", oryn::base64_encode(request.body) }, { "body_size", request.body.size() },
        { "alpn", request.alpn }, { "alpn_offered", request.alpn_offered }, { "tls_version", request.tls_version } };
    // With a log file, each entry is appended as one JSON line, and the file is reopened for every
    // request.
    if (m_options.log_file) {
        std::ofstream out(*m_options.log_file, std::ios::app | std::ios::binary);
        out << entry.dump() << '\n';
    }
    m_log.push_back(std::move(entry));
}

Reply ServiceState::control(Request const& request)
{
    auto const& path = request.path;
    auto const& method = request.method;
    // Parse errors and failed at lookups throw into the catch below and come back as 400 with the
    // library's message.
    try {
        if (path == "/_control/health")
            return text_reply(200, "ok\n");
        if (path == "/_control/requests" && method == "GET")
            return json_reply(200, m_log);
        if (path == "/_control/requests" && method == "DELETE") {
            m_log = json::array();
            return json_reply(200, { { "ok", true } });
        }
        if (path == "/_control/replies" && method == "POST") {
            json scripts = json::parse(request.body);
            // A single object is taken as a one-element list. An element that is not an object
            // stops the loop with 400, but the elements before it stay queued. The reply counts
            // the whole queue, not only the new entries.
            if (!scripts.is_array())
                scripts = json::array({ scripts });
            for (auto& script : scripts) {
                if (!script.is_object())
                    return text_reply(400, "each reply must be an object\n");
                m_scripts.push_back(script);
            }
            return json_reply(200, { { "queued", m_scripts.size() } });
        }
        if (path == "/_control/replies" && method == "DELETE") {
            m_scripts.clear();
            return json_reply(200, { { "ok", true } });
        }
        if (path == "/_control/replies" && method == "GET")
            return json_reply(200, json(m_scripts));
        if (path == "/_control/files" && method == "PUT") {
            auto query = parse_query(request.query);
            // The stored path is matched exactly against request paths by served_file.
            if (!query.contains("path") || !query["path"].starts_with("/"))
                return text_reply(400, "?path=/... is required\n");
            std::string type = query.contains("type") ? query["type"] : "application/octet-stream";
            m_files[query["path"]] = { type, request.body };
            return json_reply(200, { { "ok", true } });
        }
        if (path == "/_control/files" && method == "DELETE") {
            auto query = parse_query(request.query);
            // Without ?path, every served file is removed.
            if (query.contains("path"))
                m_files.erase(query["path"]);
            else
                m_files.clear();
            return json_reply(200, { { "ok", true } });
        }
        if (path == "/_control/gates" && method == "POST") {
            json gate = json::parse(request.body);
            // Expects a body of the form {"open": name}. notify_all wakes every waiter, and each
            // one rechecks its own name.
            m_open_gates.insert(gate.at("open").get<std::string>());
            m_gates_changed.notify_all();
            return json_reply(200, { { "ok", true } });
        }
        if (path == "/_control/gates" && method == "GET")
            return json_reply(200, { { "waiting", json(m_waiting_gates) }, { "open", json(m_open_gates) } });
        if (path == "/_control/dictations" && method == "GET")
            return json_reply(200, json(m_dictations));
        // Reset clears the scripts, files, log, dictations and open gates. It leaves ids,
        // recording numbers and the waiting list as they are, so threads already waiting stay
        // blocked until their gate is opened again.
        if (path == "/_control/reset" && method == "POST") {
            m_scripts.clear();
            m_files.clear();
            m_log = json::array();
            m_dictations.clear();
            m_open_gates.clear();
            return json_reply(200, { { "ok", true } });
        }
    } catch (std::exception const& error) {
        return text_reply(400, std::string(error.what()) + "\n");
    }
    return text_reply(404, "unknown control endpoint\n");
}

// A scripted reply, then a served file, then the built-in routes: the order a
// test relies on to put a misbehaving reply in place of any other.
Reply ServiceState::service(Request const& request)
{
    if (auto reply = play_script(request))
        return *reply;
    if (auto reply = served_file(request))
        return *reply;
    return route(request);
}

std::optional<Reply> ServiceState::play_script(Request const& request)
{
    // Scripts are tried in the order they were queued, and the first whose path and method fit
    // plays. Two scripts for one path therefore answer two requests in turn.
    auto it = std::find_if(
        m_scripts.begin(), m_scripts.end(), [&](json const& script) { return script_matches(script, request); });
    if (it == m_scripts.end())
        return std::nullopt;
    Reply reply;
    try {
        // The whole reply is parsed even for a redirect hop, so a bad field is reported at the
        // first request rather than at the end of the chain.
        reply = scripted_reply(*it);
        // Returning the hop skips the erase below, so the script stays queued with redirects now
        // 0.
        if (int redirects = it->value("redirects", 0); redirects > 0)
            return first_scripted_hop(*it, request, redirects);
    } catch (std::exception const& error) {
        // The bad script is dropped so that it cannot fail every later request.
        m_scripts.erase(it);
        return text_reply(500, std::string("bad scripted reply: ") + error.what() + "\n");
    }
    m_scripts.erase(it);
    return reply;
}

std::optional<Reply> ServiceState::served_file(Request const& request) const
{
    auto file = m_files.find(request.path);
    if (file == m_files.end())
        return std::nullopt;
    // The file's bytes go into each reply, and every method except HEAD gets them.
    Reply reply = text_reply(200, file->second.second, file->second.first);
    if (request.method == "HEAD")
        reply.body.clear();
    return reply;
}

Reply ServiceState::route(Request const& request)
{
    // The first route that matches answers.
    static constexpr Route routes[] = {
        { "POST", "/api/auth/sign-in/email", Match::Whole, &ServiceState::sign_in },
        { "POST", "/api/auth/sign-out", Match::Whole, &ServiceState::sign_out },
        { "GET", "/api/m/dictations", Match::Whole, &ServiceState::dictations },
        { "POST", "/api/m/dictate", Match::Whole, &ServiceState::dictate },
        { "", "/accueil", Match::Whole, &ServiceState::home_page },
        { "", "/", Match::Whole, &ServiceState::home_page },
        { "", "/redirect/", Match::Prefix, &ServiceState::redirect_chain },
        { "", "/redirect-", Match::Prefix, &ServiceState::redirect_chain },
    };
    // The table's order settles overlaps. /accueil and / need the whole path, while the two
    // redirect prefixes accept any method.
    for (auto const& route : routes)
        if (route_matches(route, request))
            return (this->*route.answer)(request);
    return text_reply(404, "Not Found\n");
}

Reply ServiceState::redirect_chain(Request const& request)
{
    // /redirect/N/rest answers with a redirect to /redirect/N-1/rest, and
    // /redirect/1/rest with one to /rest: N redirects in a row. The form
    // /redirect-307/N/rest uses that status instead of 302.
    std::string rest = request.target.substr(9);
    // target is cut after the nine characters of /redirect, leaving either /N/rest or
    // -STATUS/N/rest, and tail keeps any query. For /redirect-307/2/a, atoi reads 307 from
    // -307/2/a, the hop goes to /redirect-307/1/a, and that one goes to /a.
    int status = 302;
    if (rest.starts_with("-")) {
        status = std::atoi(rest.c_str() + 1);
        rest = rest.substr(rest.find('/') == std::string::npos ? rest.size() : rest.find('/'));
    }
    rest = rest.substr(rest.empty() ? 0 : 1);
    auto slash = rest.find('/');
    // A count that is not a number reads as 0 and, like 1, redirects straight to /tail.
    int count = std::atoi(rest.substr(0, slash).c_str());
    std::string tail = slash == std::string::npos ? "" : rest.substr(slash + 1);
    // Status 302 uses the short form, so a chain that first_scripted_hop starts as /redirect-302/
    // switches to /redirect/ after one step.
    std::string prefix = status == 302 ? "/redirect/" : "/redirect-" + std::to_string(status) + "/";
    Reply hop;
    hop.status = status;
    hop.headers.emplace_back("Location", count <= 1 ? "/" + tail : prefix + std::to_string(count - 1) + "/" + tail);
    return hop;
}

Reply ServiceState::home_page(Request const&)
{
    return text_reply(200,
        "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Oryn</title></head>"
        "<body><h1>Oryn</h1><p>Service de dictée de développement.</p></body></html>\n",
        "text/html; charset=utf-8");
}

Reply ServiceState::sign_out(Request const&) { return json_reply(200, { { "success", true } }); }

Reply ServiceState::sign_in(Request const& request)
{
    // Parsed without exceptions: a bad body becomes a discarded value, which fails is_object and
    // gets 400.
    json body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("email") || !body.contains("password") || !body["email"].is_string()
        || !body["password"].is_string())
        return json_reply(400, { { "message", "Corps de requête invalide." } });
    if (body["email"] != demo_email || body["password"] != demo_password)
        return json_reply(401, { { "message", "Invalid email or password" } });
    // The token is random on each sign-in and is not kept; authorized accepts it by its prefix
    // alone.
    std::string token = std::string(token_prefix) + random_hex(24);
    return json_reply(200,
        { { "redirect", false }, { "token", token },
            { "user", { { "id", "demo" }, { "email", demo_email }, { "name", demo_name } } } });
}

namespace {

bool authorized(Request const& request)
{
    // Requires the exact Bearer spelling followed by one space before the token.
    auto value = request.header("Authorization");
    return value && value->starts_with("Bearer ") && value->substr(7).starts_with(token_prefix);
}

}

Reply ServiceState::dictations(Request const& request)
{
    if (!authorized(request))
        return text_reply(401, "");
    auto query = parse_query(request.query);
    // operator[] inserts empty strings for missing keys. So with no q every dictation matches, and
    // a missing or non-numeric limit keeps 200.
    std::string q = lower_ascii(query["q"]);
    std::size_t limit = 200;
    try {
        limit = std::stoul(query["limit"]);
    } catch (std::exception const&) {
    }
    json list = json::array();
    // Walks from the newest entry, so the list is newest first and limit cuts off the oldest.
    // Matching is a case-folded substring search on output.
    for (auto it = m_dictations.rbegin(); it != m_dictations.rend() && list.size() < limit; ++it) {
        std::string haystack = lower_ascii((*it)["output"].get<std::string>());
        if (q.empty() || haystack.find(q) != std::string::npos)
            list.push_back(*it);
    }
    return json_reply(200, { { "dictations", list } });
}

Reply ServiceState::dictate(Request const& request)
{
    if (!authorized(request))
        return text_reply(401, "");
    json context = nullptr;
    // The context stays null when the header is missing, is not base64 in either alphabet, or is
    // not JSON. It is echoed back in the reply as it is.
    if (auto header = request.header("X-Dictation"))
        if (auto decoded = base64_decode(*header))
            context = json::parse(*decoded, nullptr, false);
    // Only a string app is stored with the dictation; any other value becomes null there.
    json app = context.is_object() && context.contains("app") ? context["app"] : json(nullptr);

    if (m_options.record_dir) {
        // Each body is saved as dictation-N.wav, with N taken from m_recorded after it is
        // incremented.
        std::filesystem::create_directories(*m_options.record_dir);
        std::ofstream(*m_options.record_dir / ("dictation-" + std::to_string(++m_recorded) + ".wav"), std::ios::binary)
            << request.body;
    }

    std::int64_t id = m_next_id++;
    json entry = { { "id", id }, { "mode", "dictation" }, { "output", demo_output }, { "title", "Dictée" },
        { "app", app.is_string() ? app : json(nullptr) }, { "createdAt", now_iso() } };
    m_dictations.push_back(entry);
    Reply reply = json_reply(200,
        { { "id", id }, { "transcript", "bonjour ceci est une dictée de démonstration" }, { "mode", "dictation" },
            { "title", "Dictée" }, { "output", demo_output }, { "audio", wav_summary(request.body) },
            { "context", context } });
    // send_reply applies this delay before it writes the head.
    if (m_options.demo)
        reply.delay_ms = 2500; // long enough for the "Rédaction…" stage to show
    return reply;
}

}
