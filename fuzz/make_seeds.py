#!/usr/bin/env python3
"""Writes the small seed corpus of the fuzz targets into corpus/<target>/."""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
EXT_GUID_TAIL = bytes([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                       0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])


def chunk(cid, body):
    pad = b"\0" if len(body) % 2 else b""
    return cid + struct.pack("<I", len(body)) + body + pad


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def fmt(tag, channels, rate, align, bits, extra=None):
    body = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)
    if extra is not None:
        body += struct.pack("<H", len(extra)) + extra
    return chunk(b"fmt ", body)


def extensible(tag, channels, rate, align, bits):
    extra = struct.pack("<HI", bits, 4 if channels == 1 else 3) + struct.pack("<H", tag) + EXT_GUID_TAIL
    return fmt(0xFFFE, channels, rate, align, bits, extra)


def rf64(ds64_sizes, *chunks, form=b"RF64", table=()):
    """RF64/BW64: ds64 (RIFF size, data size, sample count, table) first, 0xFFFFFFFF sizes."""
    riff_size, data_size, samples = ds64_sizes
    body = struct.pack("<QQQI", riff_size, data_size, samples, len(table))
    body += b"".join(cid + struct.pack("<Q", size) for cid, size in table)
    return form + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + chunk(b"ds64", body) + b"".join(chunks)


def wide_data(body):
    return b"data" + struct.pack("<I", 0xFFFFFFFF) + body


