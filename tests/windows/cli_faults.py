#!/usr/bin/env python3
"""sorvane-zip.exe under Wine in the accidents of a Windows user's day: a disk that fills up
while the archive is written, files whose names the Win32 path rules would change (trailing
dots and spaces, device names such as CON or aux.txt), archives named like devices, a
password that the system's code page cannot hold, and hidden and system files. Each case checks the exit status, the
message, the old archive and what is left in the target's folder.

  cli_faults.py SORVANE_ZIP_EXE

Needs wine on PATH; WINEPREFIX and WINEDEBUG are taken from the environment."""
import os
import random
import subprocess
import sys
import tempfile
import zipfile

PASSWORD = 'correct-horse-7'


def wine_path(path):
    return 'Z:' + path.replace('/', '\\')


def check(ok, what):
    if not ok:
        raise AssertionError(what)


def ready_prefix():
    """The prefix the tests share, made ready on first use (fonts, hidden dot-files)."""
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run([os.path.join(here, 'wine_prefix.sh'), os.environ['WINEPREFIX']], check=True)


def sorvane(exe, args, shell_prefix=''):
    """Runs sorvane-zip.exe with `args`; `shell_prefix` runs first in the same shell (limits)."""
    env = dict(os.environ, LANG='en_US.UTF-8', LC_ALL='en_US.UTF-8', PW=PASSWORD)
    command = shell_prefix + 'exec wine "$@"'
    return subprocess.run(['sh', '-c', command, 'sh', exe] + args, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def full_disk(exe, work):
    """A write refused for want of room (a file size limit of 2 MiB stands in for a full disk)
    fails the job naming the archive, on one thread and on several, with and without a
    password: never an internal Deflate error, never an item dropped from an archive that then
    replaces the old one."""
    out = os.path.join(work, 'out')
    write(os.path.join(work, 'in', 'large.bin'), random.Random(4).randbytes(3 << 20))
    write(os.path.join(work, 'in', 'small.txt'), b'small\n')
    write(os.path.join(work, 'old.txt'), b'the old archive\n')
    archive = os.path.join(out, 'arc.zip')
    os.makedirs(out)
    with zipfile.ZipFile(archive, 'w') as z:
        z.write(os.path.join(work, 'old.txt'), 'old.txt')
    old = read(archive)
    for password in (['--password-env', 'PW'], ['--no-password']):
        for threads in ('1', '2'):
            what = '%s --threads %s' % (password[-1], threads)
            r = sorvane(exe, ['create', wine_path(archive), wine_path(os.path.join(work, 'in')),
                              '--overwrite', '--threads', threads] + password,
                        "trap '' XFSZ; ulimit -f 2048; ")
            err = r.stderr.decode(errors='replace')
            check(r.returncode == 1, '%s: exit %d: %s' % (what, r.returncode, err))
            check('Cannot write "%s"' % wine_path(archive) in err, '%s: %s' % (what, err))
            check('Deflate error' not in err, '%s: %s' % (what, err))
            check(read(archive) == old, '%s: the old archive was replaced' % what)
            check(os.listdir(out) == ['arc.zip'], '%s: left %s' % (what, os.listdir(out)))


def names_as_spelt(exe, work):
    """Files that Windows itself would not let one name so, but that a folder holds (made on
    another system, or through "\\\\?\\" paths), go into the archive under their own names with
    their own data: no trailing dot or space dropped, no device opened for "CON" or "aux.txt".
    A name holding ":" (shown by Wine from a Linux folder) is named as one that cannot be
    stored, never stored under the part after the colon."""
    files = ['trail.', 'trail space ', 'CON', 'nul', 'aux.txt', 'COM1.log', 'plain.txt']
    for name in files:
        write(os.path.join(work, 'in', name), ('content of %s\n' % name).encode())
    write(os.path.join(work, 'in', 'a:b.txt'), b'colon\n')
    for threads in ('1', '2'):
        archive = os.path.join(work, 'out%s.zip' % threads)
        r = sorvane(exe, ['create', wine_path(archive), wine_path(os.path.join(work, 'in')),
                          '--threads', threads, '--password-env', 'PW'])
        err = r.stderr.decode(errors='replace')
        check(r.returncode == 3, 'exit %d: %s' % (r.returncode, err))
        check(err.strip().splitlines() == [
            'sorvane-zip: not archived: %s (its name cannot be stored (it holds "\\" or ":", or '
            'bytes that are not UTF-8))' % wine_path(os.path.join(work, 'in', 'a:b.txt'))], err)
        with zipfile.ZipFile(archive) as z:
            got = {i.filename: z.read(i, pwd=PASSWORD.encode()) for i in z.infolist()}
        check(got == {'in/' + name: ('content of %s\n' % name).encode() for name in files},
              'the archive holds %s' % sorted(got))
        r = subprocess.run(['unzip', '-t', '-P', PASSWORD, archive], stdout=subprocess.PIPE)
        check(r.returncode == 0, 'unzip -t: %s' % r.stdout.decode(errors='replace'))
    # Named one by one, by full and by relative path, each is the file of that spelling.
    archive = os.path.join(work, 'listed.zip')
    r = sorvane(exe, ['create', wine_path(archive), wine_path(os.path.join(work, 'in', 'trail.')),
                      wine_path(os.path.join(work, 'in', 'CON')), '--no-password'])
    check(r.returncode == 0, 'exit %d: %s' % (r.returncode, r.stderr.decode(errors='replace')))
    with zipfile.ZipFile(archive) as z:
        check(sorted(z.namelist()) == ['CON', 'trail.'], 'listed: %s' % z.namelist())
    env = dict(os.environ, LANG='en_US.UTF-8', LC_ALL='en_US.UTF-8')
    r = subprocess.run(['wine', exe, 'create', 'rel.zip', 'aux.txt', 'trail space ',
                        '--no-password'], cwd=os.path.join(work, 'in'), env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(r.returncode == 0, 'exit %d: %s' % (r.returncode, r.stderr.decode(errors='replace')))
    with zipfile.ZipFile(os.path.join(work, 'in', 'rel.zip')) as z:
        check(z.read('aux.txt') == b'content of aux.txt\n', 'relative: %s' % z.namelist())
        check(z.read('trail space ') == b'content of trail space \n', 'relative: %s' % z.namelist())


def device_names_as_targets(exe, work):
    """An archive named like a device (CON.zip, aux.zip, NUL) is refused with words that say
    so (it was refused as a name that does not end in .zip, or as one that exists already),
    and nothing is written; a file of exactly such a name that exists is replaced with
    --overwrite like any other."""
    write(os.path.join(work, 'in', 'a.txt'), b'a\n')
    out = os.path.join(work, 'out')
    os.makedirs(out)
    for name in ('CON.zip', 'aux.zip', 'NUL', 'com1.zip'):
        for extra in ([], ['--overwrite']):
            r = sorvane(exe, ['create', wine_path(os.path.join(out, name)),
                              wine_path(os.path.join(work, 'in')), '--no-password'] + extra)
            err = r.stderr.decode(errors='replace')
            check(r.returncode == 2, '%s: exit %d: %s' % (name, r.returncode, err))
            check('%s: the name belongs to a device' % wine_path(os.path.join(out, name)) in err,
                  '%s: %s' % (name, err))
            check(r.stdout == b'', '%s: written to standard output' % name)
    check(os.listdir(out) == [], 'left %s' % os.listdir(out))
    write(os.path.join(out, 'aux.zip'), b'not an archive yet')
    r = sorvane(exe, ['create', wine_path(os.path.join(out, 'aux.zip')),
                      wine_path(os.path.join(work, 'in')), '--no-password', '--overwrite'])
    check(r.returncode == 0, 'existing aux.zip: exit %d: %s' % (r.returncode,
                                                               r.stderr.decode(errors='replace')))
    with zipfile.ZipFile(os.path.join(out, 'aux.zip')) as z:
        check(z.namelist() == ['in/a.txt'], 'existing aux.zip: %s' % z.namelist())


def code_page_in_windows_words(exe, work):
    """On Windows the ANSI code page is the system's (its language for non-Unicode programs),
    not the locale variables of POSIX: the help and the refusal of a password that the code page
    cannot hold say so."""
    r = sorvane(exe, ['--help'])
    out = ' '.join(r.stdout.decode(errors='replace').split())  # the help is filled to 78 columns
    check(r.returncode == 0, 'help: exit %d' % r.returncode)
    check('non-Unicode programs' in out and 'LC_ALL' not in out, 'help: %s' % out)
    write(os.path.join(work, 'a.txt'), b'a\n')
    env = dict(os.environ, LANG='en_US.UTF-8', LC_ALL='en_US.UTF-8', PW='пароль-12345')
    archive = os.path.join(work, 'out.zip')
    r = subprocess.run(['wine', exe, 'create', wine_path(archive),
                        wine_path(os.path.join(work, 'a.txt')), '--password-env', 'PW'], env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    err = r.stderr.decode(errors='replace')
    check(r.returncode == 2, 'password: exit %d: %s' % (r.returncode, err))
    check('code page 1252, the ANSI code page of the system (its language for non-Unicode '
          'programs)' in err and 'LC_ALL' not in err, 'password: %s' % err)
    check("the recipient's Windows reads a password" in err, 'password: %s' % err)
    check('SORVANE_CODEPAGES' not in err, 'password: %s' % err)
    check(not os.path.exists(archive), 'an archive was written')


def nothing_written(exe, work):
    """Files that all fail while the archive is written (here /proc files, whose size the
    system does not tell) leave a good archive as it was and create no new one: exit 1, and
    nothing left in the folder. The good archive was replaced by an empty one, exit 3."""
    out = os.path.join(work, 'out')
    write(os.path.join(work, 'old.txt'), b'the old archive\n')
    archive = os.path.join(out, 'arc.zip')
    os.makedirs(out)
    with zipfile.ZipFile(archive, 'w') as z:
        z.write(os.path.join(work, 'old.txt'), 'old.txt')
    old = read(archive)
    for name in ('arc.zip', 'new.zip'):
        r = sorvane(exe, ['create', wine_path(os.path.join(out, name)), 'Z:\\proc\\self\\status',
                          'Z:\\proc\\self\\stat', '--overwrite', '--no-password'])
        err = r.stderr.decode(errors='replace')
        check(r.returncode == 1, '%s: exit %d: %s' % (name, r.returncode, err))
        check('nothing to archive' in err, '%s: %s' % (name, err))
        check(read(archive) == old, '%s: the old archive was replaced' % name)
        check(os.listdir(out) == ['arc.zip'], '%s: left %s' % (name, os.listdir(out)))


def hard_link_to_the_archive(exe, work):
    """A hard link to the archive inside the listed folder is named as left out (after the run
    it holds the old archive); the archive's own entry there is not. It was left out without a
    word, exit 0."""
    tree = os.path.join(work, 'tree')
    write(os.path.join(tree, 'ok.txt'), b'ok\n')
    archive = os.path.join(tree, 'arc.zip')
    with zipfile.ZipFile(archive, 'w') as z:
        z.writestr('old.txt', 'old')
    os.link(archive, os.path.join(tree, 'again.zip'))
    r = sorvane(exe, ['create', wine_path(archive), wine_path(tree), '--overwrite',
                      '--no-password'])
    err = r.stderr.decode(errors='replace')
    check(r.returncode == 3, 'exit %d: %s' % (r.returncode, err))
    check(err.strip().splitlines() == [
        'sorvane-zip: not archived: %s (it is the archive itself)' %
        wine_path(os.path.join(tree, 'again.zip'))], err)
    with zipfile.ZipFile(archive) as z:
        check(z.namelist() == ['tree/ok.txt'], 'the archive holds %s' % z.namelist())


def times_outside_dos_years(exe, work):
    """File times before 1980 and after 2107 are stored as the nearest ones DOS can hold; they
    were stored as date 0, which readers show as 1980-00-00."""
    old = os.path.join(work, 'in', 'old.txt')
    new = os.path.join(work, 'in', 'new.txt')
    write(old, b'1970\n')
    write(new, b'2200\n')
    os.utime(old, (0, 0))
    os.utime(new, (7258118400, 7258118400))  # 2200-01-01 UTC
    archive = os.path.join(work, 'out.zip')
    r = sorvane(exe, ['create', wine_path(archive), wine_path(os.path.join(work, 'in')),
                      '--no-password'])
    check(r.returncode == 0, 'exit %d: %s' % (r.returncode, r.stderr.decode(errors='replace')))
    with zipfile.ZipFile(archive) as z:
        got = {i.filename: i.date_time for i in z.infolist()}
    check(got == {'in/old.txt': (1980, 1, 1, 0, 0, 0), 'in/new.txt': (2107, 12, 31, 23, 59, 58)},
          'times: %s' % got)


def dot_dot_in_listed_paths(exe, work):
    """"." and ".." in a listed path are resolved before names are made: a listed ".." keeps
    its folder's own name, and no stored name holds a "..". It stored "c/two.txt" for
    "b/c/two.txt", and "b/../a.txt" as given."""
    base = os.path.join(work, 'in')
    write(os.path.join(base, 'b', 'c', 'two.txt'), b'two\n')
    write(os.path.join(base, 'a.txt'), b'a\n')
    env = dict(os.environ, LANG='en_US.UTF-8', LC_ALL='en_US.UTF-8')
    cases = [(os.path.join(base, 'b', 'c'), ['..\\..\\z.zip', '..'], ['b/c/two.txt']),
             (base, ['z.zip', 'b\\.\\..\\a.txt', 'b\\c\\..'], ['a.txt', 'b/c/two.txt'])]
    for cwd, args, names in cases:
        r = subprocess.run(['wine', exe, 'create'] + args + ['--no-password'], cwd=cwd, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        check(r.returncode == 0, '%s: exit %d: %s' % (args, r.returncode,
                                                      r.stderr.decode(errors='replace')))
        archive = os.path.join(base, 'z.zip')
        with zipfile.ZipFile(archive) as z:
            check(sorted(z.namelist()) == names, '%s: %s' % (args, z.namelist()))
        os.remove(archive)


def hidden_and_system_files(exe, work):
    """Files with the hidden or the system attribute are left out by rule: named, and the exit
    status stays 0 (it used to be 3, "some files were not archived"); --include-hidden takes
    the hidden ones, never the system ones."""
    folder = os.path.join(work, 'in')
    for name in ('a.txt', 'hidden.txt', 'system.txt'):
        write(os.path.join(folder, name), name.encode())
    env = dict(os.environ, LANG='en_US.UTF-8', LC_ALL='en_US.UTF-8')
    for attribute, name in (('+h', 'hidden.txt'), ('+s', 'system.txt')):
        subprocess.run(['wine', 'attrib', attribute, wine_path(os.path.join(folder, name))],
                       env=env, check=True, stdout=subprocess.DEVNULL)
    for extra, stored in (([], ['in/a.txt']), (['--include-hidden'], ['in/a.txt', 'in/hidden.txt'])):
        archive = os.path.join(work, 'out%d.zip' % len(stored))
        r = sorvane(exe, ['create', wine_path(archive), wine_path(folder), '--no-password'] + extra)
        err = r.stderr.decode(errors='replace')
        check(r.returncode == 0, '%s: exit %d: %s' % (extra, r.returncode, err))
        named = ['sorvane-zip: not archived: %s (system files are not added)'
                 % wine_path(os.path.join(folder, 'system.txt'))]
        if not extra:
            named.insert(0, 'sorvane-zip: not archived: %s (hidden files are not added; '
                         '--include-hidden adds them)' % wine_path(os.path.join(folder, 'hidden.txt')))
        check(err.strip().splitlines() == named, '%s: %s' % (extra, err))
        with zipfile.ZipFile(archive) as z:
            check(sorted(z.namelist()) == stored, '%s: %s' % (extra, z.namelist()))


CASES = [full_disk, names_as_spelt, device_names_as_targets, code_page_in_windows_words,
         nothing_written, hard_link_to_the_archive, times_outside_dos_years,
         dot_dot_in_listed_paths, hidden_and_system_files]


def main():
    ready_prefix()
    exe = sys.argv[1]
    failures = 0
    for case in CASES:
        with tempfile.TemporaryDirectory(prefix='sorvane-faults-') as work:
            try:
                case(exe, work)
                print('ok   %s' % case.__name__)
            except AssertionError as e:
                failures += 1
                print('FAIL %s: %s' % (case.__name__, e))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
