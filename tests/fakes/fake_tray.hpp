#pragma once

#include "platform/tray.hpp"

#include <optional>
#include <string>
#include <vector>

namespace oryn::fakes {

// A tray facility that keeps the options it was built with; choose() plays a
// menu choice through the registered handler.
class FakeTray final : public platform::Tray {
public:
    std::optional<std::string> refuse_with;

    Result<void> build(platform::TrayOptions options) override
    {
        ++build_count;
        if (refuse_with)
            return fail(*refuse_with);
        built = std::move(options);
        return {};
    }

    void choose(std::string const& item_id)
    {
        if (built && built->on_menu_event)
            built->on_menu_event(item_id);
    }

    std::optional<platform::TrayOptions> built;
    int build_count = 0;
};

}
