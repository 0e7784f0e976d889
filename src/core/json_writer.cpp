/*
 * Turns values into JSON text: append_string and quote escape strings, number_text writes floats
 * in their shortest round-trip form, and Writer streams compact or pretty JSON into one string
 * buffer. Every Writer call that emits a value or key first goes through before_value, which
 * places commas and pretty line breaks from three pieces of state: the depth, whether this depth
 * has a value yet, and whether a key was just written. Callers must balance each begin_ with its
 * end_ and, inside an object, write a key before each value, since nothing here checks that order.
 */
#include "core/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace oryn::json {

void append_string(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

std::string quote(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    append_string(out, text);
    return out;
}

namespace {

template <class F> std::string shortest(F value)
{
    // NaN and the infinities have no JSON form.
    if (!std::isfinite(value))
        return "null";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, end);
    // to_chars prints a whole value without a point, so 2.0 gives "2" and becomes "2.0"; text in
    // exponent form already holds an e and stays as it is.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

}

std::string number_text(double value) { return shortest(value); }
std::string number_text(float value) { return shortest(value); }

void Writer::newline_indent()
{
    m_out += '\n';
    // Two blanks per level, so depth 2 indents by four.
    m_out.append(static_cast<std::size_t>(m_depth) * 2, ' ');
}

void Writer::before_value()
{
    // The value after a key stays on the key's line with no comma; key has already placed them.
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    // The top-level value has no siblings to separate.
    if (m_depth == 0)
        return;
    if (!m_first)
        m_out += ',';
    if (m_style == Style::Pretty)
        newline_indent();
    m_first = false;
}

Writer& Writer::open(char bracket)
{
    before_value();
    m_out += bracket;
    ++m_depth;
    m_first = true;
    return *this;
}

Writer& Writer::close(char bracket)
{
    // Depth drops first so the closing bracket lines up with its opening line; an empty container
    // still has m_first set and closes at once as {} or [].
    --m_depth;
    if (m_style == Style::Pretty && !m_first)
        newline_indent();
    m_out += bracket;
    // The one m_first flag was reset for the inner container, so it is cleared again for the outer
    // level, giving the next sibling its comma.
    m_first = false;
    return *this;
}

Writer& Writer::begin_object() { return open('{'); }
Writer& Writer::end_object() { return close('}'); }
Writer& Writer::begin_array() { return open('['); }
Writer& Writer::end_array() { return close(']'); }

Writer& Writer::key(std::string_view name)
{
    before_value();
    append_string(m_out, name);
    m_out += m_style == Style::Pretty ? ": " : ":";
    m_after_key = true;
    return *this;
}

Writer& Writer::string(std::string_view text)
{
    before_value();
    append_string(m_out, text);
    return *this;
}

Writer& Writer::optional_string(std::optional<std::string> const& text) { return text ? string(*text) : null(); }

Writer& Writer::boolean(bool value)
{
    before_value();
    m_out += value ? "true" : "false";
    return *this;
}

Writer& Writer::null()
{
    before_value();
    m_out += "null";
    return *this;
}

Writer& Writer::integer(std::int64_t value)
{
    before_value();
    m_out += fmt::format("{}", value);
    return *this;
}

Writer& Writer::number(double value)
{
    before_value();
    m_out += number_text(value);
    return *this;
}

Writer& Writer::number(float value)
{
    before_value();
    m_out += number_text(value);
    return *this;
}

Writer& Writer::raw(std::string_view json)
{
    before_value();
    // Copied without checks, so it must be exactly one complete JSON value.
    m_out += json;
    return *this;
}

}
