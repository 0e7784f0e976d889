#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oryn::json {

// Appends a JSON string literal: only the double quote, the backslash and the
// control characters U+0000..U+001F are escaped (\" \\ \b \f \n \r \t, others as
// \u00xx); every other character, non-ASCII included, is copied as UTF-8.
void append_string(std::string& out, std::string_view text);
std::string quote(std::string_view text);

// Shortest text that reads back to the same float, always with a decimal point
// or an exponent ("0.0", "0.6", "1e-7"). Non-finite values are written as null.
std::string number_text(double value);
std::string number_text(float value);

// A small streaming writer for compact or pretty JSON. Pretty output indents by
// two blanks, puts "key": value pairs one per line, and ends without a line break.
class Writer {
public:
    enum class Style { Compact, Pretty };
    explicit Writer(Style style = Style::Compact)
        : m_style(style)
    {
    }

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    Writer& key(std::string_view name);
    Writer& string(std::string_view text);
    Writer& optional_string(std::optional<std::string> const& text); // null when absent
    Writer& boolean(bool value);
    Writer& null();
    Writer& integer(std::int64_t value);
    Writer& number(double value);
    Writer& number(float value);
    // A value already written as JSON text by another writer.
    Writer& raw(std::string_view json);

    std::string const& text() const { return m_out; }
    std::string take() { return std::move(m_out); }

private:
    Writer& open(char bracket);
    Writer& close(char bracket);
    void before_value();
    void newline_indent();

    Style m_style;
    std::string m_out;
    int m_depth = 0;
    bool m_first = true; // no value yet at this depth
    bool m_after_key = false;
};

}
