import type { IrMetadata, IrSelection, TargetFormat, VessaMetadata } from "../protocol/records";

/** A page number, or a gap in the list of pages. */
export type PageItem = number | "ellipsis";

/** The pages to list: all of them up to five; otherwise the first, the current page with its
    neighbours and the last, with a gap wherever pages are left out. */
export function pageItems(current: number, total: number): PageItem[] {
  if (total <= 5) return Array.from({ length: Math.max(total, 0) }, (_, i) => i + 1);
  const items: PageItem[] = [1];
  if (current > 3) items.push("ellipsis");
  for (const page of [current - 1, current, current + 1]) if (page > 1 && page < total) items.push(page);
  if (current < total - 2) items.push("ellipsis");
  items.push(total);
  return items;
}

export function pageCount(count: number, pageSize: number): number {
  return Math.max(1, Math.ceil(count / pageSize));
}

/** Whether the reader can render this IR in `format`. */
export function supportsTargetFormat(ir: IrMetadata, format: TargetFormat): boolean {
  const channels = ir.channelFormat;
  if (!channels) return false;
  switch (format) {
    case "mono":
      return true;
    case "stereo":
      return channels === "stereo" || channels === "mono";
    case "trueStereo":
      return channels === "stereo" && !!ir.positionMap?.left && !!ir.positionMap?.right;
    case "foa":
    case "quadraphonic":
      return channels === "foa" || channels === "quadraphonic" || channels === "mono";
  }
}

/** The formats offered for an IR: those the plug-in's layout allows, in its order, that the IR supports. */
export function formatsFor(ir: IrMetadata, valid: readonly TargetFormat[]): TargetFormat[] {
  return valid.filter((format) => supportsTargetFormat(ir, format));
}

/** What "load" on a card loads: the first IR with any usable format, in that format. */
export function defaultSelection(vessa: VessaMetadata, valid: readonly TargetFormat[]): IrSelection | null {
  for (const ir of vessa.irs) {
    const [format] = formatsFor(ir, valid);
    if (format) return { vessa, ir, targetFormat: format };
  }
  return null;
}

export function sameVessa(selection: IrSelection | null, vessa: VessaMetadata): boolean {
  return !!selection && selection.vessa.title === vessa.title && (selection.vessa.origin ?? "") === (vessa.origin ?? "");
}

/** Where a downloaded web vessa came from, when that is not the catalogue in force (or is not
    known): "" for vessas of that catalogue and for the user's own. */
export function otherCatalogueLabel(vessa: VessaMetadata, currentOrigin: string): string {
  if (vessa.vessaType !== "web") return "";
  if (!vessa.origin) return "From an earlier catalogue";
  if (vessa.origin === currentOrigin) return "";
  try {
    return `From ${new URL(vessa.origin).host}`;
  } catch {
    return `From ${vessa.origin}`;
  }
}

export function sameIr(selection: IrSelection | null, vessa: VessaMetadata, ir: IrMetadata): boolean {
  return sameVessa(selection, vessa) && selection?.ir.title === ir.title;
}

/** The user's vessas and the downloaded web vessas as one list: each vessa once (by id and
    catalogue, or by title when it has no id), by title. Downloaded vessas of every catalogue are
    listed, the one in force or not: what is cached of them stays playable. */
export function mergeLocalVessas(user: readonly VessaMetadata[], cached: readonly VessaMetadata[]): VessaMetadata[] {
  const seen = new Set<string>();
  const merged: VessaMetadata[] = [];
  for (const vessa of [...user, ...cached]) {
    const key = vessa.vessaId !== undefined ? `id:${vessa.origin ?? ""} ${vessa.vessaId}` : `title:${vessa.title}`;
    if (seen.has(key)) continue;
    seen.add(key);
    merged.push(vessa);
  }
  return merged.sort((a, b) => a.title.localeCompare(b.title));
}

/** One page of the vessas whose title contains `search`, ignoring case. */
export function searchLocally(
  vessas: readonly VessaMetadata[],
  search: string,
  page: number,
  pageSize: number,
): { hits: VessaMetadata[]; count: number } {
  const wanted = search.trim().toLowerCase();
  const found = wanted ? vessas.filter((vessa) => vessa.title.toLowerCase().includes(wanted)) : [...vessas];
  return { hits: found.slice((page - 1) * pageSize, page * pageSize), count: found.length };
}

/** "C", "LR", "LCR" or "UNKNOWN", for the IR table. */
export function positionsLabel(ir: IrMetadata): string {
  const map = ir.positionMap;
  const centre = !!map?.centre;
  const sides = !!map?.left && !!map?.right;
  if (centre && sides) return "LCR";
  if (centre && !map?.left && !map?.right) return "C";
  if (sides && !centre) return "LR";
  return "UNKNOWN";
}
