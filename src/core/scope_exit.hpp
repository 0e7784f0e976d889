#pragma once

#include <utility>

namespace oryn {

// Runs a function when the scope ends, however it ends: a return, an early
// return or an exception. For releases that must happen on every way out.
template <class F> class ScopeExit {
public:
    explicit ScopeExit(F function)
        : m_function(std::move(function))
    {
    }
    ~ScopeExit() { m_function(); }
    ScopeExit(ScopeExit const&) = delete;
    ScopeExit& operator=(ScopeExit const&) = delete;

private:
    F m_function;
};

}
