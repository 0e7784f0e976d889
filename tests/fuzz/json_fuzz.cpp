// The strict JSON parser, and the JSON pointer over what it builds.

#include "core/json_value.hpp"
#include "core/json_writer.hpp"
#include "fuzz_support.hpp"

#include <cmath>

using namespace oryn;

namespace {

// Writes a parsed value back as JSON, numbers from their kept text.
void write(json::Value const& value, json::Writer& writer)
{
    switch (value.kind) {
    case json::Value::Kind::Null:
        writer.null();
        break;
    case json::Value::Kind::Bool:
        writer.boolean(value.boolean);
        break;
    case json::Value::Kind::Int:
        writer.integer(value.int_value);
        break;
    case json::Value::Kind::UInt:
    case json::Value::Kind::Float:
        // Unsigned values are written from uint_value, and floats from the text the parser kept,
        // so a float's digits are written back unchanged and never reformatted.
        writer.raw(value.kind == json::Value::Kind::UInt ? std::to_string(value.uint_value) : value.text);
        break;
    case json::Value::Kind::String:
        writer.string(value.text);
        break;
    case json::Value::Kind::Array:
        writer.begin_array();
        for (auto const& item : value.items)
            write(item, writer);
        writer.end_array();
        break;
    case json::Value::Kind::Object:
        writer.begin_object();
        for (auto const& [key, member] : value.members)
            write(member, writer.key(key));
        writer.end_object();
        break;
    }
}

bool same(json::Value const& a, json::Value const& b)
{
    // Every field is compared, not just the one the kind uses, so a value reread from the written
    // text must match even in the fields its kind leaves unused.
    if (a.kind != b.kind || a.boolean != b.boolean || a.int_value != b.int_value || a.uint_value != b.uint_value
        || a.text != b.text || a.items.size() != b.items.size() || a.members.size() != b.members.size())
        return false;
    // float_value is compared only for Float; the text was already matched above, so reparsing the
    // same digits must give the same double.
    if (a.kind == json::Value::Kind::Float && a.float_value != b.float_value)
        return false;
    for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!same(a.items[i], b.items[i]))
            return false;
    for (std::size_t i = 0; i < a.members.size(); ++i)
        if (a.members[i].key != b.members[i].key || !same(a.members[i].value, b.members[i].value))
            return false;
    return true;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto text = fuzz::as_text(data, size);
    auto parsed = json::parse(text);
    if (!parsed) {
        // A rejected input must still name a line counted from 1; an error on the first line
        // reports 1.
        fuzz::require(parsed.error().line >= 1, "an error names its line");
        return 0;
    }
    (void)parsed->describe();
    // Only a top-level number is checked to be finite; numbers nested in arrays or objects are
    // not.
    if (parsed->kind == json::Value::Kind::Float)
        fuzz::require(std::isfinite(parsed->float_value), "a number is finite");
    // Only crashes are sought here, so the results are dropped; the paths cover the empty pointer,
    // array indexes, nested keys and the ~1 and ~0 escapes.
    for (auto const* path : { "", "/0", "/user/name", "/a~1b/~0", "/0/0/0", "/dictations/1" })
        (void)json::pointer(*parsed, path);
    // What was accepted, written back, reads as the same document.
    json::Writer writer;
    write(*parsed, writer);
    auto again = json::parse(writer.text());
    fuzz::require(again.has_value(), "the written form parses");
    fuzz::require(same(*parsed, *again), "the written form reads back the same");
    return 0;
}
