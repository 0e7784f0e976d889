#!/bin/sh
# The fixture of the tests that drive the desktop itself (keys, the sound
# server): they need scripts/desktop-session's X server and PulseAudio. Run
# outside one, this one test fails with the reason, and CTest leaves the cases
# that need it unrun instead of failing each on its own.
set -eu
[ -n "${DISPLAY:-}" ] || { echo "no X display: run the tests inside scripts/desktop-session" >&2; exit 1; }
xdpyinfo >/dev/null || { echo "the X server of DISPLAY=$DISPLAY does not answer" >&2; exit 1; }
pactl info >/dev/null || { echo "no PulseAudio server answers: run the tests inside scripts/desktop-session" >&2; exit 1; }
echo "desktop ready: X display $DISPLAY and a sound server"
