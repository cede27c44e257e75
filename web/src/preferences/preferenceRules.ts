/** The internal block sizes offered: powers of two from 32 up to the maximum, and the maximum
    itself when it is not one (a host maximum below 32 is offered alone). */
export function blockSizeOptions(maximum: number): number[] {
  if (!(maximum > 0) || !Number.isInteger(maximum)) return [];
  const sizes: number[] = [];
  for (let size = 32; size <= maximum; size *= 2) sizes.push(size);
  if (sizes[sizes.length - 1] !== maximum) sizes.push(maximum);
  return sizes;
}

/** The build as the Preferences tab names it: "DEBUG" for debug builds, then the version and the
    commit in parentheses. */
export function versionText(version: { versionNumber: string; gitCommitHash: string; buildType: string }): string {
  const parts = [version.buildType === "DEBUG" ? "DEBUG" : "", version.versionNumber, version.gitCommitHash ? `(${version.gitCommitHash})` : ""];
  return parts.filter((part) => part !== "").join(" ");
}

/** The toast that tells the user their preferences file was damaged and where it was kept. */
export function damagedPreferencesToast(movedTo: string): { title: string; description: string } {
  return {
    title: "Preferences could not be read",
    description: `The damaged file was kept as ${movedTo}. Add your folders again, or copy them from that file.`,
  };
}

/** The origin a typed catalogue address names, as the native side will store it: http or https, a
    host and an optional port, and nothing after them; null for anything else. */
export function catalogueAddressOrigin(text: string): string | null {
  const trimmed = text.trim();
  if (!/^https?:\/\//i.test(trimmed)) return null;
  try {
    const url = new URL(trimmed);
    if (url.username || url.password || url.search || url.hash || url.pathname !== "/") return null;
    if (/[?#@]/.test(trimmed.replace(/^https?:\/\//i, ""))) return null;
    return url.origin;
  } catch {
    return null;
  }
}

/** What the Catalogue section says is in force. */
export function catalogueInUseText(servers: { api: string; catalogue: string } | null, inForceOrigin: string): string {
  if (!servers) return "";
  if (servers.catalogue) return `In use: ${servers.catalogue}`;
  if (inForceOrigin) return `No address set; this build's own catalogue is in use: ${inForceOrigin}`;
  return "No catalogue set.";
}
