#include "core/json_value.hpp"

#include <charconv>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace oryn::json {

Value const* Value::find(std::string_view key) const
{
    for (auto const& [name, value] : members) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

Value const* Value::find_last(std::string_view key) const
{
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->key == key)
            return &it->value;
    }
    return nullptr;
}

std::size_t Value::count(std::string_view key) const
{
    std::size_t n = 0;
    for (auto const& member : members)
        n += member.key == key;
    return n;
}

std::string Value::describe() const
{
    switch (kind) {
    case Kind::Null:
        return "null";
    case Kind::Bool:
        return fmt::format("boolean `{}`", boolean);
    case Kind::Int:
        return fmt::format("integer `{}`", int_value);
    case Kind::UInt:
        return fmt::format("integer `{}`", uint_value);
    case Kind::Float:
        return fmt::format("floating point `{}`", text);
    case Kind::String:
        return fmt::format("string \"{}\"", text);
    case Kind::Array:
        return "sequence";
    case Kind::Object:
        return "map";
    }
    return "value";
}

std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset)
{
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    return { line, column };
}

namespace {

// nlohmann puts the C library's decimal point into a number's text and reads it
// with strtod, and both follow the process locale: under a French desktop
// (GTK sets the user's locale at start-up) "1.5" arrives as "1,5". The lexer has
// already checked the JSON grammar, so every byte that is not a digit, a sign or
// an exponent mark stands for the decimal point.
std::string json_number_text(std::string_view raw)
{
    std::string text(raw);
    for (char& c : text) {
        bool const number_char = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E';
        if (!number_char)
            c = '.';
    }
    return text;
}

// The value of a JSON number text, read without the locale. from_chars refuses
// only magnitudes a double cannot hold; nlohmann has already refused overflow,
// so what remains is underflow, where its own reading is kept.
double read_double(std::string_view text, double fallback)
{
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size())
        return fallback;
    return value;
}

// Builds Values from nlohmann's SAX events with an explicit stack, so that
// neither building nor reading recurses on the input's nesting.
class Builder final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit Builder(std::size_t max_depth)
        : m_max_depth(max_depth)
    {
    }

    bool null() override { return add(Value {}); }
    bool boolean(bool v) override
    {
        Value value;
        value.kind = Value::Kind::Bool;
        value.boolean = v;
        return add(std::move(value));
    }
    bool number_integer(number_integer_t v) override
    {
        Value value;
        value.kind = Value::Kind::Int;
        value.int_value = v;
        return add(std::move(value));
    }
    bool number_unsigned(number_unsigned_t v) override
    {
        Value value;
        if (v <= static_cast<std::uint64_t>(INT64_MAX)) {
            value.kind = Value::Kind::Int;
            value.int_value = static_cast<std::int64_t>(v);
        } else {
            value.kind = Value::Kind::UInt;
            value.uint_value = v;
        }
        return add(std::move(value));
    }
    bool number_float(number_float_t v, string_t const& raw) override
    {
        Value value;
        value.kind = Value::Kind::Float;
        value.text = json_number_text(raw);
        value.float_value = read_double(value.text, v);
        return add(std::move(value));
    }
    bool string(string_t& v) override
    {
        Value value;
        value.kind = Value::Kind::String;
        value.text = std::move(v);
        return add(std::move(value));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override
    {
        Value value;
        value.kind = Value::Kind::Object;
        return open(std::move(value));
    }
    bool key(string_t& k) override
    {
        m_stack.back().pending_key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override
    {
        Value value;
        value.kind = Value::Kind::Array;
        return open(std::move(value));
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, std::string const&, nlohmann::detail::exception const& ex) override
    {
        m_error_position = position;
        m_error_id = ex.id;
        return false;
    }

    bool too_deep() const { return m_too_deep; }
    std::size_t error_position() const { return m_error_position; }
    Value take() { return std::move(m_root); }

private:
    struct Frame {
        Value value;
        std::string pending_key;
    };

    bool add(Value value)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return true;
        }
        auto& top = m_stack.back();
        if (top.value.kind == Value::Kind::Object)
            top.value.members.emplace_back(std::move(top.pending_key), std::move(value));
        else
            top.value.items.push_back(std::move(value));
        return true;
    }
    bool open(Value value)
    {
        if (m_stack.size() >= m_max_depth) {
            m_too_deep = true;
            return false;
        }
        m_stack.push_back(Frame { std::move(value), {} });
        return true;
    }
    bool close()
    {
        Value done = std::move(m_stack.back().value);
        m_stack.pop_back();
        return add(std::move(done));
    }

    std::size_t m_max_depth;
    std::vector<Frame> m_stack;
    Value m_root;
    bool m_too_deep = false;
    std::size_t m_error_position = 0;
    int m_error_id = 0;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

ParseError make_error(std::string_view text, std::size_t offset, std::string_view what)
{
    auto [line, column] = line_column(text, offset);
    return ParseError { fmt::format("{} at line {} column {}", what, line, column), line, column };
}

}

Result<Value, ParseError> parse(std::string_view text, ParseOptions options)
{
    // nlohmann skips a byte-order mark on its own; the readers must refuse it.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(make_error(text, 0, "expected value"));

    std::size_t first = 0;
    while (first < text.size() && is_json_space(text[first]))
        ++first;
    if (first == text.size())
        return std::unexpected(make_error(text, text.size(), "EOF while parsing a value"));

    Builder builder(options.max_depth);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    } catch (...) {
        ok = false;
    }
    // nlohmann takes a NUL byte for the end of the input, so a value followed
    // by a NUL and anything else would pass. A raw NUL is never valid JSON
    // (not even inside a string), so after a successful parse the first one
    // marks where trailing text begins.
    if (ok) {
        if (auto nul = text.find('\0'); nul != std::string_view::npos)
            return std::unexpected(make_error(text, nul + 1, "invalid JSON"));
        return builder.take();
    }
    if (builder.too_deep())
        return std::unexpected(make_error(text, text.size(), "recursion limit exceeded"));

    // Name the failure as a reader would: text after the value, or a bad value.
    std::size_t position = builder.error_position();
    std::size_t offset = position > 0 ? position - 1 : 0;
    if (offset >= text.size())
        return std::unexpected(make_error(text, text.size(), "EOF while parsing a value"));
    return std::unexpected(make_error(text, offset + 1, "invalid JSON"));
}

Value const* pointer(Value const& root, std::string_view pointer)
{
    if (pointer.empty())
        return &root;
    if (pointer.front() != '/')
        return nullptr;
    Value const* current = &root;
    std::size_t start = 1;
    while (true) {
        std::size_t end = pointer.find('/', start);
        std::string_view raw
            = pointer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string token;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '~') {
                if (i + 1 >= raw.size())
                    return nullptr;
                if (raw[i + 1] == '0')
                    token += '~';
                else if (raw[i + 1] == '1')
                    token += '/';
                else
                    return nullptr;
                ++i;
            } else {
                token += raw[i];
            }
        }
        if (current->is_object()) {
            current = current->find_last(token);
            if (!current)
                return nullptr;
        } else if (current->is_array()) {
            if (token.empty() || (token.size() > 1 && token[0] == '0'))
                return nullptr;
            std::size_t index = 0;
            auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
            if (ec != std::errc {} || ptr != token.data() + token.size() || index >= current->items.size())
                return nullptr;
            current = &current->items[index];
        } else {
            return nullptr;
        }
        if (end == std::string_view::npos)
            return current;
        start = end + 1;
    }
}

}
