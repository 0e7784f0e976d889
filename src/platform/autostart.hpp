#pragma once

#include "core/result.hpp"

namespace oryn::platform {

// Start at login for the current user. Each call changes the registration at
// once; errors carry the system's own English description.
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Result<void> enable() = 0;
    virtual Result<void> disable() = 0;
    virtual Result<bool> is_enabled() = 0;
};

}
