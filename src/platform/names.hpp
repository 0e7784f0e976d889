#pragma once

// The names that the native side and the pages share: window labels, event
// names and the island's states. The pages know them by these same texts.
namespace oryn::names {

// Window labels.
inline constexpr char const* main_window = "main";
inline constexpr char const* island_window = "island";
inline constexpr char const* web_window = "web";

// Events sent to the pages.
inline constexpr char const* island_event = "island";
inline constexpr char const* level_event = "level";
inline constexpr char const* history_updated_event = "history-updated";
inline constexpr char const* open_tab_event = "open-tab";

// The island's states.
inline constexpr char const* island_idle = "idle";
inline constexpr char const* island_listening = "listening";
inline constexpr char const* island_thinking = "thinking";
inline constexpr char const* island_done = "done";
inline constexpr char const* island_error = "error";

}
