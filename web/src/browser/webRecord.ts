import type { ChannelFormat, ImageMetadata, IrMetadata, PositionMap, VessaMetadata } from "../protocol/records";

// The catalogue's records come from a server the page does not control: every field is checked on
// its own, a field of the wrong type is dropped, and a record without an id is no vessa at all.

/** Who published a web vessa; shown on its card and page, never stored with it. */
export type Uploader = { id: string; name: string };

/** A catalogue hit as the page shows it. */
export type Hit = { vessa: VessaMetadata; uploader: Uploader | null };

const channelFormats: Record<string, ChannelFormat> = {
  MONO: "mono",
  STEREO: "stereo",
  FOA: "foa",
  QUADRAPHONIC: "quadraphonic",
};

const positionMaps: Record<string, PositionMap> = {
  C: { centre: "centre.wav" },
  LR: { left: "left.wav", right: "right.wav" },
  CLR: { centre: "centre.wav", left: "left.wav", right: "right.wav" },
};

const passedStringKeys = [
  "description",
  "attribution",
  "captureDate",
  "spaceCategory",
  "generationType",
  "license",
  "coverImageId",
] as const;

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function string(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

function webIr(value: unknown): IrMetadata | null {
  if (!isObject(value)) return null;
  const irId = string(value.irId);
  if (!irId) return null;

  const ir: IrMetadata = { irId, relativePath: `impulse-responses/${irId}` };
  const title = string(value.title);
  const description = string(value.description);
  const channelFormat = channelFormats[string(value.channelFormat) ?? ""];
  const positionMap = positionMaps[string(value.speakerPositions) ?? ""];
  if (title !== undefined) ir.title = title;
  if (description !== undefined) ir.description = description;
  if (channelFormat) ir.channelFormat = channelFormat;
  if (positionMap) ir.positionMap = { ...positionMap };
  return ir;
}

/** Turns one catalogue record into the vessa the native side caches and loads, and its uploader;
    null when the record has no vessa id. `origin` is the catalogue's: the native side caches each
    catalogue's vessas apart and fetches a vessa only from the catalogue it came from. */
export function webRecordToHit(record: unknown, origin?: string): Hit | null {
  if (!isObject(record)) return null;
  const vessaId = string(record.vessaId);
  if (!vessaId) return null;

  const title = string(record.title);
  const images: ImageMetadata[] = (Array.isArray(record.images) ? record.images : [])
    .map((image) => (isObject(image) ? string(image.imageId) : undefined))
    .filter((imageId): imageId is string => !!imageId)
    .map((imageId) => ({ imageId, imagePath: "" }));
  const irs = (Array.isArray(record.irs) ? record.irs : []).map(webIr).filter((ir): ir is IrMetadata => ir !== null);

  const vessa: VessaMetadata = { vessaType: "web", title: title ? title : "No title?", vessaId, images, irs };
  if (origin) vessa.origin = origin;
  for (const key of passedStringKeys) {
    const value = string(record[key]);
    if (value !== undefined) vessa[key] = value;
  }
  if (Array.isArray(record.tags)) vessa.tags = record.tags.filter((tag): tag is string => typeof tag === "string");
  if (typeof record.versionNumber === "number" || typeof record.versionNumber === "string") vessa.versionNumber = record.versionNumber;
  if (record.coordinate !== undefined && record.coordinate !== null) vessa.coordinate = record.coordinate;

  const user = isObject(record.user) ? record.user : null;
  const uploader = user && string(user.id) && string(user.name) !== undefined ? { id: string(user.id) ?? "", name: string(user.name) ?? "" } : null;
  return { vessa, uploader };
}

/** The most hits any answer may claim: beyond it a count is not believed. */
export const maximumCount = 10_000_000;

/** A catalogue answer, or null when it is not one ({"data": [...], "count": N}). */
export function parseCatalogueAnswer(answer: unknown, origin?: string): { hits: Hit[]; count: number } | null {
  if (!isObject(answer) || !Array.isArray(answer.data)) return null;
  const count = answer.count;
  if (typeof count !== "number" || !Number.isInteger(count) || count < 0 || count > maximumCount) return null;
  const hits = answer.data.map((record) => webRecordToHit(record, origin)).filter((hit): hit is Hit => hit !== null);
  return { hits, count: Math.max(count, hits.length) };
}
