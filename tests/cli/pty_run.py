#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal of a given width, as a user at a terminal would: types a
line at each password prompt, reads everything the program shows and replays it on a model of
the terminal's screen (carriage return, line feed, backspace, wrapping at the right edge, East
Asian wide characters two columns wide) to tell how many rows it took and how far right it
reached. Prints, one per line:

  status=N       the exit status (or -signal)
  advances=N     how often the cursor went down to a new row (line feeds and wraps)
  widest=N       the rightmost column reached
  escapes=0|1    whether an ESC byte was shown
  stderr=N       bytes of standard error, when --stderr-pipe put it on a pipe
  output=N       bytes the terminal showed

and then those stderr bytes and those output bytes as they are.

  pty_run.py [--columns N] [--type LINE]... [--stderr-pipe] -- PROGRAM ARG...
"""
import argparse
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time
import unicodedata

PROMPT = b'assword: '


def columns_of(ch):
    if unicodedata.combining(ch):
        return 0
    return 2 if unicodedata.east_asian_width(ch) in ('W', 'F') else 1


def replay(text, width):
    """How often the cursor goes down a row, the rightmost column reached, and whether an ESC
    came, when `text` is shown on a terminal of `width` columns that wraps at its right
    edge."""
    row, col, widest, escapes = 0, 0, 0, False
    for ch in text:
        if ch == '\r':
            col = 0
        elif ch == '\n':
            row, col = row + 1, 0
        elif ch == '\b':
            col = max(0, col - 1)
        elif ch == '\x1b':
            escapes = True
        elif ch >= ' ':
            w = columns_of(ch)
            if col + w > width:
                row, col = row + 1, 0
            col += w
            widest = max(widest, col)
    return row, widest, escapes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--columns', type=int, default=80)
    parser.add_argument('--type', action='append', default=[])
    parser.add_argument('--stderr-pipe', action='store_true')
    parser.add_argument('command', nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ['--'] else args.command

    err_read, err_write = os.pipe() if args.stderr_pipe else (None, None)
    pid, fd = pty.fork()
    if pid == 0:
        if err_write is not None:
            os.dup2(err_write, 2)
        os.execvp(command[0], command)
    if err_write is not None:
        os.close(err_write)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack('HHHH', 24, args.columns, 0, 0))

    shown, errors, to_type = b'', b'', list(args.type)
    prompts_seen = 0
    deadline = time.time() + 600
    open_fds = [fd] + ([err_read] if err_read is not None else [])
    while open_fds and time.time() < deadline:
        ready, _, _ = select.select(open_fds, [], [], 1)
        for r in ready:
            try:
                data = os.read(r, 65536)
            except OSError:
                data = b''
            if not data:
                open_fds.remove(r)
                continue
            if r == fd:
                shown += data
                while to_type and shown.count(PROMPT) > prompts_seen:
                    prompts_seen += 1
                    os.write(fd, to_type.pop(0).encode() + b'\r')
            else:
                errors += data
    _, status = os.waitpid(pid, 0)
    advances, widest, escapes = replay(shown.decode('utf-8', errors='replace'), args.columns)
    header = ('status=%d\nadvances=%d\nwidest=%d\nescapes=%d\nstderr=%d\noutput=%d\n' %
              (os.waitstatus_to_exitcode(status), advances, widest, escapes, len(errors),
               len(shown)))
    sys.stdout.buffer.write(header.encode() + errors + shown)


if __name__ == '__main__':
    main()
