#pragma once

#include "core/json_value.hpp"
#include "core/json_writer.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace oryn::json {

// One field of a record's JSON form: its key, the member it fills, and whether
// a record without it is unreadable. The member's type is the field's type:
//   std::string                 a JSON string
//   std::optional<std::string>  a JSON string, or null for none
//   bool                        true or false
//   std::int64_t                an integer written without fraction or
//                               exponent that fits 64 signed bits
//   std::optional<std::int64_t> such an integer, or null for none
// How a record treats repeated keys, missing fields and its array form stays
// with its reader: those rules differ from one record to the next.
template <class Record> struct Field {
    using Member = std::variant<std::string Record::*, std::optional<std::string> Record::*, bool Record::*,
        std::int64_t Record::*, std::optional<std::int64_t> Record::*>;

    std::string_view name;
    Member member;
    bool required = false;
};

template <class Record, std::size_t N> using Fields = std::array<Field<Record>, N>;

// The index of the field with this key (exact, case-sensitive comparison), or
// N for any other key.
template <class Record, std::size_t N> std::size_t field_index(Fields<Record, N> const& fields, std::string_view key)
{
    for (std::size_t i = 0; i < N; ++i)
        if (fields[i].name == key)
            return i;
    return N;
}

// What a field's type expects, as the readers' messages name it.
template <class Record> std::string_view expected_type(Field<Record> const& field)
{
    struct Visitor {
        std::string_view operator()(std::string Record::*) const { return "a string"; }
        std::string_view operator()(std::optional<std::string> Record::*) const { return "a string"; }
        std::string_view operator()(bool Record::*) const { return "a boolean"; }
        std::string_view operator()(std::int64_t Record::*) const { return "i64"; }
        std::string_view operator()(std::optional<std::int64_t> Record::*) const { return "i64"; }
    };
    return std::visit(Visitor {}, field.member);
}

// Stores the value in the field's member; false, leaving the record as it
// was, when the value's type is not the field's.
template <class Record> bool read_field(Record& record, Field<Record> const& field, Value const& value)
{
    struct Visitor {
        Record& record;
        Value const& value;
        bool operator()(std::string Record::*member) const
        {
            if (!value.is_string())
                return false;
            record.*member = value.text;
            return true;
        }
        bool operator()(std::optional<std::string> Record::*member) const
        {
            if (value.is_null()) {
                (record.*member).reset();
                return true;
            }
            if (!value.is_string())
                return false;
            record.*member = value.text;
            return true;
        }
        bool operator()(bool Record::*member) const
        {
            if (!value.is_bool())
                return false;
            record.*member = value.boolean;
            return true;
        }
        bool operator()(std::int64_t Record::*member) const
        {
            if (value.kind != Value::Kind::Int)
                return false;
            record.*member = value.int_value;
            return true;
        }
        bool operator()(std::optional<std::int64_t> Record::*member) const
        {
            if (value.is_null()) {
                (record.*member).reset();
                return true;
            }
            if (value.kind != Value::Kind::Int)
                return false;
            record.*member = value.int_value;
            return true;
        }
    };
    return std::visit(Visitor { record, value }, field.member);
}

// Writes the record as one object holding every field in order; an absent
// optional value is written as null.
template <class Record, std::size_t N>
void write_record(Record const& record, Fields<Record, N> const& fields, Writer& writer)
{
    struct Visitor {
        Record const& record;
        Writer& writer;
        void operator()(std::string Record::*member) const { writer.string(record.*member); }
        void operator()(std::optional<std::string> Record::*member) const { writer.optional_string(record.*member); }
        void operator()(bool Record::*member) const { writer.boolean(record.*member); }
        void operator()(std::int64_t Record::*member) const { writer.integer(record.*member); }
        void operator()(std::optional<std::int64_t> Record::*member) const
        {
            if (record.*member)
                writer.integer(*(record.*member));
            else
                writer.null();
        }
    };
    writer.begin_object();
    for (auto const& field : fields) {
        writer.key(field.name);
        std::visit(Visitor { record, writer }, field.member);
    }
    writer.end_object();
}

}
