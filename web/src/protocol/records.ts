import { z } from "zod";

// The library's records as the native side writes them: vessa metadata, IR metadata and the IR
// selection. Objects are not strict: the native side may add keys, and the page keeps what it
// knows of them.

export const targetFormats = ["mono", "stereo", "trueStereo", "foa", "quadraphonic"] as const;
export const TargetFormat = z.enum(targetFormats);
export type TargetFormat = z.infer<typeof TargetFormat>;

export const channelFormats = ["mono", "stereo", "foa", "quadraphonic"] as const;
export const ChannelFormat = z.enum(channelFormats);
export type ChannelFormat = z.infer<typeof ChannelFormat>;

export const VessaType = z.enum(["user", "web"]);
export type VessaType = z.infer<typeof VessaType>;

export const PositionMap = z.object({
  centre: z.string().optional(),
  left: z.string().optional(),
  right: z.string().optional(),
});
export type PositionMap = z.infer<typeof PositionMap>;

export const ImageMetadata = z.object({ imageId: z.string(), imagePath: z.string() });
export type ImageMetadata = z.infer<typeof ImageMetadata>;

export const IrMetadata = z.object({
  irId: z.string().optional(),
  channelFormat: ChannelFormat.optional(),
  positionMap: PositionMap.optional(),
  title: z.string().optional(),
  description: z.string().optional(),
  relativePath: z.string(),
});
export type IrMetadata = z.infer<typeof IrMetadata>;

export const VessaMetadata = z.object({
  vessaType: VessaType,
  title: z.string(),
  images: z.array(ImageMetadata),
  irs: z.array(IrMetadata),
  vessaId: z.string().optional(),
  description: z.string().optional(),
  attribution: z.string().optional(),
  license: z.string().optional(),
  coverImageId: z.string().optional(),
  pathAttribute: z.string().optional(),
  /** The catalogue a web vessa came from; absent for vessas cached before catalogues were told apart. */
  origin: z.string().optional(),
  // Carried by web vessas from the catalogue while the page shows them; the native side does not
  // keep them, so they never come back from it.
  captureDate: z.string().optional(),
  coordinate: z.unknown().optional(),
  spaceCategory: z.string().optional(),
  generationType: z.string().optional(),
  tags: z.array(z.string()).optional(),
  versionNumber: z.union([z.number(), z.string()]).optional(),
});
export type VessaMetadata = z.infer<typeof VessaMetadata>;

export const IrSelection = z.object({ vessa: VessaMetadata, ir: IrMetadata, targetFormat: TargetFormat });
export type IrSelection = z.infer<typeof IrSelection>;

/** "{}" or {"irSelection": …}, read as the selection or null. */
export const OptionalIrSelection = z
  .object({ irSelection: IrSelection.optional() })
  .transform((value): IrSelection | null => value.irSelection ?? null);

/** "{}" or {"vessaMetadata": …}, read as the vessa or null. */
export const OptionalVessaMetadata = z
  .object({ vessaMetadata: VessaMetadata.optional() })
  .transform((value): VessaMetadata | null => value.vessaMetadata ?? null);
