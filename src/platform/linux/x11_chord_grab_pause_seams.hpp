#pragma once

namespace oryn::platform::grab_pause_seams {

// Called by a pause of the chord grabs between its two steps, with the
// registry lock held; tests set it to widen the gap between the two requests.
// Null in the program.
extern void (*between_steps)();

}
