#!/usr/bin/env python3
"""Fades the end of a 16-bit PCM WAV to silence, for the release's video and soundtrack.

Usage: fade_wav.py IN.wav OUT.wav START LENGTH

Frames before START are copied as they are, byte for byte. Over the LENGTH
frames from START the gain falls in a straight line from 1 to 0 (frame
START + k is multiplied by (LENGTH - k) / LENGTH, rounded to the nearest
integer, halves away from zero), the picture's fade of ffmpeg's fade filter
over the same span; every frame after is silent. OUT has IN's length, rate
and channels. Run by scripts/release.sh, on one thread.
"""
import array
import sys
import wave


def faded(sample, remaining, length):
    # sample * remaining / length, to the nearest integer, exactly.
    product = sample * remaining
    magnitude = (2 * abs(product) + length) // (2 * length)
    return magnitude if product >= 0 else -magnitude


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    source, target = sys.argv[1], sys.argv[2]
    start, length = int(sys.argv[3]), int(sys.argv[4])
    with wave.open(source, "rb") as reader:
        params = reader.getparams()
        data = reader.readframes(reader.getnframes())
    if params.sampwidth != 2 or start < 0 or length < 1 or start + length > params.nframes:
        print(f"fade_wav: {source} ({params.nframes} frames, {8 * params.sampwidth} bits) cannot fade over "
              f"frames {start} to {start + length}", file=sys.stderr)
        return 1
    channels = params.nchannels
    kept = start * channels * 2
    tail = array.array("h", data[kept:])
    if sys.byteorder != "little":
        tail.byteswap()
    for index in range(len(tail)):
        frame = index // channels
        tail[index] = faded(tail[index], length - frame, length) if frame < length else 0
    if sys.byteorder != "little":
        tail.byteswap()
    with wave.open(target, "wb") as writer:
        writer.setparams(params)
        writer.writeframes(data[:kept] + tail.tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main())
