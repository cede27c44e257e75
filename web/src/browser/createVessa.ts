import type { ChannelFormat, IrMetadata, PositionMap, VessaMetadata } from "../protocol/records";

export type SpeakerPositions = "C" | "LR" | "CLR";
export const speakerPositionOptions: SpeakerPositions[] = ["C", "LR", "CLR"];
export const positionsOf: Record<SpeakerPositions, (keyof PositionMap)[]> = {
  C: ["centre"],
  LR: ["left", "right"],
  CLR: ["centre", "left", "right"],
};

export const channelFormatOptions: { value: ChannelFormat; label: string }[] = [
  { value: "foa", label: "FOA" },
  { value: "mono", label: "Mono" },
  { value: "stereo", label: "Stereo" },
  { value: "quadraphonic", label: "Quadraphonic" },
];

export type IrForm = {
  key: number;
  title: string;
  description: string;
  channelFormat: ChannelFormat;
  speakerPositions: SpeakerPositions;
  paths: PositionMap;
};

export type VessaForm = { title: string; description: string; path: string; irs: IrForm[] };

let nextKey = 1;

export function newIr(): IrForm {
  return { key: nextKey++, title: "", description: "", channelFormat: "stereo", speakerPositions: "C", paths: {} };
}

/** The request the native side creates the vessa from: the chosen files of the chosen positions
    only; where they are copied to is the native side's business. */
export function formToMetadata(form: VessaForm): VessaMetadata {
  const irs: IrMetadata[] = form.irs.map((ir) => {
    const positionMap: PositionMap = {};
    for (const position of positionsOf[ir.speakerPositions]) {
      const path = ir.paths[position];
      if (path) positionMap[position] = path;
    }
    const metadata: IrMetadata = { title: ir.title, channelFormat: ir.channelFormat, positionMap, relativePath: "" };
    if (ir.description) metadata.description = ir.description;
    return metadata;
  });
  const vessa: VessaMetadata = { vessaType: "user", title: form.title, images: [], irs };
  if (form.description) vessa.description = form.description;
  return vessa;
}
