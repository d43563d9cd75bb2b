#!/usr/bin/env python3
"""Writes a Windows shortcut (.lnk, the Shell Link Binary File Format) to a program on a local
drive, for the portable .zip: the user pastes it into the SendTo folder, as the help window
says, after pasting the folder "Quellbox" into C:\\ProgramData. Written at build time on the
build host, where no shell is there to make one.

  shortcut.py TARGET OUT.lnk [DESCRIPTION]

The link holds the target as a local path (LinkInfo with the volume of drive C:, no item ID
list, which only the shell of the machine could make) and as an environment path
(%ProgramData%\\...) for a system whose program-data folder lies elsewhere; the shell resolves
either when the shortcut is used."""
import struct
import sys

LINK_CLSID = bytes.fromhex('0114020000000000c000000000000046')  # 00021401-0000-0000-C000-...46
HAS_LINK_INFO = 0x00000002
HAS_NAME = 0x00000004
IS_UNICODE = 0x00000080
HAS_EXP_STRING = 0x00000200
FILE_ATTRIBUTE_ARCHIVE = 0x20
SW_SHOWNORMAL = 1
DRIVE_FIXED = 3
VOLUME_ID_AND_LOCAL_BASE_PATH = 0x1
ENVIRONMENT_BLOCK_SIGNATURE = 0xA0000001
ENVIRONMENT_BLOCK_SIZE = 0x314
PROGRAM_DATA = 'C:\\ProgramData'


def header(flags):
    return (struct.pack('<I', 0x4C) + LINK_CLSID +
            struct.pack('<II', flags, FILE_ATTRIBUTE_ARCHIVE) +
            bytes(24) +                              # creation, access and write times: none
            struct.pack('<IIIH', 0, 0, SW_SHOWNORMAL, 0) +  # file size, icon index, show, hot key
            bytes(10))                               # reserved


def link_info(path):
    """The target as a local path on a fixed drive, in the ANSI code page (ASCII here)."""
    volume = struct.pack('<IIII', 0x10 + 1, DRIVE_FIXED, 0, 0x10) + b'\0'  # empty label
    header_size = 0x1C
    local = path.encode('ascii') + b'\0'
    suffix = b'\0'
    volume_offset = header_size
    local_offset = volume_offset + len(volume)
    suffix_offset = local_offset + len(local)
    size = suffix_offset + len(suffix)
    return (struct.pack('<IIIIIII', size, header_size, VOLUME_ID_AND_LOCAL_BASE_PATH,
                        volume_offset, local_offset, 0, suffix_offset) +
            volume + local + suffix)


def string_data(text):
    units = text.encode('utf-16-le')
    return struct.pack('<H', len(units) // 2) + units


def environment_block(path):
    ansi = path.encode('ascii')
    wide = path.encode('utf-16-le')
    if len(ansi) >= 260:
        raise ValueError('path too long for a shortcut: ' + path)
    return (struct.pack('<II', ENVIRONMENT_BLOCK_SIZE, ENVIRONMENT_BLOCK_SIGNATURE) +
            ansi.ljust(260, b'\0') + wide.ljust(520, b'\0'))


def shortcut(target, description):
    flags = HAS_LINK_INFO | IS_UNICODE | HAS_EXP_STRING | (HAS_NAME if description else 0)
    data = header(flags) + link_info(target)
    if description:
        data += string_data(description)
    expandable = target
    if target.lower().startswith(PROGRAM_DATA.lower() + '\\'):
        expandable = '%ProgramData%' + target[len(PROGRAM_DATA):]
    data += environment_block(expandable)
    return data + struct.pack('<I', 0)  # the terminal block


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    target, out = sys.argv[1], sys.argv[2]
    description = sys.argv[3] if len(sys.argv) == 4 else ''
    with open(out, 'wb') as f:
        f.write(shortcut(target, description))


if __name__ == '__main__':
    main()
