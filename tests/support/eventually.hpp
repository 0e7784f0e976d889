#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace oryn::testing {

// Polls a condition until it holds, for a generous while: a slow or busy
// machine only makes the wait longer, never the test wrong. True once it
// holds; false when the bound passed first.
inline bool eventually(
    std::function<bool()> const& condition, std::chrono::milliseconds bound = std::chrono::seconds(60))
{
    auto const deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}
