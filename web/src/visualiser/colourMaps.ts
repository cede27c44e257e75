import createColormap from "colormap";
import colorScale from "colormap/colorScale.js";

/** The named colour maps the picture can be drawn with, in the package's order. */
export const colourMapNames: readonly string[] = Object.keys(colorScale);
export const defaultColourMap = "viridis";

const tables = new Map<string, Uint8ClampedArray>();

/** 256 RGB triplets of the map, from quiet to loud. An unknown name gives the default map. */
export function colourTable(name: string): Uint8ClampedArray {
  const key = colourMapNames.includes(name) ? name : defaultColourMap;
  let table = tables.get(key);
  if (!table) {
    const colours = createColormap({ colormap: key, nshades: 256, format: "rgba" });
    table = new Uint8ClampedArray(256 * 3);
    colours.forEach(([r, g, b], i) => table!.set([r, g, b], i * 3));
    tables.set(key, table);
  }
  return table;
}
