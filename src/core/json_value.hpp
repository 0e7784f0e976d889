#pragma once

#include "core/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oryn::json {

struct Member;

// A parsed JSON document that keeps what the strict readers need and a plain
// DOM would lose: object members in their order, duplicate keys, and whether a
// number was written as an integer that fits 64 bits.
struct Value {
    enum class Kind { Null, Bool, Int, UInt, Float, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t int_value = 0; // Kind::Int: any integer from INT64_MIN to INT64_MAX
    std::uint64_t uint_value = 0; // Kind::UInt: a non-negative integer above INT64_MAX
    double float_value = 0; // Kind::Float, also an integer too large for 64 bits
    std::string text; // Kind::String: the decoded text; Kind::Float: the number as written
    std::vector<Value> items;
    std::vector<Member> members;

    bool is_null() const { return kind == Kind::Null; }
    bool is_bool() const { return kind == Kind::Bool; }
    bool is_string() const { return kind == Kind::String; }
    bool is_array() const { return kind == Kind::Array; }
    bool is_object() const { return kind == Kind::Object; }
    bool is_integer() const { return kind == Kind::Int || kind == Kind::UInt; }
    bool is_number() const { return is_integer() || kind == Kind::Float; }

    // The first member with this key, or nullptr.
    Value const* find(std::string_view key) const;
    // The last member with this key (what a map that overwrites keeps), or nullptr.
    Value const* find_last(std::string_view key) const;
    // How many members carry this key.
    std::size_t count(std::string_view key) const;

    // A short description of the value for error texts, such as
    // "integer `5`", "string \"abc\"", "map", "sequence", "null", "boolean `true`".
    std::string describe() const;
};

// One member of an object. A type of its own rather than a std::pair: clang
// instantiates the pair while Value is still incomplete (its constructors ask
// whether Value is default-constructible) and then refuses every file that
// destroys a Value.
struct Member {
    std::string key;
    Value value;
};

struct ParseError {
    std::string message; // e.g. "trailing characters at line 1 column 12"
    std::size_t line = 0;
    std::size_t column = 0;
};

struct ParseOptions {
    // Nesting deeper than this is refused rather than risking the stack.
    std::size_t max_depth = 128;
};

// Strict parse of one JSON text: valid UTF-8, exactly one value, only JSON white
// space (blank, tab, CR, LF) around it, and no byte-order mark.
Result<Value, ParseError> parse(std::string_view text, ParseOptions options = {});

// Evaluates an RFC 6901 JSON pointer ("" is the whole document, "/a/0", "~0" and
// "~1" escapes). Array indices are decimal without leading zeros. A repeated
// object key resolves to its last member, as in a document held as a map.
Value const* pointer(Value const& root, std::string_view pointer);

// Line and column (1-based) of a byte offset in a text, as error texts give them.
std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset);

}
