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


if __name__ == "__main__":
    main()
