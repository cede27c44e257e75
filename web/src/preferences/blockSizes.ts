/** The internal block sizes offered: powers of two from 32 up to the maximum, and the maximum
    itself when it is not one (a host maximum below 32 is offered alone). */
export function blockSizeOptions(maximum: number): number[] {
  if (!(maximum > 0) || !Number.isInteger(maximum)) return [];
  const sizes: number[] = [];
  for (let size = 32; size <= maximum; size *= 2) sizes.push(size);
  if (sizes[sizes.length - 1] !== maximum) sizes.push(maximum);
  return sizes;
}
