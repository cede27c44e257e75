#!/usr/bin/env python3
"""Synthesises the built-in "snare" recording: one drum hit, 1.7 s, mono, 44.1 kHz, 16-bit WAV.

A snare is a short pitched body (the shell, dropping slightly in pitch as the head relaxes) plus a
burst of wires (shaped noise, brightest at the attack, decaying more slowly than the body). The
random generator is seeded, so the file is the same on every run.
"""

import math
import random
import struct
import sys
import wave

RATE = 44100
LENGTH = int(RATE * 1.7)


def main(path):
    rng = random.Random(20261213)
    samples = []
    # One-pole filters shape the noise: a high-pass removes rumble, a gentle low-pass softens fizz.
    hp_prev_in = hp_prev_out = lp = 0.0
    body_phase = overtone_phase = 0.0

    for n in range(LENGTH):
        t = n / RATE
        attack = min(1.0, t / 0.0015)

        body_frequency = 180.0 + 40.0 * math.exp(-t / 0.02)
        body_phase += 2 * math.pi * body_frequency / RATE
        overtone_phase += 2 * math.pi * 2.28 * body_frequency / RATE
        body = (0.55 * math.sin(body_phase) + 0.2 * math.sin(overtone_phase)) * math.exp(-t / 0.055)

        white = rng.uniform(-1.0, 1.0)
        hp_out = 0.93 * (hp_prev_out + white - hp_prev_in)
        hp_prev_in, hp_prev_out = white, hp_out
        lp += 0.55 * (hp_out - lp)
        wires = lp * (0.75 * math.exp(-t / 0.09) + 0.12 * math.exp(-t / 0.32))

        value = attack * (body + wires)
        samples.append(max(-1.0, min(1.0, 0.8 * value)))

    peak = max(abs(s) for s in samples)
    scale = 0.89 / peak  # about -1 dBFS, leaving room for the encoder's overshoot

    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(round(s * scale * 32767))) for s in samples))


if __name__ == "__main__":
    main(sys.argv[1])
