#!/usr/bin/env python3
"""Builds the demo vessa "Demo Room": a small, bright wooden room as a user vessa folder, with the
extra keys a catalogue publishes (category, tags, uploader) and a cover picture.

    resources/demo/Demo Room/Demo Room.json
    resources/demo/Demo Room/images/cover.jpeg                      (ImageMagick, seeded plasma)
    resources/demo/Demo Room/impulse_responses/Room/centre.wav      (mono, 0.6 s)
    resources/demo/profiles/vessas.jpeg                             (the uploader's picture)

The response is a direct sound, a dozen close early reflections and a short exponential tail
behind a gentle low-pass. Everything is seeded, so the files are the same on every run. Needs
Python 3 and ImageMagick's `convert`.
"""

import json
import math
import os
import random
import struct
import subprocess
import wave

RATE = 48000
LENGTH = int(RATE * 0.6)
HERE = os.path.dirname(os.path.abspath(__file__))
VESSA = os.path.join(HERE, "Demo Room")


def room(rng):
    out = [0.0] * LENGTH
    out[0] = 1.0
    for k in range(12):
        index = int(RATE * (0.002 + 0.025 * (k / 12.0) ** 1.2 + rng.uniform(0.0, 0.001)))
        out[index] += 0.5 * math.exp(-index / (0.02 * RATE)) * rng.choice((-1.0, 1.0))
    smooth = 0.0
    coefficient = 1.0 - math.exp(-2.0 * math.pi * 6000.0 / RATE)
    decay = math.log(1000.0) / 0.45  # -60 dB after 0.45 s
    for n in range(LENGTH):
        t = n / RATE
        smooth += coefficient * (rng.gauss(0.0, 1.0) - smooth)
        onset = min(1.0, t / 0.01)
        out[n] += 0.12 * onset * smooth * math.exp(-decay * t)
    fade = int(0.05 * RATE)
    for i in range(fade):
        out[LENGTH - fade + i] *= 0.5 * (1.0 + math.cos(math.pi * i / fade))
    return out


def write_wav(path, samples):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    peak = max(abs(s) for s in samples)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(round(s / peak * 0.89 * 32767))) for s in samples))


def picture(path, size, colours, seed):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["convert", "-seed", str(seed), "-size", size, "plasma:" + colours, "-blur", "0x3",
                    "-strip", "-quality", "80", path], check=True)


def main():
    write_wav(os.path.join(VESSA, "impulse_responses", "Room", "centre.wav"), room(random.Random(7)))
    picture(os.path.join(VESSA, "images", "cover.jpeg"), "480x270", "#6b3e26-#e0b387", 7)
    picture(os.path.join(HERE, "profiles", "vessas.jpeg"), "64x64", "#1d3557-#a8dadc", 11)

    metadata = {
        "attribution": "Synthesised for Vessas by resources/demo/make-demo-room.py",
        "captureDate": "2026-01-15",
        "coverImageId": "cover",
        "description": "A small wooden room: close, bright reflections and a short tail.",
        "generationType": "COMPUTER_MODEL",
        "images": [{"imageId": "cover", "imagePath": ""}],
        "irs": [
            {
                "channelFormat": "mono",
                "description": "One source and one microphone a metre apart.",
                "positionMap": {"centre": "centre.wav"},
                "relativePath": os.path.join("impulse_responses", "Room"),
                "title": "Room",
            },
        ],
        "license": "CC0_1_0",
        "spaceCategory": "small-room",
        "tags": ["small"],
        "title": "Demo Room",
        "user": {"id": "vessas", "name": "Vessas"},
        "vessaType": "user",
    }
    with open(os.path.join(VESSA, "Demo Room.json"), "w", encoding="utf-8") as out:
        out.write(json.dumps(metadata, indent=4, sort_keys=True, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
