#!/usr/bin/env python3
"""The Windows window under Wine, driven with xdotool inside a Wine virtual desktop on an X
server (run it under xvfb-run): started with a folder and pwd=, the compress button pressed
from the keyboard (Space, and Enter as on a focused button), the archive checked, the clipboard
read; a long name shown by its end and a long entry with the list's scroll bar; the encryption
check box clicked and toggled by Space, and the AES-256 archive it makes; and every message box
of the job, the main window and the help window photographed.

  gui_test.py SORVANE_EXE CLIPBOARD_PROBE_EXE WINDOW_PROBE_EXE SCREENSHOT_FOLDER [SCENARIO...]

Needs wine, xdotool and ImageMagick's import and convert; WINEPREFIX comes from the
environment (a prefix with the Japanese fonts mapped, see scripts/windows.sh)."""
import os
import subprocess
import sys
import shutil
import time
import zipfile

DESKTOP = 'Sorvane'
GEOMETRY = (1100, 620)
LOCALE = 'ja_JP.UTF-8'
PASSWORD = 'kx7v2pq9wz4m3n'  # 14 characters, as the generator makes them
STEP = 1.2  # seconds for Wine to react to a key


def env():
    return dict(os.environ, LANG=LOCALE, LC_ALL=LOCALE, WINEDEBUG='-all')


# The files of the test lie on the prefix's drive C:, as a user's would.
WORK_FOLDER = 'Sorvane-test'


def wine_path(path):
    drive_c = os.path.join(os.environ['WINEPREFIX'], 'drive_c') + '/'
    if path.startswith(drive_c):
        return 'C:\\' + path[len(drive_c):].replace('/', '\\')
    return 'Z:' + path.replace('/', '\\')


