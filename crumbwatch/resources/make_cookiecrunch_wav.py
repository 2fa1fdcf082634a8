#!/usr/bin/env python3
"""Writes cookiecrunch.wav, crumbwatch's removal sound: a short two-note
chime (8 kHz, 8-bit mono, under half a second), made here from plain sine
waves with a decaying envelope. Standard library only.

Usage: make_cookiecrunch_wav.py [OUTPUT]   (default: cookiecrunch.wav beside this script)
"""
import math
import os
import sys
import wave

RATE = 8000
NOTES = [(1318.5, 0.12), (1760.0, 0.30)]  # E6 then A6, seconds each


def samples():
    for frequency, seconds in NOTES:
        count = int(RATE * seconds)
        for i in range(count):
            t = i / RATE
            envelope = math.exp(-6.0 * t / seconds)
            value = 0.6 * envelope * (math.sin(2 * math.pi * frequency * t)
                                      + 0.3 * math.sin(4 * math.pi * frequency * t)) / 1.3
            yield int(128 + 127 * value)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                               "cookiecrunch.wav")
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(1)
        w.setframerate(RATE)
        w.writeframes(bytes(samples()))


if __name__ == "__main__":
    main()
