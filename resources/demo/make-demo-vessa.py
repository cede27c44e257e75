#!/usr/bin/env python3
"""Builds the demo vessa "Demo Hall": a synthetic concert hall as a user vessa folder.

    resources/demo/Demo Hall/Demo Hall.json
    resources/demo/Demo Hall/impulse_responses/Hall/centre.wav              (stereo)
    resources/demo/Demo Hall/impulse_responses/Hall True Stereo/left.wav    (stereo, left source)
    resources/demo/Demo Hall/impulse_responses/Hall True Stereo/right.wav   (stereo, right source)

Each response is a direct sound, a cluster of early reflections whose timing and level depend on
where source and listener stand, and a dense late tail: decorrelated noise split into three bands
that decay at different rates (about 3 s below 500 Hz, 2.4 s in the middle, 1 s above 3 kHz,
to -60 dB) behind a low-pass that closes as the tail ages, so the hall darkens as it fades, as real
halls do. Everything is seeded, so the files
are the same on every run. Needs only Python 3.
"""

import json
import math
import os
import random
import struct
import wave

RATE = 48000
LENGTH = int(RATE * 3.0)
HERE = os.path.dirname(os.path.abspath(__file__))
VESSA = os.path.join(HERE, "Demo Hall")


def one_pole_coefficient(frequency):
    return 1.0 - math.exp(-2.0 * math.pi * frequency / RATE)


def late_tail(rng, onset):
    """A dense, frequency-dependent exponential decay starting around `onset` seconds."""
    low_a, high_a = one_pole_coefficient(500.0), one_pole_coefficient(3000.0)
    decay = {"low": 3.0, "mid": 2.4, "high": 1.0}  # seconds to -60 dB
    rates = {band: math.log(1000.0) / seconds for band, seconds in decay.items()}
    low = high_lp = dark1 = dark2 = 0.0
    tail = []
    for n in range(LENGTH):
        t = n / RATE
        white = rng.gauss(0.0, 1.0)
        low += low_a * (white - low)
        high_lp += high_a * (white - high_lp)
        mid = high_lp - low
        high = white - high_lp
        value = (low * math.exp(-rates["low"] * t)
                 + mid * math.exp(-rates["mid"] * t)
                 + 0.8 * high * math.exp(-rates["high"] * t))
        # Air and walls absorb highs at every bounce: a low-pass that closes as the tail ages.
        darkening = one_pole_coefficient(700.0 + 17000.0 * math.exp(-t / 0.7))
        dark1 += darkening * (value - dark1)
        dark2 += darkening * (dark1 - dark2)
        build_up = 0.0 if t < onset else min(1.0, (t - onset) / 0.06)
        tail.append(0.16 * build_up * dark2)
    return tail


def response(rng, source_x, listener_x):
    """One channel of the hall: a source at `source_x` heard at `listener_x` (metres from centre)."""
    out = late_tail(rng, onset=0.018)
    distance = 8.0 + abs(source_x - listener_x) * 0.6
    direct = int(round((distance - 8.0) / 343.0 * RATE))
    out[direct] += 1.0 / (1.0 + abs(source_x - listener_x) * 0.25)

    # Early reflections: walls, floor, ceiling and their second-order paths, thinning out as the
    # late tail takes over.
    for k in range(28):
        delay = 0.006 + 0.075 * (k / 28.0) ** 1.4 + rng.uniform(-0.002, 0.002)
        delay += (source_x - listener_x) * 0.0008 * rng.choice((-1.0, 1.0))
        index = direct + int(delay * RATE)
        gain = 0.55 * math.exp(-delay / 0.05) * rng.choice((-1.0, 1.0)) * rng.uniform(0.5, 1.0)
        # A little high-frequency loss per bounce: smear each reflection over three samples.
        for offset, weight in ((0, 0.6), (1, 0.3), (2, 0.1)):
            if index + offset < LENGTH:
                out[index + offset] += gain * weight
    return out


def fade_end(channel):
    fade = int(0.2 * RATE)
    for i in range(fade):
        channel[LENGTH - fade + i] *= 0.5 * (1.0 + math.cos(math.pi * i / fade))


def write_wav(path, channels, scale):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as out:
        out.setnchannels(len(channels))
        out.setsampwidth(2)
        out.setframerate(RATE)
        frames = bytearray()
        for i in range(LENGTH):
            for channel in channels:
                frames += struct.pack("<h", int(round(max(-1.0, min(1.0, channel[i] * scale)) * 32767)))
        out.writeframes(bytes(frames))


def main():
    rng = random.Random(2026)
    ear = 0.9  # listener's microphones, metres left and right of centre
    centre = [response(rng, 0.0, -ear), response(rng, 0.0, ear)]
    left = [response(rng, -3.0, -ear), response(rng, -3.0, ear)]
    right = [response(rng, 3.0, -ear), response(rng, 3.0, ear)]
    for channel in centre + left + right:
        fade_end(channel)

    # One scale for all files keeps the true-stereo pair balanced against the stereo response.
    peak = max(abs(s) for channel in centre + left + right for s in channel)
    scale = 0.89 / peak
    irs = os.path.join(VESSA, "impulse_responses")
    write_wav(os.path.join(irs, "Hall", "centre.wav"), centre, scale)
    write_wav(os.path.join(irs, "Hall True Stereo", "left.wav"), left, scale)
    write_wav(os.path.join(irs, "Hall True Stereo", "right.wav"), right, scale)

    metadata = {
        "attribution": "Synthesised for Vessas by resources/demo/make-demo-vessa.py",
        "description": "A synthetic concert hall of about 2.5 seconds: early reflections and a "
                       "tail that darkens as it fades.",
        "images": [],
        "irs": [
            {
                "channelFormat": "stereo",
                "description": "A centre source heard by a spaced pair of microphones.",
                "positionMap": {"centre": "centre.wav"},
                "relativePath": os.path.join("impulse_responses", "Hall"),
                "title": "Hall",
            },
            {
                "channelFormat": "stereo",
                "description": "Left and right sources heard by the same pair, for true stereo.",
                "positionMap": {"left": "left.wav", "right": "right.wav"},
                "relativePath": os.path.join("impulse_responses", "Hall True Stereo"),
                "title": "Hall True Stereo",
            },
        ],
        "license": "CC0-1.0",
        "title": "Demo Hall",
        "vessaType": "user",
    }
    with open(os.path.join(VESSA, "Demo Hall.json"), "w", encoding="utf-8") as out:
        out.write(json.dumps(metadata, indent=4, sort_keys=True, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
