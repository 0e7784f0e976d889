#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace oryn::testing {

// Gives an environment variable a value (or none: unset) for the object's
// life, then puts back what the process had before, so that one test's
// setting never leaks into the next.
class ScopedEnv {
public:
    ScopedEnv(char const* name, std::optional<std::string> const& value)
        : m_name(name)
    {
        if (char const* previous = std::getenv(name))
            m_previous = previous;
        set(value);
    }

    ~ScopedEnv() { set(m_previous); }

    ScopedEnv(ScopedEnv const&) = delete;
    ScopedEnv& operator=(ScopedEnv const&) = delete;

private:
    void set(std::optional<std::string> const& value) const
    {
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

    std::string m_name;
    std::optional<std::string> m_previous;
};

}
