import { z } from "zod";
import { getBridge } from "./bridge";
import { parseJsonPayload } from "./payload";
import {
  OptionalIrSelection,
  OptionalVessaMetadata,
  TargetFormat,
  VessaMetadata,
  type IrSelection as IrSelectionValue,
  type TargetFormat as TargetFormatValue,
  type VessaMetadata as VessaMetadataValue,
} from "./records";

// Every native function and event of the editor, typed. Each answer is checked here, once, against
// its shape; a mismatch is logged and replaced by the default below, so a view never sees a
// malformed value. Calls reject only when the native side answers with an error or the
// connection is lost.

/** What the typed functions talk through: the page's bridge, or a fake in the tests. */
export interface NativeChannel {
  call(name: string, ...args: unknown[]): Promise<unknown>;
  addEventListener(name: string, listener: (payload: unknown) => void): () => void;
}

let channelOverride: NativeChannel | null = null;

/** Routes every typed call through another channel (tests); null goes back to the bridge. */
export function setNativeChannel(channel: NativeChannel | null): void {
  channelOverride = channel;
}

function channel(): NativeChannel {
  return channelOverride ?? getBridge();
}

async function callJson<T>(name: string, schema: z.ZodType<T>, fallback: T, ...args: unknown[]): Promise<T> {
  return parseJsonPayload(name, await channel().call(name, ...args), schema, fallback);
}

async function callBoolean(name: string, ...args: unknown[]): Promise<boolean> {
  const answer = await channel().call(name, ...args);
  if (typeof answer === "boolean") return answer;
  console.error(`Vessas: ${name} did not answer a boolean`, answer);
  return false;
}

async function callCommand(name: string, ...args: unknown[]): Promise<void> {
  await channel().call(name, ...args);
}

function onJson<T>(name: string, schema: z.ZodType<T>, fallback: T, listener: (value: T) => void): () => void {
  return channel().addEventListener(name, (payload) => listener(parseJsonPayload(name, payload, schema, fallback)));
}

// ---- shapes and their defaults ----

export const EngineLoading = z.object({ irEngineLoading: z.boolean(), convolutionEngineLoading: z.boolean() });
export type EngineLoading = z.infer<typeof EngineLoading>;
export const noEngineLoading: EngineLoading = { irEngineLoading: false, convolutionEngineLoading: false };

export const PlayerResource = z.enum(["snare", "voice"]);
export type PlayerResource = z.infer<typeof PlayerResource>;
export const PlayerState = z.object({ resource: PlayerResource, looping: z.boolean(), playing: z.boolean() });
export type PlayerState = z.infer<typeof PlayerState>;
export const stoppedPlayer: PlayerState = { resource: "snare", looping: false, playing: false };

export const UserPaths = z.object({ userPaths: z.array(z.string()) });
export type UserPaths = z.infer<typeof UserPaths>;
export const noUserPaths: UserPaths = { userPaths: [] };

export const BlockSizes = z.object({ maximum: z.number().int().nonnegative(), current: z.number().int().nonnegative() });
export type BlockSizes = z.infer<typeof BlockSizes>;
export const noBlockSizes: BlockSizes = { maximum: 0, current: 0 };

export const VersionData = z.object({ versionNumber: z.string(), gitCommitHash: z.string(), buildType: z.string() });
export type VersionData = z.infer<typeof VersionData>;
export const noVersionData: VersionData = { versionNumber: "", gitCommitHash: "", buildType: "" };

export const ChannelLevel = z.object({ isClipping: z.boolean(), peakValue: z.number() });
export type ChannelLevel = z.infer<typeof ChannelLevel>;
/** Group 0 is the input, group 1 the output. */
export const Metering = z.tuple([z.array(ChannelLevel), z.array(ChannelLevel)]);
export type Metering = z.infer<typeof Metering>;
export const noMetering: Metering = [[], []];

export const VisualiserMetadata = z.object({
  sampleRate: z.number().nonnegative(),
  baseIrLengthSamples: z.number().int().nonnegative(),
});
export type VisualiserMetadata = z.infer<typeof VisualiserMetadata>;
export const defaultVisualiserMetadata: VisualiserMetadata = { sampleRate: 48000, baseIrLengthSamples: 48000 };

export const TargetFormatList = z.array(TargetFormat);
export const VessaList = z.array(VessaMetadata);

/** The base addresses of the catalogue API (ending in /api), image, profile-picture and IR-file
    servers in force, all empty while no catalogue is chosen; and the address the user chose ("" for
    none: a packager's catalogue may then be in force). */