class Desktop:
    """One run of the program in its own Wine virtual desktop."""

    def __init__(self, program, args):
        self.process = subprocess.Popen(
            ['wine', 'explorer', '/desktop=%s,%dx%d' % ((DESKTOP,) + GEOMETRY), program] + args,
            env=env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = None
        for _ in range(100):
            r = subprocess.run(['xdotool', 'search', '--name', '^%s - Wine desktop$' % DESKTOP],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            if r.stdout.strip():
                self.window = r.stdout.split()[0]
                break
            time.sleep(0.2)
        if self.window is None:
            raise AssertionError('the Wine desktop did not appear')
        time.sleep(3 * STEP)  # the program's window is drawn
        subprocess.run(['xdotool', 'windowfocus', self.window], stderr=subprocess.DEVNULL)

    def keys(self, *keys):
        for key in keys:
            subprocess.run(['xdotool', 'key', '--clearmodifiers', key])
            time.sleep(0.3)
        time.sleep(STEP)

    def click(self, x, y):
        """A left click at a point of the Wine desktop, and the pointer moved off the window
        (so that no tooltip covers it)."""
        subprocess.run(['xdotool', 'mousemove', '--window', self.window, str(x), str(y),
                        'click', '1'])
        time.sleep(STEP)
        subprocess.run(['xdotool', 'mousemove', '--window', self.window, '5', str(GEOMETRY[1] - 5)])
        time.sleep(STEP)

    def type(self, text):
        subprocess.run(['xdotool', 'type', '--delay', '80', text])
        time.sleep(STEP)

    def shot(self, path):
        """The desktop's content without its empty background."""
        raw = path + '.raw.png'
        subprocess.run(['import', '-window', 'root', raw], check=True)
        subprocess.run(['convert', raw, '-crop', '%dx%d+0+0' % GEOMETRY, '+repage', '-fuzz', '3%',
                        '-trim', '+repage', path], check=True)
        os.remove(raw)

    def ended(self, timeout=20):
        try:
            self.process.wait(timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            return False

    def close(self):
        if self.process.poll() is None:
            self.keys('alt+F4')
        if not self.ended(5):
            subprocess.run(['wineserver', '-k'], env=env())
            self.process.wait()


def check(ok, what):
    if not ok:
        raise AssertionError(what)


def clipboard(probe):
    r = subprocess.run(['wine', probe], env=env(), stdout=subprocess.PIPE, text=True)
    return dict(line.split(': ', 1) for line in r.stdout.splitlines() if ': ' in line)


def shown(probe):
    """What the main window of the running program shows, as the window probe reports it from
    the program's desktop."""
    r = subprocess.run(['wine', probe, DESKTOP], env=env(), stdout=subprocess.PIPE, text=True)
    return dict(line.split(': ', 1) for line in r.stdout.splitlines() if ': ' in line)


def make_tree(root):
    files = {'資料/報告書.txt': 'こんにちは\n' * 50, '資料/サブ/データ.txt': 'データ\n',
             '資料/表.csv': 'a,b\n1,2\n', 'one.txt': 'one\n', 'hidden.txt': 'hidden\n'}
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
    # A hidden file named on the command line is left out by the attribute filter: message 5.
    subprocess.run(['wine', 'attrib', '+h', wine_path(os.path.join(root, 'hidden.txt'))],
                   env=env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return files


# From the first control (パスワード生成): Tab reaches 圧縮 after Edit1, 作成ファイル and Edit2.
TO_COMPRESS = ['Tab'] * 4
TO_EDIT2 = ['Tab'] * 3
TO_HELP = ['Tab'] * 6


def ready_prefix():
    """The prefix the tests share, made ready on first use (fonts, hidden dot-files)."""
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run([os.path.join(here, 'wine_prefix.sh'), os.environ['WINEPREFIX']], check=True)


def main():
    ready_prefix()
    program, probe, window_probe, shots = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    chosen = sys.argv[5:]
    os.makedirs(shots, exist_ok=True)
    subprocess.run(['wineserver', '-p'], env=env())  # keep the clipboard between programs
    results = []

    def scenario(name, run):
        try:
            run()
            results.append((name, None))
            print('ok   %s' % name, flush=True)
        except Exception as e:  # a failed check, or a tool that broke
            results.append((name, str(e) or type(e).__name__))
            print('FAIL %s: %s' % (name, e), flush=True)

    work = os.path.join(os.environ['WINEPREFIX'], 'drive_c', WORK_FOLDER)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    files = make_tree(work)
    folder = wine_path(os.path.join(work, '資料'))
    archive = os.path.join(work, '資料.zip')

    def compress():
        d = Desktop(program, [folder, 'pwd=' + PASSWORD])
        d.shot(os.path.join(shots, 'form1.png'))
        d.keys(*TO_COMPRESS, 'space')
        d.shot(os.path.join(shots, 'message6-password-copied.png'))
        # Message 6 says the password is on the clipboard: it is, with the formats that keep
        # it out of the clipboard history and the cloud clipboard.
        board = clipboard(probe)
        check(board.get('text') == PASSWORD, 'the clipboard holds %r' % board.get('text'))
        check(board.get('CanIncludeInClipboardHistory') == '0' and
              board.get('CanUploadToCloudClipboard') == '0' and
              board.get('ExcludeClipboardContentFromMonitorProcessing') not in (None, 'absent'),
              'the exclusion formats: %s' % board)
        d.keys('Return')
        check(d.ended(), 'the program did not end after the job started with items')
        with zipfile.ZipFile(archive, metadata_encoding='cp932') as z:
            names = sorted(z.namelist())
            # Names relative to the folder of the first entry: the folder's own name first.
            check(names == sorted(n for n in files if n.startswith('資料/')),
                  'the archive holds %s' % names)
            for n in names:
                check(z.read(n, pwd=PASSWORD.encode()).decode() == files[n],
                      'other data in ' + n)
        # Windows keeps clipboard data after its program has ended; Wine keeps it too, except
        # when its virtual desktop closes in the same moment, so this is told, not checked.
        if clipboard(probe).get('text') != PASSWORD:
            print('note: the clipboard did not keep the password after the program ended')

    def overwrite():
        # The archive of the first scenario is there: message 2, then the job replaces it.
        # Enter on the focused 圧縮 presses it, as Space does.
        before = os.path.getsize(archive)
        d = Desktop(program, [folder, 'pwd=' + PASSWORD])
        d.keys(*TO_COMPRESS, 'Return')
        d.shot(os.path.join(shots, 'message2-overwrite.png'))
        d.keys('Return')  # Yes
        d.keys('Return')  # message 6
        check(d.ended(), 'the program did not end')
        with zipfile.ZipFile(archive) as z:
            z.setpassword(PASSWORD.encode())
            check(z.testzip() is None, 'the new archive is damaged')
        check(os.path.getsize(archive) == before, 'the replaced archive differs in size')

    def no_name():
        d = Desktop(program, [folder, 'pwd=' + PASSWORD])
        d.keys(*TO_EDIT2, 'End', 'shift+Home', 'Delete', 'Tab', 'space')
        d.shot(os.path.join(shots, 'message1-no-archive-name.png'))
        d.keys('Return')
        check(not d.ended(2), 'the program ended after message 1')
        d.close()

    def no_password():
        os.remove(archive)
        d = Desktop(program, [folder])
        d.keys(*TO_COMPRESS, 'space')
        d.shot(os.path.join(shots, 'message3-no-password.png'))
        d.keys('Tab', 'space')  # No
        check(not d.ended(2), 'the program ended after No')
        check(not os.path.exists(archive), 'an archive was written after No')
        d.close()

    def short_password():
        d = Desktop(program, [folder, 'pwd=short'])
        d.keys(*TO_COMPRESS, 'space')
        d.shot(os.path.join(shots, 'message4-short-password.png'))
        d.keys('Tab', 'space')  # No
        check(not os.path.exists(archive), 'an archive was written after No')
        d.close()

    def not_all_processed():
        one = wine_path(os.path.join(work, 'one.txt'))
        hidden = wine_path(os.path.join(work, 'hidden.txt'))
        d = Desktop(program, [one, hidden, 'pwd=' + PASSWORD])
        d.keys(*TO_COMPRESS, 'space')
        d.shot(os.path.join(shots, 'message5-not-all-processed.png'))
        d.keys('Return')
        check(d.ended(), 'the program did not end')
        with zipfile.ZipFile(os.path.join(work, 'one.zip')) as z:
            check(z.namelist() == ['one.txt'], 'one.zip holds %s' % z.namelist())

    def password_not_storable():
        # "ä" has no exact form in code page 932: the job refuses the password before any
        # question, writes nothing and keeps the window open.
        d = Desktop(program, [folder, 'pwd=pässwörd-1234'])
        d.keys(*TO_COMPRESS, 'space')
        d.shot(os.path.join(shots, 'message-password-not-storable.png'))
        d.keys('Return')
        check(not d.ended(2), 'the program ended after the refusal')
        check(not os.path.exists(archive), 'an archive was written with a refused password')
        d.close()

    def nothing_archived():
        # A folder without files: no archive, and the box that says so instead of message 6.
        empty = os.path.join(work, '空')
        os.makedirs(empty, exist_ok=True)
        d = Desktop(program, [wine_path(empty), 'pwd=' + PASSWORD])
        d.keys(*TO_COMPRESS, 'space')
        d.shot(os.path.join(shots, 'message-nothing-archived.png'))
        d.keys('Return')
        check(d.ended(), 'the program did not end')
        check(not os.path.exists(os.path.join(work, '空.zip')), 'an archive was written')

    def failure():
        # An archive name whose type cannot be created.
        d = Desktop(program, [folder, 'pwd=' + PASSWORD])
        d.keys(*TO_EDIT2, 'End', 'BackSpace', 'BackSpace', 'BackSpace')
        d.type('exe')
        d.keys('Tab', 'space')
        d.shot(os.path.join(shots, 'message7-error.png'))
        d.keys('Return')
        check(d.ended(), 'the program did not end after message 7')

    def help_window():
        # Opened by Enter on 説　明 and closed by Esc; opened by Space and closed by Enter on the
        # focused 閉じる (SendTo, C:\ProgramData, 閉じる): then Alt+F4 reaches the main window,
        # which ends the program (with the help window still open it would close that instead).
        d = Desktop(program, [])
        d.keys(*TO_HELP, 'Return')
        d.shot(os.path.join(shots, 'form2.png'))
        d.keys('Escape')
        d.keys('space')
        d.keys('Tab', 'Tab', 'Return')
        d.keys('alt+F4')
        ended = d.ended(5)
        d.close()
        check(ended, 'the help window did not close on Enter on 閉じる')

    def long_names():
        # An entry wider than the list and an archive name longer than its field: the list
        # scrolls sideways to the entry's end, the field shows the end of the name.
        long = os.path.join(work, '見積書と図面と仕様説明の控え' * 5)
        os.makedirs(long, exist_ok=True)
        with open(os.path.join(long, 'a.txt'), 'w') as f:
            f.write('a\n')
        d = Desktop(program, [wine_path(long), 'pwd=' + PASSWORD])
        d.shot(os.path.join(shots, 'form1-long-name.png'))
        seen = shown(window_probe)
        check(int(seen.get('edit2-length', 0)) == len(wine_path(long)) + 4,
              'the archive name is not the proposed one: %s' % seen)
        check(seen.get('edit2-last-in-view') == 'yes' and seen.get('edit2-first-in-view') == 'no',
              'the archive-name field does not show the end of the name: %s' % seen)
        check(int(seen.get('list-extent', 0)) > int(seen.get('list-width', 0)) and
              seen.get('list-hscroll') == 'shown',
              'the list has no horizontal scroll bar for its long entry: %s' % seen)
        d.close()

    def aes():
        # Every start is at the traditional cipher. A click on the box chooses AES-256; Space on
        # it (the click gave it the focus) goes back and forth; from the box Tab comes round to
        # the first control, then as always to 圧縮. The entries are WinZip AES-256 (method 99,
        # the 0x9901 field with strength 3) and 7-Zip opens them with the password.
        if os.path.exists(archive):
            os.remove(archive)
        d = Desktop(program, [folder, 'pwd=' + PASSWORD])
        seen = shown(window_probe)
        check(seen.get('aes-check') == 'unchecked' and seen.get('aes-enabled') == 'yes',
              'the encryption box at the start: %s' % seen)
        x, y = (int(v) for v in seen['aes-click-at'].split())
        d.click(x, y)
        check(shown(window_probe).get('aes-check') == 'checked', 'the click did not tick the box')
        d.keys('space')
        check(shown(window_probe).get('aes-check') == 'unchecked', 'Space did not clear the box')
        d.keys('space')
        check(shown(window_probe).get('aes-check') == 'checked', 'Space did not tick the box')
        d.shot(os.path.join(shots, 'form1-aes.png'))
        d.keys('Tab', *TO_COMPRESS, 'space')
        d.keys('Return')  # message 6
        check(d.ended(), 'the program did not end after the job started with items')
        with zipfile.ZipFile(archive, metadata_encoding='cp932') as z:
            infos = z.infolist()
            check(sorted(i.filename for i in infos) ==
                  sorted(n for n in files if n.startswith('資料/')),
                  'the archive holds %s' % [i.filename for i in infos])
            for i in infos:
                check(i.compress_type == 99 and i.flag_bits & 1, '%s is not AES' % i.filename)
                check(b'\x01\x99\x07\x00\x02\x00AE\x03' in i.extra,
                      '%s has no AES-256 field: %r' % (i.filename, i.extra))
        if shutil.which('7zz'):
            r = subprocess.run(['7zz', 'l', '-slt', '-p' + PASSWORD, archive],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            methods = [l for l in r.stdout.splitlines() if l.startswith('Method = ')]
            check(r.returncode == 0 and methods and
                  all(m.startswith('Method = AES-256') for m in methods),
                  '7-Zip lists %s' % methods)
            r = subprocess.run(['7zz', 't', '-p' + PASSWORD, archive],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            check(r.returncode == 0, '7-Zip does not open the archive: %s' % r.stdout[-400:])
        os.remove(archive)

    for name, run in [('compress, archive and clipboard', compress),
                      ('overwrite', overwrite), ('no archive name', no_name),
                      ('no password', no_password), ('short password', short_password),
                      ('not all processed', not_all_processed),
                      ('password not storable', password_not_storable),
                      ('nothing archived', nothing_archived), ('failure', failure),
                      ('help window', help_window), ('long names', long_names),
                      ('encryption AES-256', aes)]:
        if not chosen or run.__name__ in chosen:
            scenario(name, run)
    subprocess.run(['wineserver', '-k'], env=env())
    shutil.rmtree(work, ignore_errors=True)
    failed = [r for r in results if r[1]]
    print('%d of %d window scenarios passed' % (len(results) - len(failed), len(results)))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
