import { Store } from "../app/store";
import { defaultColourMap } from "./colourMaps";
import type { FrequencyScale } from "./spectrogramRules";

export type VisualiserSettings = {
  sensitivity: number;
  contrast: number;
  scale: FrequencyScale;
  colourMap: string;
  view: "2D" | "3D";
};

export const visualiserSettings = new Store<VisualiserSettings>({
  sensitivity: 1,
  contrast: 200,
  scale: "mel",
  colourMap: defaultColourMap,
  view: "2D",
});