export const ContentServers = z.object({
  api: z.string(),
  images: z.string(),
  profiles: z.string(),
  irs: z.string(),
  catalogue: z.string().default(""),
});
export type ContentServers = z.infer<typeof ContentServers>;
export const noContentServers: ContentServers = { api: "", images: "", profiles: "", irs: "", catalogue: "" };

const SetCatalogueAnswer = z.union([z.object({ error: z.string() }), ContentServers]);
export type SetCatalogueResult = { servers: ContentServers } | { error: string };

export type Position = { x: number; y: number };
export type ChannelRef = { groupIndex: 0 | 1; channelIndex: number };

// ---- native functions, in the editor's order ----

/** Opens an address in the user's web browser; false when the system refused it. */
export function openExternalUrl(url: string): Promise<boolean> {
  return callBoolean("open_external_url_native", JSON.stringify(url));
}

export function getEngineLoading(): Promise<EngineLoading> {
  return callJson("get_engine_loading_native", EngineLoading, noEngineLoading);
}

/** Sends the whole player state; the view follows the next on_player_update_native. */
export function updatePlayer(state: PlayerState): Promise<void> {
  const { resource, looping, playing } = state;
  return callCommand("player_update_native", JSON.stringify({ looping, playing, resource }));
}

export function getPlayerState(): Promise<PlayerState> {
  return callJson("get_player_state_native", PlayerState, stoppedPlayer);
}

/** Lets the user pick a folder; answers the folders stored afterwards (unchanged when cancelled). */
export function addUserPath(): Promise<UserPaths> {
  return callJson("add_user_path_native", UserPaths, noUserPaths);
}

export function removeUserPath(path: string): Promise<UserPaths> {
  return callJson("remove_user_path_native", UserPaths, noUserPaths, path);
}

export function revealUserPath(path: string): Promise<void> {
  return callCommand("reveal_user_path_native", path);
}

export function revealInternalVessasPath(): Promise<void> {
  return callCommand("reveal_internal_vessas_path_native");
}

export function getPreferences(): Promise<UserPaths> {
  return callJson("get_preferences_native", UserPaths, noUserPaths);
}

export function getBlockSizes(): Promise<BlockSizes> {
  return callJson("get_block_sizes_native", BlockSizes, noBlockSizes);
}

/** Asks for a new internal block size; the sizes in force arrive with on_block_size_update_native. */
export function setInternalBlockSize(size: number): Promise<void> {
  return callCommand("set_internal_block_size_native", JSON.stringify(String(Math.trunc(size))));
}

export function getVersionData(): Promise<VersionData> {
  return callJson("get_version_data_native", VersionData, noVersionData);
}

export function getUserVessas(): Promise<VessaMetadataValue[]> {
  return callJson("get_user_vessas_native", VessaList, []);
}

/** What an import did: created, or refused with a sentence for the user. */
export type ImportResult = { created: true } | { created: false; error: string };
const ImportAnswer = z.union([z.boolean(), z.object({ error: z.string() })]);
const importRefused = "Maybe the form is incomplete?";

/** Creates a user vessa in the folder `path`. A refusal carries the native side's reason; an older
    native side answers only false, which reads as an incomplete form. */
export async function importVessa(path: string, metadata: VessaMetadataValue): Promise<ImportResult> {
  const answer = await callJson("import_vessa_native", ImportAnswer, false, JSON.stringify({ path, metadata }));
  if (answer === true) return { created: true };
  return { created: false, error: answer === false ? importRefused : answer.error };
}

/** Lets the user pick an audio file. Never settles when the user cancels. */
export async function chooseIrPath(): Promise<string> {
  const answer = await channel().call("choose_ir_path_native");
  if (typeof answer === "string") return answer;
  console.error("Vessas: choose_ir_path_native did not answer a path", answer);
  return "";
}

/** Loads an IR; true once it is loaded. The new current IR arrives with on_current_ir_updated_native. */
export function loadIr(selection: IrSelectionValue): Promise<boolean> {
  return callBoolean("load_ir_native", JSON.stringify(selection));
}

export function getLoadingIr(): Promise<IrSelectionValue | null> {
  return callJson("get_loading_ir_native", OptionalIrSelection, null);
}

export function getCurrentIr(): Promise<IrSelectionValue | null> {
  return callJson("get_current_ir_native", OptionalIrSelection, null);
}

export function getValidTargetFormats(): Promise<TargetFormatValue[]> {
  return callJson("get_valid_target_formats_native", TargetFormatList, []);
}

/** The peaks since the previous poll and the latched clip flags, input group then output group. */
export function getMetering(): Promise<Metering> {
  return callJson("get_metering_native", Metering, noMetering);
}

