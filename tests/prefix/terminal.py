"""Runs a command in a terminal of its own and types Ctrl+C into it, as a user
at the terminal does, once the command's window has shown.

terminal.py TITLE SECONDS CMD...: runs CMD; SECONDS after the top-level window
named TITLE is mapped, types Ctrl+C; prints what the terminal showed (its
cursor controls removed) and exits with CMD's status (124 when CMD had not
ended 120 s after the Ctrl+C, or its window never showed).
"""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time

import xwindow

title, seconds, command = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
pid, terminal = pty.fork()
if pid == 0:
    # A wide terminal, so that no line of the command's output wraps.
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
    os.execvp(command[0], command)

shown_at = typed_at = None
output = b""
started = time.time()
status = None
while True:
    now = time.time()
    if shown_at is None and xwindow.find(title):
        shown_at = now
    if shown_at is not None and typed_at is None and now - shown_at >= seconds:
        os.write(terminal, b"\x03")
        typed_at = now
    if (typed_at is None and now - started > 300) or (typed_at is not None and now - typed_at > 120):
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        status = 124
        break
    ready, _, _ = select.select([terminal], [], [], 0.1)
    if ready:
        try:
            data = os.read(terminal, 4096)
        except OSError:
            data = b""
        if data:
            output += data
            continue
        done, code = os.waitpid(pid, 0)
        status = os.waitstatus_to_exitcode(code)
        break

text = output.decode(errors="replace")
# Wine's console draws a blank as "cursor forward".
text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text).replace("\r", "")
sys.stdout.write(text)
if typed_at is None:
    print("terminal.py: the window never showed; no Ctrl+C typed")
    status = 124
else:
    print("terminal.py: Ctrl+C typed %.1f s after the window showed; the command ended %.1f s later"
          % (seconds, time.time() - typed_at))
sys.exit(status)
