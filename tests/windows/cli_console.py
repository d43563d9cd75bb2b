#!/usr/bin/env python3
"""sorvane-zip.exe in a Windows console under Wine, as a user at `cmd` meets it: the console's
code pages stay as the user set them (the program used to leave `chcp 65001` behind, and a
Shift_JIS file typed afterwards was garbled), Japanese text still shows right and a typed
Japanese password is read right (asked for twice), the progress line is plain text (no
literal "[K" where the console has no escape sequences), and Ctrl-C or
closing the console while an archive is written leaves no hidden `.NAME.zip.<hex>.tmp` behind,
with Wine reporting Windows 7 and Windows 10.

The console is Wine's on a pseudo-terminal (what it shows comes back with Wine's own cursor
sequences, which are taken out before looking), or a console window in the X server that
xvfb-run gives this script, closed through its close message.

  cli_console.py SORVANE_ZIP_EXE CONSOLE_CLOSER_EXE

Needs wine on PATH; WINEPREFIX and WINEDEBUG are taken from the environment."""
import os
import pty
import random
import re
import select
import shutil
import subprocess
import sys
import tempfile
import termios
import time
import zipfile

CURSOR_SEQUENCE = re.compile(rb'\x1b\[([0-9;?]*)([A-Za-z])')


def without_cursor_sequences(shown):
    """What Wine's console showed, its cursor sequences taken out; a move to the right (which it
    draws for blanks) becomes that many blanks."""
    def blanks(match):
        if match.group(2) == b'C':
            return b' ' * int(match.group(1) or b'1')
        return b''
    return CURSOR_SEQUENCE.sub(blanks, shown)


def wine_path(path):
    return 'Z:' + path.replace('/', '\\')


def check(ok, what):
    if not ok:
        raise AssertionError(what)


def ready_prefix():
    """The prefix the tests share, made ready on first use (fonts, hidden dot-files)."""
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run([os.path.join(here, 'wine_prefix.sh'), os.environ['WINEPREFIX']], check=True)


def environment(locale='ja_JP.UTF-8'):
    return dict(os.environ, LANG=locale, LC_ALL=locale)