export function resetChannelClipping(channelRef: ChannelRef): Promise<void> {
  return callCommand("reset_channel_clipping_native", JSON.stringify(channelRef));
}

export function beginResize(position: Position): Promise<void> {
  return callCommand("begin_resize_native", JSON.stringify(pixels(position)));
}

export function endResize(): Promise<void> {
  return callCommand("end_resize_native");
}

export function resize(position: Position): Promise<void> {
  return callCommand("resize_native", JSON.stringify(pixels(position)));
}

export function getVisualiserMetadata(): Promise<VisualiserMetadata> {
  return callJson("get_visualiser_metadata_native", VisualiserMetadata, defaultVisualiserMetadata);
}

export function getCachedWebVessa(vessaId: string): Promise<VessaMetadataValue | null> {
  return callJson("get_cached_web_vessa_native", OptionalVessaMetadata, null, JSON.stringify(vessaId));
}

export function getCachedWebVessas(): Promise<VessaMetadataValue[]> {
  return callJson("get_cached_web_vessas_native", VessaList, []);
}

export function getContentServers(): Promise<ContentServers> {
  return callJson("get_content_servers_native", ContentServers, noContentServers);
}

/** Stores the user's catalogue address ("" clears it). Every open page then hears
    on_content_servers_updated_native; a refused address answers why. */
export async function setCatalogue(address: string): Promise<SetCatalogueResult> {
  const answer = await callJson("set_catalogue_native", SetCatalogueAnswer, { error: "The plug-in gave no answer." }, JSON.stringify(address));
  return "error" in answer ? { error: answer.error } : { servers: answer };
}

/** Opens this page in the user's web browser, for hosts whose built-in browser misbehaves. */
export function openPageInBrowser(): Promise<boolean> {
  return callBoolean("open_page_in_browser_native");
}

// The native side reads the position as integers.
function pixels(position: Position): Position {
  return { x: Math.round(position.x), y: Math.round(position.y) };
}

// ---- events ----

export function onEngineLoadingUpdated(listener: (loading: EngineLoading) => void): () => void {
  return onJson("on_engine_loading_updated", EngineLoading, noEngineLoading, listener);
}

export function onPlayerUpdate(listener: (state: PlayerState) => void): () => void {
  return onJson("on_player_update_native", PlayerState, stoppedPlayer, listener);
}

export function onBlockSizeUpdate(listener: (sizes: BlockSizes) => void): () => void {
  return onJson("on_block_size_update_native", BlockSizes, noBlockSizes, listener);
}

export function onLoadingIrUpdated(listener: (selection: IrSelectionValue | null) => void): () => void {
  return onJson("on_loading_ir_updated_native", OptionalIrSelection, null, listener);
}

export function onCurrentIrUpdated(listener: (selection: IrSelectionValue | null) => void): () => void {
  return onJson("on_current_ir_updated_native", OptionalIrSelection, null, listener);
}

export function onValidTargetFormatsUpdated(listener: (formats: TargetFormatValue[]) => void): () => void {
  return onJson("on_valid_target_formats_updated_native", TargetFormatList, [], listener);
}

/** A new spectrogram is ready as "visualiser.bin". */
export function onVisualiserRender(listener: () => void): () => void {
  return channel().addEventListener("on_visualiser_render_native", () => listener());
}

const PreferencesDamaged = z.object({ movedTo: z.string() });

/** The preferences file could not be read: it was kept under the path given and replaced. A
    malformed payload is logged and dropped: there is no path to show instead. */
export function onPreferencesDamaged(listener: (movedTo: string) => void): () => void {
  return channel().addEventListener("on_preferences_damaged_native", (payload) => {
    const notice = parseJsonPayload("on_preferences_damaged_native", payload, PreferencesDamaged.nullable(), null);
    if (notice) listener(notice.movedTo);
  });
}

/** The catalogue changed, in this page or another, or in another instance of the host's process. */
export function onContentServersUpdated(listener: (servers: ContentServers) => void): () => void {
  return channel().addEventListener("on_content_servers_updated_native", (payload) => {
    const servers = parseJsonPayload("on_content_servers_updated_native", payload, ContentServers.nullable(), null);
    if (servers) listener(servers);
  });
}

/** A web vessa has just been cached. A malformed record is logged and dropped: there is no
    sensible default vessa to announce instead. */
export function onCachedWebVessaUpdated(listener: (vessa: VessaMetadataValue) => void): () => void {
  return channel().addEventListener("on_cached_web_vessa_updated", (payload) => {
    const vessa = parseJsonPayload("on_cached_web_vessa_updated", payload, VessaMetadata.nullable(), null);
    if (vessa) listener(vessa);
  });
}

