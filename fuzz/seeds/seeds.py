#!/usr/bin/env python3
"""Writes the byte-made seed inputs of the fuzz targets: seeds.py FOLDER [APE_BODY]

Each target gets FOLDER/<target>/. fuzz/run.sh adds the seeds that real tools make
(sox, flac, lame, id3v2, jmac) and the version blocks of fuzz_seeds.
"""
import os
import struct
import sys


def put(folder, target, name, data):
    path = os.path.join(folder, target)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as out:
        out.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def id3v1(title=b"Title", artist=b"Artist", album=b"Album", year=b"2024",
          comment=b"Comment", track=3, genre=17):
    def field(text, size):
        return text[:size].ljust(size, b"\0")
    body = field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4)
    if track is None:
        body += field(comment, 30)
    else:
        body += field(comment, 28) + b"\0" + bytes([track])
    return b"TAG" + body + bytes([genre])


def ape_tag(items, version=2000, header=True):
    """An APE tag: optional header, items (key, value bytes, flags), footer."""
    body = b""
    for key, value, flags in items:
        body += struct.pack("<II", len(value), flags) + key + b"\0" + value
    size = len(body) + 32
    def frame(is_header):
        flags = (1 << 31 if header else 0) | (1 << 29 if is_header else 0)
        return b"APETAGEX" + struct.pack("<IIII", version, size, len(items), flags) + b"\0" * 8
    return (frame(True) if header and version >= 2000 else b"") + body + frame(False)


