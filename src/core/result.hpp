#pragma once

#include <expected>
#include <string>
#include <utility>

namespace oryn {

// The error that crosses module boundaries: a text meant for the reader it is
// addressed to (French for the user, the component's own English for platform
// failures). Modules with richer error kinds use their own error types with
// std::expected and turn them into this at the edge.
struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text)
        : message(std::move(text))
    {
    }

    friend bool operator==(Error const&, Error const&) = default;
};

// std::expected that may not be dropped unread: ignoring a failure must be
// written out, as (void)call(). It converts to and from the plain
// std::expected of the same types, so the standard's monadic operations
// compose with it.
template <class T, class E = Error> class [[nodiscard]] Result : public std::expected<T, E> {
public:
    using std::expected<T, E>::expected;
    Result() = default;
    Result(std::expected<T, E> value)
        : std::expected<T, E>(std::move(value))
    {
    }
};

inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }

}
