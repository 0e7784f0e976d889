"""The program that runs inside a terminal emulator: it records every byte the
terminal sends it and every SIGINT, as a program the user runs there would
receive them.

Usage: terminal_recorder.py OUT_FILE SELECTABLE_WORD

The terminal stays in its line discipline's signal mode (Ctrl+C is SIGINT, as
for any program), but neither echoes nor waits for a line, so each byte is
appended to OUT_FILE as it comes. Each SIGINT appends one line to
OUT_FILE + ".sigint". Bracketed paste is switched on, as shells do. The screen
shows SELECTABLE_WORD alone on its first line, for the test to select, and
OUT_FILE + ".ready" appears once all is in place.
"""

import os
import signal
import sys
import termios


def main():
    out_file, word = sys.argv[1], sys.argv[2]

    def interrupted(*_):
        with open(out_file + ".sigint", "a", encoding="utf-8") as file:
            file.write("SIGINT\n")

    signal.signal(signal.SIGINT, interrupted)
    fd = sys.stdin.fileno()
    attributes = termios.tcgetattr(fd)
    # No canonical lines, no echo, no literal-next (so Ctrl+V arrives as 0x16);
    # signals stay on.
    attributes[3] &= ~(termios.ICANON | termios.ECHO | termios.IEXTEN)
    attributes[6][termios.VMIN] = 1
    attributes[6][termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW, attributes)

    os.write(sys.stdout.fileno(), b"\x1b[?2004h\x1b[H\x1b[2J" + word.encode("utf-8") + b"\r\n")
    with open(out_file, "ab", buffering=0) as out:
        open(out_file + ".ready", "w").close()
        while True:
            try:
                data = os.read(fd, 4096)
            except InterruptedError:
                continue
            if not data:
                return
            out.write(data)


if __name__ == "__main__":
    main()
