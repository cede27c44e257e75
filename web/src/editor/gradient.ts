// The picture of a vessa without a cover image: a gradient that is always the same for the same
// title and description, so a vessa is recognisable at a glance.

/** The string hash h = h × 31 + code unit, wrapping at 32 bits, made positive. */
export function stringHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; ++i) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(h);
}

function hexColour(value: number, factor = 1): string {
  const channel = (shift: number) => Math.round(((value >> shift) & 0xff) * factor);
  return "#" + [16, 8, 0].map((shift) => channel(shift).toString(16).padStart(2, "0")).join("");
}

/** The four colours, the second and fourth darkened for vessas with few IRs. */
export function gradientColours(title: string, description: string, irCount: number): string[] {
  const a = stringHash(title);
  const b = stringHash(description);
  const darken = Math.min(1, Math.max(0.5, irCount / 10));
  const modulo = 16777215;
  return [
    hexColour((a * 123456) % modulo),
    hexColour((a * 654321) % modulo, darken),
    hexColour((b * 789012) % modulo),
    hexColour((b * 345678) % modulo, darken),
  ];
}

export function vessaGradient(title: string, description: string | undefined, irCount: number): string {
  return `linear-gradient(135deg, ${gradientColours(title, description ?? "", irCount).join(", ")})`;
}
