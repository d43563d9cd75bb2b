#!/usr/bin/env python3
"""sorvane-zip.exe under Wine packs a tree with Japanese names; the archive is then read on
Linux by Info-ZIP unzip, 7-Zip, bsdtar and Python's zipfile, which must all see the right names
and the right data. Run under a Japanese Wine locale (names in code page 932 with the Unicode
Path field), under an English one (names in UTF-8) and under the Japanese one with UTF-8 as the
code page (SORVANE_CODEPAGES=65001,65001, as with Windows' "Beta: Use Unicode UTF-8"; names in
UTF-8 with the flag and no Unicode Path field).

  cli_interop.py SORVANE_ZIP_EXE

Needs wine on PATH; WINEPREFIX and WINEDEBUG are taken from the environment."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

PASSWORD = 'correct-horse-7'
TREE = {
    '資料/報告書.txt': 'こんにちは、世界\n'.encode('utf-8') * 300,
    '資料/サブ/データ.bin': bytes((i * 7919) % 251 for i in range(200000)),
    '資料/サブ/空.txt': b'',
    '資料/Ｆｕｌｌｗｉｄｔｈ＿名前.txt': b'full-width letters',
    'readme.txt': b'plain ascii\n',
}
# Wine locale, SORVANE_CODEPAGES (None: the locale's), the encoding of the names written.
LOCALES = [('ja_JP.UTF-8', None, 'cp932'), ('en_US.UTF-8', None, 'utf-8'),
           ('ja_JP.UTF-8', '65001,65001', 'utf-8')]


def wine_path(path):
    return 'Z:' + path.replace('/', '\\')


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def check(ok, what):
    if not ok:
        raise AssertionError(what)


def expected_names():
    return sorted(TREE)


def ready_prefix():
    """The prefix the tests share, made ready on first use (fonts, hidden dot-files)."""
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run([os.path.join(here, 'wine_prefix.sh'), os.environ['WINEPREFIX']], check=True)


def main():
    ready_prefix()
    exe = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory(prefix='sorvane-interop-') as work:
        tree = os.path.join(work, 'tree')
        for name, data in TREE.items():
            path = os.path.join(tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'wb') as f:
                f.write(data)
        for locale, code_pages, name_encoding in LOCALES:
            label = locale + (' with code pages ' + code_pages if code_pages else '')
            archive = os.path.join(work, 'out-%s-%s.zip' % (locale.split('.')[0],
                                                           code_pages or 'locale'))
            env = dict(os.environ, LANG=locale, LC_ALL=locale, PW=PASSWORD)
            env.pop('SORVANE_CODEPAGES', None)
            if code_pages:
                env['SORVANE_CODEPAGES'] = code_pages
            r = run(['wine', exe, 'create', wine_path(archive), wine_path(tree + '/資料'),
                     wine_path(tree + '/readme.txt'), '--password-env', 'PW'], env=env)
            try:
                check(r.returncode == 0, 'sorvane-zip.exe exit %d: %s' % (r.returncode,
                                                                          r.stderr.decode()))
                check_archive(archive, name_encoding)
                print('ok  %s: names and data right for unzip, 7-Zip, bsdtar, Python' % label)
            except AssertionError as e:
                failures += 1
                print('FAIL %s: %s' % (label, e))
    return 1 if failures else 0


def has_extra(extra, tag):
    i = 0
    while i + 4 <= len(extra):
        t, size = struct.unpack_from('<HH', extra, i)
        if t == tag:
            return True
        i += 4 + size
    return False


def check_archive(archive, name_encoding):
    want = expected_names()
    # Python: names (the code page when bit 11 is clear), data, CRCs.
    with zipfile.ZipFile(archive, metadata_encoding=None if name_encoding == 'utf-8'
                         else name_encoding) as z:
        names = sorted(i.filename for i in z.infolist())
        check(names == want, 'Python sees %s' % names)
        for info in z.infolist():
            utf8 = name_encoding == 'utf-8' and not info.filename.isascii()
            check(bool(info.flag_bits & 0x800) == utf8, 'UTF-8 flag of %s' % info.filename)
            # A UTF-8 name needs no Unicode Path field 0x7075 (APPNOTE 4.6.9); a code-page name
            # with other than ASCII has one.
            check(has_extra(info.extra, 0x7075) == (not utf8 and not info.filename.isascii()),
                  'Unicode Path field of %s' % info.filename)
            check(z.read(info, pwd=PASSWORD.encode()) == TREE[info.filename],
                  'Python reads other data for %s' % info.filename)
    # Info-ZIP unzip 6.0: tests every entry and lists the names.
    r = run(['unzip', '-t', '-P', PASSWORD, archive])
    check(r.returncode == 0, 'unzip -t: %s' % r.stdout.decode(errors='replace'))
    r = run(['unzip', '-Z1', archive])
    check(sorted(r.stdout.decode().splitlines()) == want, 'unzip -Z1: %s' % r.stdout.decode())
    # 7-Zip: tests and lists.
    seven = shutil.which('7zz') or shutil.which('7z')
    r = run([seven, 't', '-p' + PASSWORD, archive])
    check(r.returncode == 0, '7-Zip t: %s' % r.stdout.decode(errors='replace'))
    r = run([seven, 'l', '-slt', '-p' + PASSWORD, archive])
    names = sorted(line[7:] for line in r.stdout.decode().splitlines()
                   if line.startswith('Path = ') and line[7:] != archive)
    check(names == want, '7-Zip lists %s' % names)
    # bsdtar: names, and the data of one member of each kind.
    r = run(['bsdtar', '-tf', archive])
    check(sorted(r.stdout.decode().splitlines()) == want, 'bsdtar lists %s' % r.stdout.decode())
    for name in ('資料/サブ/データ.bin', 'readme.txt'):
        r = run(['bsdtar', '-xOf', archive, '--passphrase', PASSWORD, name])
        check(r.returncode == 0 and r.stdout == TREE[name], 'bsdtar reads other data for ' + name)


if __name__ == '__main__':
    sys.exit(main())
