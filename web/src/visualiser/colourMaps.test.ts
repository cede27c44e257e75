import { describe, expect, it } from "vitest";
import { colourMapNames, colourTable } from "./colourMaps";

describe("colour maps", () => {
  it("offers the 44 maps of the package, viridis among them, each as 256 colours", () => {
    expect(colourMapNames).toHaveLength(44);
    expect(colourMapNames).toContain("viridis");
    for (const name of colourMapNames) expect(colourTable(name)).toHaveLength(256 * 3);
  });

  it("runs viridis from dark purple to yellow, and reads an unknown name as viridis", () => {
    const viridis = colourTable("viridis");
    expect(Array.from(viridis.slice(0, 3))).toEqual([68, 1, 84]);
    expect(Array.from(viridis.slice(255 * 3))).toEqual([253, 231, 37]);
    expect(colourTable("no such map")).toBe(viridis);
  });
});
