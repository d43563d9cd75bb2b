#!/usr/bin/env python3
"""Python's zipfile as an independent oracle for the command-line tests.

  listing ARCHIVE            one line per member as `sorvane-zip list` prints it, with the
                             name from the Unicode Path field 0x7075 when there is one (Python
                             3.11 ignores that field), else as zipfile decodes it
  extract ARCHIVE OUT PW ENC extracts every member (PW may be empty; ENC is the code page of
                             names without the UTF-8 flag, e.g. cp932), checking every CRC
  damaged KIND OUT           writes a damaged or hostile archive of the kind named (or one
                             with names that could pass for others: look-alike-names)
"""
import os
import struct
import sys
import zipfile
import zlib


def unicode_path(extra):
    """The name in a Unicode Path extra field 0x7075, or None."""
    i = 0
    while i + 4 <= len(extra):
        tag, size = struct.unpack_from('<HH', extra, i)
        body = extra[i + 4:i + 4 + size]
        if tag == 0x7075 and size >= 5 and body[0] == 1:
            return body[5:].decode('utf-8')
        i += 4 + size
    return None


def printable(name):
    """C0, DEL and C1 controls as \\xNN; the marks and overrides of text direction, the
    invisible U+00AD, U+200B, U+FEFF and the separators U+2028, U+2029 as \\uNNNN; a backslash
    as \\\\."""
    out = []
    for c in name:
        o = ord(c)
        if o < 0x20 or 0x7F <= o <= 0x9F:
            out.append('\\x%02x' % o)
        elif (o in (0x061C, 0x200E, 0x200F, 0x00AD, 0x200B, 0xFEFF, 0x2028, 0x2029) or
              0x202A <= o <= 0x202E or 0x2066 <= o <= 0x2069):
            out.append('\\u%04x' % o)
        elif c == '\\':
            out.append('\\\\')
        else:
            out.append(c)
    return ''.join(out)


def stored_name(info):
    """The name as a reader on this system should show it: the Unicode Path field, else the
    UTF-8 name (flag bit 11), else the bytes as UTF-8 when a Unix host wrote valid UTF-8, as
    Info-ZIP's unzip reads them, else the bytes in code page 437."""
    name = unicode_path(info.extra)
    if name is not None or info.flag_bits & 0x800:
        return name or info.filename
    raw = info.orig_filename.encode('cp437')
    if info.create_system == 3:
        try:
            return raw.decode('utf-8')
        except UnicodeDecodeError:
            pass
    return info.filename


def listing(path):
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            name = stored_name(info)
            print('%d\t%d\t%d\t%08x\t%04x\t%s' % (info.compress_type, info.compress_size,
                                                  info.file_size, info.CRC, info.flag_bits,
                                                  printable(name)))


def extract(path, out, password, encoding):
    with zipfile.ZipFile(path, metadata_encoding=encoding or None) as z:
        if password:
            z.setpassword(password)
        bad = z.testzip()
        if bad is not None:
            sys.exit('bad CRC in ' + bad)
        for info in z.infolist():
            name = unicode_path(info.extra) or info.filename
            info.filename = name
            z.extract(info, out)


def small_zip():
    import io
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('first.txt', 'one ' * 50)
        z.writestr('second.txt', 'two ' * 50)
    return bytearray(buf.getvalue())


def end_record_at(data):
    return data.rfind(b'PK\x05\x06')


def damaged(kind, out):
    data = small_zip()
    end = end_record_at(data)
    cd = struct.unpack_from('<I', data, end + 16)[0]
    if kind == 'truncated':
        data = data[:-10]
    elif kind == 'directory-beyond-end':
        struct.pack_into('<I', data, end + 16, 0x7FFFFFF0)
    elif kind == 'more-entries-than-directory':
        struct.pack_into('<HH', data, end + 8, 0xFFFE, 0xFFFE)
    elif kind == 'name-beyond-end':
        struct.pack_into('<H', data, cd + 28, 0xFFFF)
    elif kind == 'extra-beyond-end':
        struct.pack_into('<H', data, cd + 30, 0xFFFF)
    elif kind == 'zip64-escape-without-locator':
        struct.pack_into('<HHII', data, end + 8, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
    elif kind == 'zip64-huge-count':
        # A Zip64 end record and locator that promise 2^62 entries in a directory of two.
        size = end - cd
        zip64 = struct.pack('<IQHHIIQQQQ', 0x06064B50, 44, 45, 45, 0, 0, 1 << 62, 1 << 62,
                            size, cd)
        locator = struct.pack('<IIQI', 0x07064B50, 0, end, 1)
        tail = bytearray(data[end:])
        struct.pack_into('<HHII', tail, 8, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
        data = data[:end] + zip64 + locator + tail
    elif kind == 'zip64-record-beyond-end':
        locator = struct.pack('<IIQI', 0x07064B50, 0, 1 << 40, 1)
        tail = bytearray(data[end:])
        struct.pack_into('<HHII', tail, 8, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
        data = data[:end] + locator + tail
    elif kind == 'signature-comment':
        # A comment made of nothing but end-record signatures, as long as a comment can be.
        data = data[:end + 20] + struct.pack('<H', 65535) + (b'PK\x05\x06' * 16384)[:65535]
    elif kind == 'look-alike-names':
        # Each pair shows alike unless the invisible character or the backslash is escaped.
        import io
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, 'w') as z:
            for name in ('ab.txt', 'a\u200bb.txt', 'line\u2028.txt', 'para\u2029.txt',
                         'soft\u00adhyphen.txt', '\ufeffbom.txt', 'x\\x80y.txt', 'back\\slash'):
                z.writestr(name, 'x')
        data = buf.getvalue()
    elif kind == 'control-characters':
        import io
        buf = io.BytesIO()
        with zipfile.ZipFile(buf, 'w') as z:
            z.writestr('line\nbreak\x1b[31m.txt', 'x')
            z.writestr('c1\x85\x9b31m-\u202etxt.exe\u2066', 'y')
        data = buf.getvalue()
    else:
        sys.exit('unknown kind ' + kind)
    with open(out, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    command = sys.argv[1]
    if command == 'listing':
        listing(sys.argv[2])
    elif command == 'extract':
        extract(sys.argv[2], sys.argv[3], os.fsencode(sys.argv[4]), sys.argv[5])
    elif command == 'damaged':
        damaged(sys.argv[2], sys.argv[3])
    else:
        sys.exit('unknown command ' + command)