def on_terminal(command, interrupt_when=None, locale='ja_JP.UTF-8', lines=()):
    """Runs `command` on a pseudo-terminal; returns (exit status, what it showed without Wine's
    cursor sequences, whether Ctrl-C was typed). With `interrupt_when` (a function), Ctrl-C is
    typed once it returns true; each of `lines` is typed at a password prompt."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(command[0], command, environment(locale))
    shown, typed, to_type = b'', False, list(lines)
    deadline = time.time() + 600
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            if not data:
                break
            shown += data

        # Wine's console takes typed text for a pending read only: it puts the terminal into
        # raw mode while one waits, and a line typed before that is lost to it.
        prompts = without_cursor_sequences(shown).count(b'assword: ')
        reading = not termios.tcgetattr(fd)[3] & termios.ICANON
        if to_type and prompts > len(lines) - len(to_type) and reading:
            os.write(fd, to_type.pop(0).encode('utf-8') + b'\r')
        if interrupt_when and not typed and interrupt_when():
            os.write(fd, b'\x03')
            typed = True
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), without_cursor_sequences(shown), typed


def code_pages_left_as_found(exe, work):
    """In one cmd session set to code page 932, the program writes its output and a Japanese
    name, and the session is still in code page 932 afterwards."""
    missing = os.path.join(work, '資料', 'ない.txt')
    os.makedirs(os.path.join(work, '資料'))
    for before in ('932', '437'):
        status, shown, _ = on_terminal(
            ['wine', 'cmd', '/c', 'chcp %s & %s --version & %s create %s %s --no-password & chcp'
             % (before, wine_path(exe), wine_path(exe), wine_path(os.path.join(work, 'o.zip')),
                wine_path(missing))])
        text = shown.decode('utf-8', errors='replace')
        pages = re.findall(r'(?:code page|コード ページ): (\d+)', text)  # chcp's own words
        check(pages == [before, before], '%s: code pages %s in %r' % (before, pages, text))
        check('sorvane-zip 1.' in text, '%s: %r' % (before, text))
        check('資料\\ない.txt' in text, '%s: the Japanese name is not shown: %r' % (before, text))


def progress_is_plain_text(exe, work):
    """The progress line of a job of several files with long names redraws itself with carriage
    returns and spaces only: no "[K" shows, and it stays on its line."""
    folder = os.path.join(work, 'in')
    os.makedirs(folder)
    rng = random.Random(5)
    for i in range(3):
        with open(os.path.join(folder, 'a-file-with-a-rather-long-name-number-%d.bin' % i),
                  'wb') as f:
            f.write(rng.randbytes(3 << 20))
    status, shown, _ = on_terminal(['wine', exe, 'create', wine_path(os.path.join(work, 'p.zip')),
                                    wine_path(folder), '--no-password'])
    check(status == 0, 'exit %d: %r' % (status, shown[-500:]))
    check(b'%' in shown, 'no progress line: %r' % shown[-500:])
    check(b'[K' not in shown and b'\x1b' not in shown, 'control sequences: %r' % shown[-500:])
    check(shown.count(b'\n') <= 1, 'the line went down %d times: %r'
          % (shown.count(b'\n'), shown[-500:]))


def typed_password_asked_twice(exe, work):
    """Typed at the console (read as UTF-16, whatever its code page), the password is asked for
    twice; the same twice makes the archive, in the code page of the system (932 here), and two
    that differ make none."""
    with open(os.path.join(work, 'a.txt'), 'wb') as f:
        f.write(b'alpha')
    password = '秘密のパスワード-12'
    for second, status in ((password, 0), (password + 'x', 2)):
        target = os.path.join(work, 'typed%d.zip' % status)
        code, shown, _ = on_terminal(['wine', exe, 'create', wine_path(target),
                                      wine_path(os.path.join(work, 'a.txt')), '--password-stdin'],
                                     lines=(password, second))
        text = shown.decode('utf-8', errors='replace')
        check(code == status, 'exit %d: %r' % (code, text))
        check('Verify password: ' in text and password not in text, repr(text))
        if status == 0:
            with zipfile.ZipFile(target) as z:
                check(z.read('a.txt', pwd=password.encode('cp932')) == b'alpha', 'password')
        else:
            check('the two passwords typed differ' in text, repr(text))
            check(not os.path.exists(target), 'an archive was written')


def big_input(work, size):
    folder = os.path.join(work, 'big')
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, 'big.bin'), 'wb') as f:
        f.write(random.Random(size).randbytes(size))
    return folder


def private_files(folder):
    return [name for name in os.listdir(folder) if name.endswith('.tmp')]


def interrupted(exe, work, stop):
    """Runs create over growing input until `stop` ends it while the archive is written (the
    private file exists and the archive is not there yet); returns what is left in the target's
    folder."""
    out = os.path.join(work, 'out')
    for size in (64 << 20, 256 << 20, 1 << 30):
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        folder = big_input(work, size)
        target = os.path.join(out, 'big.zip')
        if stop(exe, target, folder, out):
            return sorted(os.listdir(out))
    raise AssertionError('the job always ended before it could be stopped')


def writing(out):
    def seen():
        names = private_files(out)
        return bool(names) and os.path.getsize(os.path.join(out, names[0])) > 0
    return seen


def by_ctrl_c(exe, target, folder, out):
    _, _, typed = on_terminal(['wine', exe, 'create', wine_path(target), wine_path(folder),
                               '--no-password', '--threads', '1'], writing(out))
    time.sleep(1)
    return typed and not os.path.exists(target)


def by_closing_the_console(closer):
    def stop(exe, target, folder, out):
        name = os.path.basename(exe)
        console = subprocess.Popen(
            ['wine', 'wineconsole', 'cmd', '/c', '%s create %s %s --no-password --threads 1'
             % (wine_path(exe), wine_path(target), wine_path(folder))], env=environment(),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seen, closed = writing(out), False
        deadline = time.time() + 300
        while console.poll() is None and time.time() < deadline:
            if not closed and seen():
                closed = subprocess.run(['wine', closer, name], env=environment(),
                                        stdout=subprocess.PIPE).returncode == 0
            time.sleep(0.05)
        console.wait()
        time.sleep(1)
        return closed and not os.path.exists(target)
    return stop


def windows_version(exe, work, version):
    """A copy of the program under its own name, which Wine reports `version` to."""
    name = 'sorvane-zip-%s.exe' % version
    copy = os.path.join(work, name)
    shutil.copy(exe, copy)
    subprocess.run(['wine', 'reg', 'add', 'HKCU\\Software\\Wine\\AppDefaults\\' + name, '/v',
                    'Version', '/d', version, '/f'], env=environment(), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return copy


def interruptions_leave_nothing(closer):
    def case(exe, work):
        for version in ('win7', 'win10'):
            copy = windows_version(exe, work, version)
            for how, stop in (('Ctrl-C', by_ctrl_c), ('closing the console',
                                                      by_closing_the_console(closer))):
                left = interrupted(copy, work, stop)
                check(left == [], '%s, %s: left %s' % (version, how, left))
    case.__name__ = 'interruptions_leave_nothing'
    return case


def main():
    ready_prefix()
    exe, closer = sys.argv[1], sys.argv[2]
    cases = [code_pages_left_as_found, progress_is_plain_text, typed_password_asked_twice,
             interruptions_leave_nothing(closer)]
    failures = 0
    for case in cases:
        with tempfile.TemporaryDirectory(prefix='sorvane-console-') as work:
            try:
                case(exe, work)
                print('ok   %s' % case.__name__)
            except AssertionError as e:
                failures += 1
                print('FAIL %s: %s' % (case.__name__, e))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
