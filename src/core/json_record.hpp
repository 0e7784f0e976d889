#pragma once

#include "core/json_value.hpp"
#include "core/json_writer.hpp"
#include "core/result.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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
// How a record treats repeated keys and its array form is given to
// read_record by its reader: those rules differ from one record to the next.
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

// How a record's object form treats a key that occurs twice. The choice also
// sets the order in which faults are looked for, and so the one reported.
enum class RepeatedKeys {
    // A field's key met a second time is a fault; any other key may repeat.
    // Each value is read when its key is met, so the fault reported is the
    // first in the document.
    RefusedForFields,
    // The last occurrence of each field's key is the one read, as in a
    // document held as a map. Once every key is known, the required fields
    // are checked and then the values read, both in field order.
    LastWins,
    // Any key given twice, a field's or not, is a fault, found before any
    // value is read; then as LastWins.
    Refused,
};

// Whether an array is a record too: the fields' values by position.
enum class ArrayForm {
    None,
    // At most one value per field; the fields after the last value keep the
    // record's defaults.
    Prefix,
    // Exactly one value per field.
    Whole,
};

struct RecordRules {
    RepeatedKeys repeated;
    ArrayForm array;
};

// Why a value is no record. `key` and `value` point into the value read or
// into the field table, so a fault is read before either goes.
struct RecordFault {
    enum class Kind {
        NotARecord, // value: neither an object nor an array of the record's form
        Length, // length: the array's length, which the array form refuses; fields: the record's
        Duplicate, // key: the repeated key
        Missing, // key: the name of the required field
        Type, // key: the field's name; value: its value; expected: the field's type
    };

    Kind kind;
    std::string_view key;
    Value const* value = nullptr;
    std::string_view expected;
    std::size_t length = 0;
    std::size_t fields = 0;
};

// Whether a type fault's message names the field it was found in.
enum class FieldInMessage { Unnamed, Named };

// The fault in the words of the readers' messages, which the pages and the
// logs show as they are; `record` names what a value that is no record was
// expected to be.
Error describe(RecordFault const& fault, std::string_view record, FieldInMessage field);

namespace detail {

template <class Record> RecordFault type_fault(Field<Record> const& field, Value const& value)
{
    return RecordFault {
        .kind = RecordFault::Kind::Type, .key = field.name, .value = &value, .expected = expected_type(field)
    };
}

// `present[i]` tells whether a value was given for field i.
template <class Record, std::size_t N, class Present>
std::optional<RecordFault> missing_field(Fields<Record, N> const& fields, Present const& present)
{
    for (std::size_t i = 0; i < N; ++i)
        if (fields[i].required && !present[i])
            return RecordFault { .kind = RecordFault::Kind::Missing, .key = fields[i].name };
    return std::nullopt;
}

template <class Record, std::size_t N>
std::expected<Record, RecordFault> read_array(Value const& value, Fields<Record, N> const& fields, ArrayForm form)
{
    std::size_t const length = value.items.size();
    if (form == ArrayForm::Whole ? length != N : length > N)
        return std::unexpected(RecordFault { .kind = RecordFault::Kind::Length, .length = length, .fields = N });
    Record record {};
    std::array<bool, N> present {};
    for (std::size_t i = 0; i < length; ++i) {
        if (!read_field(record, fields[i], value.items[i]))
            return std::unexpected(type_fault(fields[i], value.items[i]));
        present[i] = true;
    }
    if (auto fault = missing_field(fields, present))
        return std::unexpected(*fault);
    return record;
}

// Values read as their keys are met; a field's key met again is a fault.
template <class Record, std::size_t N>
std::expected<Record, RecordFault> read_members_in_order(Value const& value, Fields<Record, N> const& fields)
{
    Record record {};
    std::array<bool, N> seen {};
    for (auto const& [key, member] : value.members) {
        std::size_t index = field_index(fields, key);
        if (index == N)
            continue;
        if (seen[index])
            return std::unexpected(RecordFault { .kind = RecordFault::Kind::Duplicate, .key = key });
        seen[index] = true;
        if (!read_field(record, fields[index], member))
            return std::unexpected(type_fault(fields[index], member));
    }
    if (auto fault = missing_field(fields, seen))
        return std::unexpected(*fault);
    return record;
}

// The last value of each field's key, read once every key is known.
template <class Record, std::size_t N>
std::expected<Record, RecordFault> read_last_members(Value const& value, Fields<Record, N> const& fields)
{
    std::array<Value const*, N> slots {};
    for (auto const& [key, member] : value.members)
        if (std::size_t index = field_index(fields, key); index < N)
            slots[index] = &member;
    if (auto fault = missing_field(fields, slots))
        return std::unexpected(*fault);
    Record record {};
    for (std::size_t i = 0; i < N; ++i)
        if (slots[i] && !read_field(record, fields[i], *slots[i]))
            return std::unexpected(type_fault(fields[i], *slots[i]));
    return record;
}

inline std::optional<RecordFault> repeated_key(Value const& value)
{
    // One pass with a set, so an object with many keys costs no more than its
    // size.
    std::unordered_set<std::string_view> seen;
    seen.reserve(value.members.size());
    for (auto const& member : value.members)
        if (!seen.insert(member.key).second)
            return RecordFault { .kind = RecordFault::Kind::Duplicate, .key = member.key };
    return std::nullopt;
}

}

// Reads a record from its JSON form under the record's rules. A field that no
// value fills keeps the record's default; keys of no field are passed over.
template <class Record, std::size_t N>
std::expected<Record, RecordFault> read_record(
    Value const& value, Fields<Record, N> const& fields, RecordRules const& rules)
{
    if (value.is_array() && rules.array != ArrayForm::None)
        return detail::read_array(value, fields, rules.array);
    if (!value.is_object())
        return std::unexpected(RecordFault { .kind = RecordFault::Kind::NotARecord, .value = &value });
    if (rules.repeated == RepeatedKeys::RefusedForFields)
        return detail::read_members_in_order(value, fields);
    if (rules.repeated == RepeatedKeys::Refused)
        if (auto fault = detail::repeated_key(value))
            return std::unexpected(*fault);
    return detail::read_last_members(value, fields);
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