def save(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    rnd = random.Random(7)
    noise = bytes(rnd.randrange(256) for _ in range(64))
    info = chunk(b"LIST", b"INFOISFT" + struct.pack("<I", 5) + b"Lavf\0")

    for target, channels, bits in (("read_mono_s16", 1, 16), ("read_stereo_s16", 2, 16),
                                   ("read_mono_u8", 1, 8), ("read_stereo_u8", 2, 8)):
        align = channels * bits // 8
        save(target, "canonical.wav", riff(fmt(1, channels, 8000, align, bits), chunk(b"data", noise)))
        save(target, "list.wav", riff(fmt(1, channels, 44100, align, bits, b""), info, chunk(b"data", noise)))
        save(target, "extensible.wav", riff(extensible(1, channels, 48000, align, bits), chunk(b"data", noise)))
        cut = riff(fmt(1, channels, 8000, align, bits), chunk(b"data", noise))
        save(target, "cut.wav", cut[:60])

    for target, tag in (("read_mono_mulaw", 7), ("read_mono_alaw", 6)):
        fact = chunk(b"fact", struct.pack("<I", 63))
        save(target, "canonical.wav", riff(fmt(tag, 1, 8000, 1, 8, b""), fact, chunk(b"data", noise[:63])))
        save(target, "no_fact.wav", riff(fmt(tag, 1, 8000, 1, 8), info, chunk(b"data", noise)))
        big_fact = chunk(b"fact", struct.pack("<I", 0x7FFFFFFF))
        save(target, "big_fact.wav", riff(fmt(tag, 1, 8000, 1, 8, b""), big_fact, chunk(b"data", noise)))

    def ima_block(size, step_index):
        return struct.pack("<hBB", rnd.randrange(-32768, 32768), step_index, 0) + \
            bytes(rnd.randrange(256) for _ in range(size - 4))

    for align in (256, 1024):
        spb = (align - 4) * 2 + 1
        blocks = ima_block(align, 0) + ima_block(align, 40)
        fact = chunk(b"fact", struct.pack("<I", 2 * spb - 3))
        f = fmt(0x11, 1, 16000, align, 4, struct.pack("<H", spb))
        save("read_mono_ima_adpcm", f"block{align}.wav", riff(f, fact, chunk(b"data", blocks)))
        save("read_mono_ima_adpcm", f"cut{align}.wav", riff(f, fact, chunk(b"data", blocks))[:align + 100])
    bad = fmt(0x11, 1, 8000, 256, 4, struct.pack("<H", 505))
    save("read_mono_ima_adpcm", "bad_step.wav", riff(bad, chunk(b"data", ima_block(256, 89))))

    # RF64 and BW64, and forged ds64 sizes: past the file, short of the data, a sample count that
    # disagrees, a table entry for data, a table longer than its chunk.
    pcm = fmt(1, 1, 8000, 2, 16)
    size = len(noise)
    save("read_mono_s16", "rf64.wav", rf64((size + 80, size, size // 2), pcm, wide_data(noise)))
    save("read_mono_s16", "bw64.wav", rf64((size + 80, size, size // 2), pcm, wide_data(noise), form=b"BW64"))
    save("read_mono_s16", "rf64_past_end.wav", rf64((1 << 40, 1 << 40, 1 << 39), pcm, wide_data(noise)))
    save("read_mono_s16", "rf64_short_data.wav", rf64((0, 6, 3), pcm, wide_data(noise)))
    save("read_mono_s16", "rf64_table_data.wav",
         rf64((0, size, 0), pcm, wide_data(noise), table=((b"data", 1 << 40),)))
    save("read_mono_s16", "rf64_table_list.wav",
         rf64((0, size, 0), pcm, b"LIST" + struct.pack("<I", 0xFFFFFFFF) + b"INFO", wide_data(noise),
              table=((b"LIST", 4),)))
    save("read_mono_s16", "rf64_long_table.wav",
         b"RF64" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" +
         chunk(b"ds64", struct.pack("<QQQI", 0, size, 0, 0xFFFFFFFF)) + pcm + wide_data(noise))
    fact = chunk(b"fact", struct.pack("<I", 0xFFFFFFFF))
    save("read_mono_alaw", "rf64_fact.wav",
         rf64((0, 63, 1 << 33), fmt(6, 1, 8000, 1, 8, b""), fact, wide_data(noise[:63])))
    for i in range(4):
        save("round_trip", f"random{i}", bytes(rnd.randrange(256) for _ in range(9 + 40 * i)))
    save("round_trip", "doubles", bytes([0x80]) + struct.pack("<I", 44100) +
         struct.pack("<8d", 0.0, -1.0, 1.0, float("nan"), float("inf"), -0.5, 0.25, 1e-300))

    metadata_seeds(noise)


def metadata_seeds(noise):
    """Files whose metadata parses, is stored again and has its tags edited."""
    pcm = fmt(1, 1, 8000, 2, 16)
    data = chunk(b"data", noise)

    def sub(cid, body):
        return chunk(cid, body)

    def label(kind, cue_id, text):
        return sub(kind, struct.pack("<I", cue_id) + text + b"\0")

    tags = chunk(b"LIST", b"INFO" + sub(b"INAM", b"Take 1\0") + sub(b"ICMT", b"first\0") +
                 sub(b"ICMT", b"second\0") + sub(b"IART", b"Band\0"))
    points = struct.pack("<I", 3) + b"".join(
        struct.pack("<II", i, 10 * i) + b"data" + struct.pack("<III", 0, 0, 10 * i) for i in (1, 2, 2))
    cue = chunk(b"cue ", points)
    region = sub(b"ltxt", struct.pack("<II", 2, 5) + b"rgn " + struct.pack("<HHHH", 1, 2, 3, 4) + b"verse\0")
    adtl = chunk(b"LIST", b"adtl" + label(b"labl", 1, b"start") + label(b"note", 1, b"a note") +
                 region + label(b"labl", 9, b"alone") + label(b"labl", 2, b""))
    bext = chunk(b"bext", b"A description".ljust(256, b"\0") + b"wavio".ljust(32, b"\0") +
                 b"ref".ljust(32, b"\0") + b"2024-01-02" + b"03:04:05" + struct.pack("<QH", 48000, 2) +
                 bytes(64) + struct.pack("<5h", -2300, 500, -100, 0x7FFF, -1200) + bytes(180) +
                 b"A=PCM,F=8000,W=16\r\n")
    smpl = chunk(b"smpl", struct.pack("<9I", 0, 0, 125000, 60, 0, 0, 0, 1, 4) +
                 struct.pack("<6I", 1, 0, 2, 20, 0, 0) + b"data")
    save("metadata", "tags.wav", riff(pcm, tags, data))
    save("metadata", "markers.wav", riff(pcm, cue, adtl, data))
    save("metadata", "labels_first.wav", riff(pcm, adtl, data, cue))
    save("metadata", "everything.wav",
         riff(pcm, bext, tags, data, cue, adtl, smpl, chunk(b"iXML", b"<BWFXML/>\0"),
              chunk(b"id3 ", b"ID3\3\0"), chunk(b"abcd", b"odd")))
    save("metadata", "tags_after_data.wav", riff(pcm, data, tags, chunk(b"axml", b"<x/>")))
    save("metadata", "two_cue_chunks.wav", riff(pcm, cue, data, adtl, cue))
    save("metadata", "damaged.wav",
         riff(pcm, chunk(b"LIST", b"INFOINAM" + struct.pack("<I", 99) + b"x"), chunk(b"cue ", b"\1\0\0"), data))


if __name__ == "__main__":
    main()
