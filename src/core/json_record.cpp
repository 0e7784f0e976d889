/*
 * Words each kind of RecordFault as a reader message; only NotARecord and Type read fault.value,
 * the kinds that set it.
 */
#include "core/json_record.hpp"

#include <fmt/format.h>

namespace oryn::json {

Error describe(RecordFault const& fault, std::string_view record, FieldInMessage field)
{
    using Kind = RecordFault::Kind;
    switch (fault.kind) {
    case Kind::NotARecord:
        return Error(fmt::format("invalid type: {}, expected {}", fault.value->describe(), record));
    case Kind::Length:
        // A too-long array gets no count: with 7 fields and 9 values the text is "invalid length
        // 9, expected fewer elements in array".
        if (fault.length > fault.fields)
            return Error(fmt::format("invalid length {}, expected fewer elements in array", fault.length));
        return Error(fmt::format("invalid length {}, expected {} elements in array", fault.length, fault.fields));
    case Kind::Duplicate:
        return Error(fmt::format("duplicate field `{}`", fault.key));
    case Kind::Missing:
        return Error(fmt::format("missing field `{}`", fault.key));
    case Kind::Type:
        if (field == FieldInMessage::Named)
            return Error(fmt::format(
                "invalid type: {}, expected {} for `{}`", fault.value->describe(), fault.expected, fault.key));
        return Error(fmt::format("invalid type: {}, expected {}", fault.value->describe(), fault.expected));
    }
    // Reached only for a kind outside the enum's values.
    return Error(fmt::format("unreadable {}", record));
}

}