// ---- room capture ----

export const FourChannelFormat = z.enum(["foa", "quadraphonic"]);
export type FourChannelFormat = z.infer<typeof FourChannelFormat>;

/** Channels are counted from 0 here, from 1 on screen. */
export const CaptureSettings = z.object({
  sweepSeconds: z.number(),
  startHz: z.number(),
  endHz: z.number(),
  levelDbfs: z.number(),
  tailSeconds: z.number(),
  outputChannels: z.array(z.number().int()),
  inputChannels: z.array(z.number().int()),
  fourChannelFormat: FourChannelFormat,
});
export type CaptureSettings = z.infer<typeof CaptureSettings>;
export const defaultCaptureSettings: CaptureSettings = {
  sweepSeconds: 10,
  startHz: 20,
  endHz: 20000,
  levelDbfs: -18,
  tailSeconds: 3,
  outputChannels: [0, 1],
  inputChannels: [0, 1],
  fourChannelFormat: "foa",
};

export const CaptureProgress = z.object({ seconds: z.number(), totalSeconds: z.number(), inputPeakDbfs: z.number() });
export type CaptureProgress = z.infer<typeof CaptureProgress>;
export const noCaptureProgress: CaptureProgress = { seconds: 0, totalSeconds: 0, inputPeakDbfs: -100 };

export const CaptureResult = z.object({
  channels: z.number().int().nonnegative(),
  lengthSamples: z.number().int().nonnegative(),
  lengthSeconds: z.number(),
  sampleRate: z.number().nonnegative(),
  delaySeconds: z.number(),
  peakToNoiseDb: z.number(),
  channelPeakToNoiseDb: z.array(z.number()),
  noiseFloorSeconds: z.number(),
  noiseFloorReached: z.boolean(),
  inputPeakDbfs: z.number(),
  samplesNearFullScale: z.number().int().nonnegative(),
  silentChannels: z.array(z.number().int()),
  warnings: z.array(z.string()),
});
export type CaptureResult = z.infer<typeof CaptureResult>;

export const CapturePhase = z.enum(["idle", "capturing", "analysing", "ready", "failed"]);
export type CapturePhase = z.infer<typeof CapturePhase>;

export const CaptureState = z.object({
  phase: CapturePhase,
  error: z.string(),
  settings: CaptureSettings,
  hostInputs: z.number().int().nonnegative(),
  hostOutputs: z.number().int().nonnegative(),
  sampleRate: z.number().nonnegative(),
  progress: CaptureProgress,
  result: CaptureResult.optional(),
});
export type CaptureState = z.infer<typeof CaptureState>;
export const noCaptureState: CaptureState = {
  phase: "idle",
  error: "",
  settings: defaultCaptureSettings,
  hostInputs: 0,
  hostOutputs: 0,
  sampleRate: 0,
  progress: noCaptureProgress,
};

/** What a start or a save did: done, or refused with a sentence for the user. */
export type CaptureAnswer = { done: true } | { done: false; error: string };
const CaptureReply = z.union([z.boolean(), z.object({ error: z.string() })]);

async function captureReply(name: string, ...args: unknown[]): Promise<CaptureAnswer> {
  const answer = await callJson(name, CaptureReply, { error: "Vessas did not answer." }, ...args);
  if (answer === true) return { done: true };
  return { done: false, error: answer === false ? "Vessas refused." : answer.error };
}

export function getCapture(): Promise<CaptureState> {
  return callJson("get_capture_native", CaptureState, noCaptureState);
}

/** Starts measuring the room; its progress follows in on_capture_progress_native. */
export function startCapture(settings: CaptureSettings): Promise<CaptureAnswer> {
  return captureReply("start_capture_native", JSON.stringify(settings));
}

export function cancelCapture(): Promise<void> {
  return callCommand("cancel_capture_native");
}

export function discardCapture(): Promise<void> {
  return callCommand("discard_capture_native");
}

/** Saves the result as a new vessa in the user folder `path` and loads it; done once it is current. */
export function saveCapture(path: string, title: string): Promise<CaptureAnswer> {
  return captureReply("save_capture_native", JSON.stringify({ path, title }));
}

export function onCaptureUpdated(listener: (state: CaptureState) => void): () => void {
  return onJson("on_capture_updated_native", CaptureState, noCaptureState, listener);
}

export function onCaptureProgress(listener: (progress: CaptureProgress) => void): () => void {
  return onJson("on_capture_progress_native", CaptureProgress, noCaptureProgress, listener);
}