def main():
    folder = sys.argv[1]
    ape_body = b"MAC " + bytes(range(256)) * 2
    if len(sys.argv) > 2:
        with open(sys.argv[2], "rb") as source:
            ape_body = source.read()

    # Command lines as the program builds them.
    for i, line in enumerate([
        '"/opt/vorlix/flac.exe" -d -f "/music/a b.flac" -o "/tmp/~ÑQ1F.TMP"',
        '"neroAacTag.exe" "out.m4a" -chapter:1 -meta:Title="say ""hi""" -meta:Year="2024"',
        '"unbalanced quote -q 0.33 -if x',
        'a\tb\nc\r"" """" "a""b"c\\"d',
        '',
    ]):
        put(folder, "commandline", "line-%d.txt" % i, line)

    # WAV headers the fixtures of sox don't give: cut short, no RIFF, zero and huge rates.
    def wav(rate, channels, bits, data_size, riff=b"RIFF"):
        block = channels * bits // 8
        return riff + struct.pack("<I4s4sIHHIIHH4sI", (36 + data_size) & 0xFFFFFFFF, b"WAVE", b"fmt ", 16, 1,
                                  channels, rate, rate * block, block, bits, b"data", data_size)
    put(folder, "wavinfo", "short.wav", wav(44100, 2, 16, 1000)[:30])
    put(folder, "wavinfo", "rifx.wav", wav(44100, 2, 16, 400, b"RIFX") + b"\0" * 400)
    put(folder, "wavinfo", "zero-rate.wav", wav(0, 0, 0, 0xFFFFFFFF))
    put(folder, "wavinfo", "negative-size.wav", wav(8000, 1, 8, 0x80000000))

    # Cue images: a FLAC STREAMINFO, an APE descriptor and header, an ID3v2 tag in front.
    info = struct.pack(">HHBBBBBB", 4096, 4096, 0, 0, 0, 0, 0, 0) + bytes([0x0A, 0xC4, 0x42, 0xF0, 0, 0x0D, 0x75, 0x50]) + b"\0" * 16
    put(folder, "audioheader", "streaminfo.flac", b"fLaC" + bytes([0x80, 0, 0, 34]) + info)
    put(folder, "audioheader", "id3-flac.flac", b"ID3\3\0\0\0\0\0\x0a" + b"\0" * 10 + b"fLaC" + bytes([0x80, 0, 0, 34]) + info)
    put(folder, "audioheader", "descriptor.ape", b"MAC " + struct.pack("<HHIIIIIII", 3990, 0, 52, 24, 0, 0, 0, 0, 0) + b"\0" * 16 +
        struct.pack("<HHIIIHHI", 2000, 0, 73728, 1000, 3, 16, 2, 44100))
    put(folder, "audioheader", "sync.mp3", b"\xff\xfb\x90\x00" + b"\0" * 60)

    # The forms past 4 GiB: RF64 and BW64 with their ds64 sizes, Wave64 with its GUIDs.
    fmt = wav(44100, 2, 16, 0)[12:36]
    def rf64(data_size, audio, form=b"RF64"):
        ds64 = b"ds64" + struct.pack("<IQQQI", 28, 72 + data_size, data_size, data_size // 4, 0)
        return form + b"\xff" * 4 + b"WAVE" + ds64 + fmt + b"data" + b"\xff" * 4 + audio
    put(folder, "wavinfo", "rf64.wav", rf64(400, b"\0" * 400))
    put(folder, "wavinfo", "bw64-cut-short.wav", rf64(0x140000000, b"\0" * 400, b"BW64"))
    put(folder, "wavinfo", "rf64-unsized.wav", rf64(0, b"\0" * 400))
    tail = bytes.fromhex("f3acd3118cd100c04f8edb8a")
    def w64_chunk(name, body, size=None):
        return (name + tail + struct.pack("<Q", 24 + len(body) if size is None else size) + body +
                b"\0" * (-len(body) % 8))
    def w64(chunks):
        return (b"riff" + bytes.fromhex("2e91cf11a5d628db04c10000") +
                struct.pack("<Q", 40 + len(chunks)) + b"wave" + tail + chunks)
    put(folder, "wavinfo", "wave64.w64", w64(w64_chunk(b"fmt ", fmt[8:]) + w64_chunk(b"data", b"\0" * 400)))
    put(folder, "wavinfo", "wave64-tiny-size.w64",
        w64(w64_chunk(b"JUNK", b"", 8) + w64_chunk(b"fmt ", fmt[8:]) + w64_chunk(b"data", b"", 0)))

    # APE tags at the end of a Monkey's Audio body.
    items = [(b"Title", "Café ünïcode".encode("utf-8"), 0), (b"Artist", b"Someone", 0),
             (b"Track", b"4/12", 0), (b"Album", b"An Album", 0), (b"Year", b"1999", 0),
             (b"Genre", b"Jazz", 0), (b"Comment", b"long " * 40, 0),
             (b"Cover Art (front)", b"\x89PNG\0\0binary", 2)]
    put(folder, "apetag", "ape-v2.ape", ape_body + ape_tag(items))
    put(folder, "apetag", "ape-v1.ape", ape_body + ape_tag(items[:3], version=1000, header=False))
    put(folder, "apetag", "ape-and-id3v1.ape", ape_body + ape_tag(items[:2]) + id3v1())
    put(folder, "apetag", "id3v1-only.ape", ape_body + id3v1(track=None, genre=255))
    put(folder, "apetag", "footer-only.ape", ape_tag([]))

    # Cue sheets naming the files the target makes beside them (Album.flac, 01.wav, 02.mp3,
    # Other.ape), in the encodings of their day.
    image = ('REM GENRE "Hard Rock"\nREM DATE 1980\nPERFORMER "Mot\u00f6rhead"\n'
             'TITLE "Ace"\nFILE "Album.wav" WAVE\n  TRACK 01 AUDIO\n    TITLE "One"\n'
             '    INDEX 00 00:00:00\n    INDEX 01 00:00:32\n  TRACK 02 AUDIO\n'
             '    PREGAP 00:02:00\n    INDEX 00 03:10:00\n    INDEX 01 03:12:40\n'
             '  TRACK 03 MODE1/2352\n    INDEX 01 05:00:00\n')
    put(folder, "cuesheet", "image.cue", image)
    put(folder, "cuesheet", "image-bom.cue", b"\xef\xbb\xbf" + image.encode("utf-8"))
    put(folder, "cuesheet", "image-utf16le.cue", b"\xff\xfe" + image.encode("utf-16-le"))
    put(folder, "cuesheet", "image-utf16be.cue", b"\xfe\xff" + image.encode("utf-16-be"))
    put(folder, "cuesheet", "image-1252.cue", image.replace("\n", "\r\n").encode("cp1252"))
    put(folder, "cuesheet", "per-track.cue",
        'FILE "01.wav" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n'
        'INDEX 00 04:00:00\nFILE "02.mp3" MP3\nINDEX 01 00:00:00\n'
        'FILE Other.wav WAVE\nTRACK 03 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:01:00\n')
    put(folder, "cuesheet", "bad.cue", 'FILE "Album.wav" WAVE\nTRACK 01 AUDIO\nTITLE "open\n'
        'INDEX 01 00:60:00\n')

    # Settings files as the program and the registry editor write them.
    key = "[HKEY_CURRENT_USER\\software\\Quendal\\VorlixC]"
    plain = ("Windows Registry Editor Version 5.00\n\n" + key + "\n"
             '"verify"=dword:00000000\n"rate"=dword:00000005\n"top"=dword:ffffff9c\n'
             '"juliancount"="45292"\n"quality"="33"\n"free"="126"\n'
             '"path"=hex(2):25,00,55,00,53,00,45,00,52,00,25,00,00,00\n'
             '"odd"=hex(1):41,00,0a,00,42,00,00,00\n@="default"\n\n')
    put(folder, "registry", "plain.reg", plain)
    wrapped = ("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\software]\r\n"
               + key + "\r\n"
               '"long"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,49,00,\\\r\n'
               '  4c,00,45,00,25,00,00,00\r\n'
               '"bin"=hex:01,02,03\r\n"q"="a \\"quoted\\" \\\\ text"\r\n'
               "[-HKEY_CURRENT_USER\\software\\Gone]\r\n")
    put(folder, "registry", "wrapped-utf16.reg", b"\xff\xfe" + wrapped.encode("utf-16-le"))
    put(folder, "registry", "bom-utf8.reg", b"\xef\xbb\xbf" + plain.encode("utf-8"))
    put(folder, "registry", "torn.reg", plain[: len(plain) // 2])
    # One key 3000 levels deep (6 KB), which once took the reader half a minute.
    put(folder, "registry", "deep-key.reg", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER"
        + "\\a" * 3000 + ']\n"x"=dword:00000001\n' + key + '\n"rate"=dword:00000002\n')

    # Version files as the web server gives them.
    for i, text in enumerate([
        "[version]\r\nFileVersion=1.2.0.0\r\nProductVersion=2.0.0.0\r\n",
        "[other]\nFileVersion=9.9.9.9\n[VERSION]\nfileversion= 1 . 0 . 0 . 1\nProductVersion=1.0.0.0",
        "[version]\rFileVersion=1.0.300.0\rProductVersion=x.y\r[next]\r",
        "[version]\nFileVersion=-1.+2.3.4\nProductVersion=1..2.3\n",
    ]):
        put(folder, "updatefile", "version-%d.txt" % i, text)

    # Console rows; the first byte carries the abort flags (the encoder's five bytes add the
    # total seconds).
    flac = ("\x00" + "\n" * 3 + "flac 1.4.2\nCopyright (C) 2000-2009  Josh Coalson\n\n"
            "/music/a: b.flac: 45% complete, ratio=0.512\n")
    put(folder, "flacprogress", "rows.txt", flac)
    put(folder, "flacprogress", "abort.txt", "\x03/x.flac: 100% complete\n/x.flac: done\n")
    lame = ("\x00input:  a.mp3  (44.1 kHz, 2 channels, MPEG-1 Layer III)\n"
            "output: a.wav  (16 bit, Microsoft WAVE)\nskipping initial 1105 samples\n"
            "Frame#  2500/10000   256 kbps  L  R\n")
    put(folder, "lameprogress", "rows.txt", lame)
    put(folder, "lameprogress", "odd.txt", "\x01Frame# 1e308/1e-308\nFrame#  -5/0\nFrame#\n")
    ape = ("\x00--- Monkey's Audio decoder ---\n\n"
           "Progress: 42.5% (1.2 of 3.0 seconds)\nProgress: 100.0% (3.0 of 3.0 seconds)\n")
    put(folder, "apeprogress", "rows.txt", ape)
    put(folder, "apeprogress", "odd.txt", "\x02Progress: .\nProgress: 99999999999.9%\n")
    banner = "".join("banner row %d\n" % i for i in range(6))
    put(folder, "encoderprogress", "rows.bin",
        b"\x00" + struct.pack("<i", 300) + (banner + "Processed 15 seconds...\n").encode())
    put(folder, "encoderprogress", "odd.bin",
        b"\x01" + struct.pack("<i", -1) + (banner + '"Processed" 4294967296, x\n').encode())


if __name__ == "__main__":
    main()
