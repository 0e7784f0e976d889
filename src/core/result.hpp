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

template <class T, class E = Error> using Result = std::expected<T, E>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }

}
