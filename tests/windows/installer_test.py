#!/usr/bin/env python3
"""The installer under Wine, silently (/S): the program, its command-line driver, the manual
and the uninstaller land in C:\\ProgramData\\Quellbox, the shortcut "Sorvaneで圧縮" pointing at
the program lands in the user's SendTo folder, the uninstaller is registered for the user;
the uninstaller, silently too, removes every one of them.

  installer_test.py SORVANE_SETUP_EXE

WINEPREFIX comes from the environment."""
import os
import subprocess
import sys

FILES = ['sorvane.exe', 'sorvane-zip.exe', 'Sorvane解説.pdf', 'uninstall.exe']
SHORTCUT = 'Sorvaneで圧縮.lnk'
KEY = r'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sorvane'


def env():
    return dict(os.environ, LANG='ja_JP.UTF-8', LC_ALL='ja_JP.UTF-8', WINEDEBUG='-all')


def wine(*args):
    # Wine's console programs write in the console's code page: read leniently.
    r = subprocess.run(['wine'] + list(args), env=env(), stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True, errors='replace')
    subprocess.run(['wineserver', '-w'], env=env())  # the uninstaller runs on in a copy
    return r


def unix_path(windows_path):
    r = subprocess.run(['winepath', '-u', windows_path], env=env(), stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    return r.stdout.strip()


def folder_of(variable):
    return wine('cmd', '/c', 'echo %' + variable + '%').stdout.strip()


def ready_prefix():
    """The prefix the tests share, made ready on first use (fonts, hidden dot-files)."""
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run([os.path.join(here, 'wine_prefix.sh'), os.environ['WINEPREFIX']], check=True)


def main():
    ready_prefix()
    setup = sys.argv[1]
    install = unix_path(folder_of('ProgramData') + '\\Quellbox')
    sendto = unix_path(folder_of('APPDATA') + '\\Microsoft\\Windows\\SendTo')
    shortcut = os.path.join(sendto, SHORTCUT)
    problems = []

    def check(ok, what):
        if not ok:
            problems.append(what)

    r = wine(setup, '/S')
    check(r.returncode == 0, 'the installer exited with %d' % r.returncode)
    for name in FILES:
        check(os.path.isfile(os.path.join(install, name)), 'not installed: ' + name)
    check(os.path.isfile(shortcut), 'no shortcut ' + shortcut)
    if os.path.isfile(shortcut):
        with open(shortcut, 'rb') as f:
            target = 'Quellbox\\sorvane.exe'
            link = f.read()
            check(target.encode('utf-16-le') in link or target.encode('ascii') in link,
                  'the shortcut does not lead to the program')
    r = wine('reg', 'query', KEY, '/v', 'UninstallString')
    check('uninstall.exe' in r.stdout, 'the uninstaller is not registered: ' + r.stdout)

    # The installed command-line driver runs.
    r = wine(os.path.join(install, 'sorvane-zip.exe'), '--help')
    check(r.returncode == 0 and 'create' in r.stdout, 'the installed sorvane-zip.exe does not run')

    wine(os.path.join(install, 'uninstall.exe'), '/S')
    for name in FILES:
        check(not os.path.exists(os.path.join(install, name)), 'left behind: ' + name)
    check(not os.path.exists(install), 'the folder Quellbox is left behind')
    check(not os.path.exists(shortcut), 'the shortcut is left behind')
    r = wine('reg', 'query', KEY)
    check(r.returncode != 0, 'the uninstaller is still registered')

    for p in problems:
        print('FAIL ' + p)
    print('installer: %s' % ('ok' if not problems else '%d problems' % len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
