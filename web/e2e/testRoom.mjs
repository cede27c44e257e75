// A room for vessas-ui-server's --room: what the plug-in plays comes back to its input through it.
import { writeFileSync } from "node:fs";

/** A small stereo room as a 16-bit WAV at 48 kHz: a direct sound, then a decaying tail. It is
    heard from a distance (well under unity gain at every frequency), so that the host's loop from
    output to input dies away once the plug-in plays its own signal again. */
export function writeTestRoom(path) {
  const rate = 48000;
  const frames = rate / 5;
  const data = Buffer.alloc(frames * 4);
  let seed = 1;
  const noise = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648) * 2 - 1;
  for (let i = 0; i < frames; ++i) {
    const tail = i > 100 ? 0.01 * noise() * Math.exp(-i / 1500) : 0;
    const left = (i === 40 ? 0.3 : 0) + tail;
    const right = (i === 52 ? 0.25 : 0) + tail;
    data.writeInt16LE(Math.round(left * 32767), i * 4);
    data.writeInt16LE(Math.round(right * 32767), i * 4 + 2);
  }
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(2, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 4, 28);
  header.writeUInt16LE(4, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(data.length, 40);
  writeFileSync(path, Buffer.concat([header, data]));
}
