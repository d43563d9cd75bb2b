#!/usr/bin/env python3
"""The installer under Wine, silently (/S): the program, its command-line driver, the manual
and the uninstaller land in C:\\ProgramData\\Quellbox, the shortcut "Sorvaneで圧縮" pointing at
the program lands in the user's SendTo folder and the shortcut "Sorvane" in the user's Start
menu, the uninstaller is registered for the user with the installed size; both programs carry
their version information (a Japanese file description) and the icon; the uninstaller, silently
too, removes every one of them. Then the portable .zip, unpacked as the help window says: the
folder "Quellbox" pasted into C:\\ProgramData and its shortcut into SendTo, which then leads to
the program.

  installer_test.py SORVANE_SETUP_EXE FILE_PROBE_EXE PORTABLE_ZIP

WINEPREFIX comes from the environment."""
import os
import shutil
import subprocess
import sys
import zipfile

FILES = ['sorvane.exe', 'sorvane-zip.exe', 'Sorvane解説.pdf', 'uninstall.exe']
SHORTCUT = 'Sorvaneで圧縮.lnk'
START_MENU_SHORTCUT = 'Sorvane.lnk'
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


def probe(program, *args):
    r = wine(program, *args)
    return dict(line.split(': ', 1) for line in r.stdout.splitlines() if ': ' in line)


def folder_of(variable):
    return wine('cmd', '/c', 'echo %' + variable + '%').stdout.strip()


def ready_prefix():
    """The prefix the tests share, made ready on first use (fonts, hidden dot-files)."""
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run([os.path.join(here, 'wine_prefix.sh'), os.environ['WINEPREFIX']], check=True)


def main():
    ready_prefix()
    setup, file_probe, portable = sys.argv[1], sys.argv[2], sys.argv[3]
    program_data = folder_of('ProgramData')
    install = unix_path(program_data + '\\Quellbox')
    appdata = folder_of('APPDATA')
    sendto = unix_path(appdata + '\\Microsoft\\Windows\\SendTo')
    shortcut = os.path.join(sendto, SHORTCUT)
    start_menu = os.path.join(unix_path(appdata + '\\Microsoft\\Windows\\Start Menu\\Programs'),
                              START_MENU_SHORTCUT)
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
    check(os.path.isfile(start_menu), 'no Start menu shortcut ' + start_menu)
    if os.path.isfile(start_menu):
        link = probe(file_probe, 'link', start_menu)
        check(link.get('target', '').endswith('Quellbox\\sorvane.exe'),
              'the Start menu shortcut leads elsewhere: %s' % link)
    r = wine('reg', 'query', KEY, '/v', 'UninstallString')
    check('uninstall.exe' in r.stdout, 'the uninstaller is not registered: ' + r.stdout)
    # "Apps" shows the size the installer registers, in KiB: that of the installed files.
    r = wine('reg', 'query', KEY, '/v', 'EstimatedSize')
    words = r.stdout.split()
    size = int(words[-1], 16) if 'REG_DWORD' in words else 0
    installed = sum(os.path.getsize(os.path.join(install, n)) for n in FILES
                    if os.path.isfile(os.path.join(install, n))) // 1024
    check(installed > 0 and abs(size - installed) <= len(FILES),
          'EstimatedSize %d KiB, the files hold %d KiB' % (size, installed))

    # Explorer's "Details": version information, a Japanese description for the window, the
    # icon in both programs.
    for name, description in [('sorvane.exe', 'パスワード付きZIPファイル'),
                              ('sorvane-zip.exe', 'コマンドライン')]:
        details = probe(file_probe, 'version', os.path.join(install, name))
        check(details.get('version-resource') == 'yes' and
              details.get('file-version') == '1.0.0.0' and details.get('ProductName') == 'Sorvane' and
              details.get('OriginalFilename') == name,
              'the version information of %s: %s' % (name, details))
        check(description in details.get('FileDescription', ''),
              'the file description of %s: %s' % (name, details))
        check(int(details.get('icons', 0)) >= 1, '%s has no icon' % name)

    # The installed command-line driver runs.
    r = wine(os.path.join(install, 'sorvane-zip.exe'), '--help')
    check(r.returncode == 0 and 'create' in r.stdout, 'the installed sorvane-zip.exe does not run')

    wine(os.path.join(install, 'uninstall.exe'), '/S')
    for name in FILES:
        check(not os.path.exists(os.path.join(install, name)), 'left behind: ' + name)
    check(not os.path.exists(install), 'the folder Quellbox is left behind')
    check(not os.path.exists(shortcut), 'the shortcut is left behind')
    check(not os.path.exists(start_menu), 'the Start menu shortcut is left behind')
    r = wine('reg', 'query', KEY)
    check(r.returncode != 0, 'the uninstaller is still registered')

    # The portable .zip: "Quellbox" into C:\ProgramData, the shortcut into SendTo.
    with zipfile.ZipFile(portable) as z:
        top = sorted({n.split('/')[0] for n in z.namelist()})
        check(top == sorted(['Quellbox', SHORTCUT]), 'the portable .zip holds %s' % top)
        check(sorted(n for n in z.namelist() if n.startswith('Quellbox/') and n != 'Quellbox/') ==
              sorted('Quellbox/' + n for n in FILES if n != 'uninstall.exe'),
              'the folder Quellbox holds %s' % z.namelist())
        z.extractall(os.path.dirname(install), [n for n in z.namelist() if n.startswith('Quellbox')])
        if SHORTCUT in z.namelist():
            os.makedirs(sendto, exist_ok=True)
            with open(shortcut, 'wb') as f:
                f.write(z.read(SHORTCUT))
    if os.path.isfile(shortcut):
        link = probe(file_probe, 'link', shortcut)
        check(link.get('target', '').lower() == (program_data + '\\Quellbox\\sorvane.exe').lower(),
              'the portable shortcut leads to %s' % link)
        check(os.path.isfile(unix_path(link.get('target', 'C:\\none'))),
              'the portable shortcut leads to no program')
    r = wine(os.path.join(install, 'sorvane-zip.exe'), '--help')
    check(r.returncode == 0, 'the pasted sorvane-zip.exe does not run')
    shutil.rmtree(install, ignore_errors=True)
    if os.path.exists(shortcut):
        os.remove(shortcut)

    for p in problems:
        print('FAIL ' + p)
    print('installer: %s' % ('ok' if not problems else '%d problems' % len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
