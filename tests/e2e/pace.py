#!/usr/bin/env python3
"""Copies standard input to a file no faster than real time for 16-bit stereo
at 44,100 Hz (176,400 bytes a second). ALSA's file device pipes into it, so the
blocking pipe gives the otherwise untimed null device a real-time clock.
Usage: pace.py OUTPUT"""
import sys
import time

BYTES_PER_SECOND = 44100 * 2 * 2  # frames/s x channels x bytes per sample
CHUNK = BYTES_PER_SECOND // 100    # 10 ms

with open(sys.argv[1], "wb", buffering=0) as out:
    start = time.monotonic()
    copied = 0
    while True:
        data = sys.stdin.buffer.read1(CHUNK)
        if not data:
            break
        out.write(data)
        copied += len(data)
        ahead = copied / BYTES_PER_SECOND - (time.monotonic() - start)
        if ahead > 0:
            time.sleep(ahead)
