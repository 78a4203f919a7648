#!/usr/bin/env python3
"""Writes what the Windows stand-in plays, as a 16-bit stereo 44,100 Hz WAV of
12 seconds: sample n is the high half of the n-th step of its 32-bit LCG,
divided by 4 toward zero. Usage: lcg_reference.py OUT.wav"""
import array
import sys
import wave

state = 1
samples = array.array("h")
for _ in range(44100 * 2 * 12):
    state = (state * 1103515245 + 12345) & 0xFFFFFFFF
    value = (state >> 16) & 0xFFFF
    if value >= 32768:
        value -= 65536
    samples.append(int(value / 4))
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(44100)
    out.writeframes(samples.tobytes())
