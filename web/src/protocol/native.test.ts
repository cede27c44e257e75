import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as native from "./native";
import type { IrSelection, VessaMetadata } from "./records";

// A fake native side: records every call and answers with what the case gives it.
function fakeChannel(answer: unknown) {
  const calls: { name: string; args: unknown[] }[] = [];
  const listeners = new Map<string, (payload: unknown) => void>();
  const channel: native.NativeChannel = {
    call: (name, ...args) => {
      calls.push({ name, args });
      return Promise.resolve(answer);
    },
    addEventListener: (name, listener) => {
      listeners.set(name, listener);
      return () => listeners.delete(name);
    },
  };
  return { channel, calls, emit: (name: string, payload: unknown) => listeners.get(name)?.(payload) };
}

const hall: VessaMetadata = {
  vessaType: "user",
  title: "Demo Hall",
  images: [],
  irs: [{ channelFormat: "stereo", positionMap: { centre: "centre.wav" }, relativePath: "impulse_responses/Hall", title: "Hall" }],
  pathAttribute: "/home/u/irs/Demo Hall",
};
const selection: IrSelection = { vessa: hall, ir: hall.irs[0]!, targetFormat: "stereo" };

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  native.setNativeChannel(null);
  errors.mockRestore();
});

type CallCase = [string, () => Promise<unknown>, string, unknown[], unknown, unknown];

describe("native functions send their arguments in the agreed form and read their answers", () => {
  const cases: CallCase[] = [
    ["open url", () => native.openExternalUrl("https://x.org/a"), "open_external_url_native", ['"https://x.org/a"'], true, true],
    ["engine loading", native.getEngineLoading, "get_engine_loading_native", [], '{"convolutionEngineLoading":true,"irEngineLoading":false}', { irEngineLoading: false, convolutionEngineLoading: true }],
    ["player update", () => native.updatePlayer({ resource: "voice", looping: true, playing: true }), "player_update_native", ['{"looping":true,"playing":true,"resource":"voice"}'], null, undefined],
    ["player state", native.getPlayerState, "get_player_state_native", [], '{"looping":false,"playing":true,"resource":"voice"}', { resource: "voice", looping: false, playing: true }],
    ["add folder", native.addUserPath, "add_user_path_native", [], '{"userPaths":["/a","/b"]}', { userPaths: ["/a", "/b"] }],
    ["remove folder (plain string)", () => native.removeUserPath("/a"), "remove_user_path_native", ["/a"], '{"userPaths":[]}', { userPaths: [] }],
    ["reveal folder (plain string)", () => native.revealUserPath("/a b"), "reveal_user_path_native", ["/a b"], null, undefined],
    ["block sizes", native.getBlockSizes, "get_block_sizes_native", [], '{"current":512,"maximum":1536}', { maximum: 1536, current: 512 }],
    ["set block size (JSON string of a number)", () => native.setInternalBlockSize(256), "set_internal_block_size_native", ['"256"'], null, undefined],
    ["version", native.getVersionData, "get_version_data_native", [], '{"buildType":"RELEASE","gitCommitHash":"4615735","versionNumber":"v1.0.5"}', { versionNumber: "v1.0.5", gitCommitHash: "4615735", buildType: "RELEASE" }],
    ["user vessas", native.getUserVessas, "get_user_vessas_native", [], JSON.stringify([hall]), [hall]],
    ["import answers JSON text", () => native.importVessa("/irs", hall), "import_vessa_native", [JSON.stringify({ path: "/irs", metadata: hall })], "true", { created: true }],
    ["import refused with a reason", () => native.importVessa("/irs", hall), "import_vessa_native", [JSON.stringify({ path: "/irs", metadata: hall })], '{"error":"\\"x.desktop\\" is not an audio file that Vessas can read."}', { created: false, error: '"x.desktop" is not an audio file that Vessas can read.' }],
    ["import refused by an older build", () => native.importVessa("/irs", hall), "import_vessa_native", [JSON.stringify({ path: "/irs", metadata: hall })], "false", { created: false, error: "Maybe the form is incomplete?" }],
    ["choose a file (plain string)", native.chooseIrPath, "choose_ir_path_native", [], "/x/left.wav", "/x/left.wav"],
    ["load answers a real boolean", () => native.loadIr(selection), "load_ir_native", [JSON.stringify(selection)], false, false],
    ["no loading IR", native.getLoadingIr, "get_loading_ir_native", [], "{}", null],
    ["current IR", native.getCurrentIr, "get_current_ir_native", [], JSON.stringify({ irSelection: selection }), selection],
    ["target formats", native.getValidTargetFormats, "get_valid_target_formats_native", [], '["trueStereo","stereo"]', ["trueStereo", "stereo"]],
    ["metering", native.getMetering, "get_metering_native", [], '[[{"isClipping":false,"peakValue":0.25}],[{"isClipping":true,"peakValue":1.5},{"isClipping":false,"peakValue":0.0}]]', [[{ isClipping: false, peakValue: 0.25 }], [{ isClipping: true, peakValue: 1.5 }, { isClipping: false, peakValue: 0 }]]],
    ["reset clipping", () => native.resetChannelClipping({ groupIndex: 1, channelIndex: 0 }), "reset_channel_clipping_native", ['{"groupIndex":1,"channelIndex":0}'], null, undefined],
    ["resize sends integers", () => native.resize({ x: 10.6, y: -3.2 }), "resize_native", ['{"x":11,"y":-3}'], null, undefined],
    ["visualiser metadata", native.getVisualiserMetadata, "get_visualiser_metadata_native", [], '{"baseIrLengthSamples":120000,"sampleRate":48000.0}', { sampleRate: 48000, baseIrLengthSamples: 120000 }],
    ["uncached web vessa", () => native.getCachedWebVessa("abc"), "get_cached_web_vessa_native", ['"abc"'], "{}", null],
    ["content servers", native.getContentServers, "get_content_servers_native", [], '{"api":"http://127.0.0.1:9/api","images":"http://127.0.0.1:9/images","irs":"http://127.0.0.1:9/irs","profiles":"http://127.0.0.1:9/profiles"}', { api: "http://127.0.0.1:9/api", images: "http://127.0.0.1:9/images", profiles: "http://127.0.0.1:9/profiles", irs: "http://127.0.0.1:9/irs", catalogue: "" }],
    ["a chosen catalogue", () => native.setCatalogue(" http://127.0.0.1:9/"), "set_catalogue_native", ['" http://127.0.0.1:9/"'], '{"api":"http://127.0.0.1:9/api","catalogue":"http://127.0.0.1:9","images":"http://127.0.0.1:9/images","irs":"http://127.0.0.1:9/irs","profiles":"http://127.0.0.1:9/profiles"}', { servers: { api: "http://127.0.0.1:9/api", images: "http://127.0.0.1:9/images", profiles: "http://127.0.0.1:9/profiles", irs: "http://127.0.0.1:9/irs", catalogue: "http://127.0.0.1:9" } }],
    ["a refused catalogue", () => native.setCatalogue("ftp://x"), "set_catalogue_native", ['"ftp://x"'], '{"error":"That is not a catalogue address."}', { error: "That is not a catalogue address." }],
    ["start a capture", () => native.startCapture(native.defaultCaptureSettings), "start_capture_native", [JSON.stringify(native.defaultCaptureSettings)], "true", { done: true }],
    ["capture refused with a reason", () => native.startCapture(native.defaultCaptureSettings), "start_capture_native", [JSON.stringify(native.defaultCaptureSettings)], '{"error":"The host is rendering offline."}', { done: false, error: "The host is rendering offline." }],
    ["save a capture", () => native.saveCapture("/irs", "Stairwell"), "save_capture_native", ['{"path":"/irs","title":"Stairwell"}'], "true", { done: true }],
    ["capture state", native.getCapture, "get_capture_native", [], JSON.stringify({ ...native.noCaptureState, phase: "capturing", hostInputs: 2 }), { ...native.noCaptureState, phase: "capturing", hostInputs: 2 }],
    ["cached web vessa", () => native.getCachedWebVessa("abc"), "get_cached_web_vessa_native", ['"abc"'], JSON.stringify({ vessaMetadata: { ...hall, vessaType: "web", vessaId: "abc" } }), { ...hall, vessaType: "web", vessaId: "abc" }],
  ];

  it.each(cases)("%s", async (_what, invoke, name, args, answer, expected) => {
    const fake = fakeChannel(answer);
    native.setNativeChannel(fake.channel);
    await expect(invoke()).resolves.toEqual(expected);
    expect(fake.calls).toEqual([{ name, args }]);
    expect(errors).not.toHaveBeenCalled();
  });
});

describe("a malformed answer is logged and replaced by the default", () => {
  const cases: [string, () => Promise<unknown>, unknown, unknown][] = [
    ["not JSON", native.getEngineLoading, "{irEngineLoading", native.noEngineLoading],
    ["a flag that is a string", native.getEngineLoading, '{"irEngineLoading":"yes","convolutionEngineLoading":false}', native.noEngineLoading],
    ["unknown player resource", native.getPlayerState, '{"looping":true,"playing":true,"resource":"drums"}', native.stoppedPlayer],
    ["player state missing a key", native.getPlayerState, '{"playing":true,"resource":"voice"}', native.stoppedPlayer],
    ["negative block size", native.getBlockSizes, '{"current":-1,"maximum":512}', native.noBlockSizes],
    ["version number not a string", native.getVersionData, '{"buildType":"RELEASE","gitCommitHash":"1","versionNumber":5}', native.noVersionData],
    ["folders not strings", native.getPreferences, '{"userPaths":[1]}', native.noUserPaths],
    ["a vessa with a null description", native.getUserVessas, JSON.stringify([{ ...hall, description: null }]), []],
    ["a selection with an unknown target format", native.getCurrentIr, JSON.stringify({ irSelection: { ...selection, targetFormat: "5.1" } }), null],
    ["metering with one group", native.getMetering, '[[{"isClipping":false,"peakValue":0}]]', native.noMetering],
    ["visualiser metadata as an array", native.getVisualiserMetadata, "[48000,1]", native.defaultVisualiserMetadata],
    ["import answering garbage", () => native.importVessa("/a", hall), "maybe", { created: false, error: "Maybe the form is incomplete?" }],
    ["load answering text", () => native.loadIr(selection), "true", false],
    ["no answer at all", native.getValidTargetFormats, null, []],
  ];

  it.each(cases)("%s", async (_what, invoke, answer, fallback) => {
    native.setNativeChannel(fakeChannel(answer).channel);
    await expect(invoke()).resolves.toEqual(fallback);
    expect(errors).toHaveBeenCalledTimes(1);
  });
});

describe("events", () => {
  it("deliver checked payloads, defaults for malformed ones, and nothing after unsubscribing", () => {
    const fake = fakeChannel(null);
    native.setNativeChannel(fake.channel);
    const seen: unknown[] = [];
    const stop = native.onCurrentIrUpdated((value) => seen.push(value));
    fake.emit("on_current_ir_updated_native", JSON.stringify({ irSelection: selection }));
    fake.emit("on_current_ir_updated_native", "{}");
    fake.emit("on_current_ir_updated_native", '{"irSelection":{"vessa":{}}}');
    stop();
    fake.emit("on_current_ir_updated_native", "{}");
    expect(seen).toEqual([selection, null, null]);
    expect(errors).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["block sizes", native.onBlockSizeUpdate, "on_block_size_update_native", '{"current":256,"maximum":1024}', { maximum: 1024, current: 256 }],
    ["player", native.onPlayerUpdate, "on_player_update_native", '{"looping":true,"playing":false,"resource":"snare"}', { resource: "snare", looping: true, playing: false }],
    ["engines", native.onEngineLoadingUpdated, "on_engine_loading_updated", '{"convolutionEngineLoading":false,"irEngineLoading":true}', { irEngineLoading: true, convolutionEngineLoading: false }],
    ["formats", native.onValidTargetFormatsUpdated, "on_valid_target_formats_updated_native", '["mono"]', ["mono"]],
    ["loading IR", native.onLoadingIrUpdated, "on_loading_ir_updated_native", JSON.stringify({ irSelection: selection }), selection],
  ] as [string, (l: (v: unknown) => void) => () => void, string, string, unknown][])("%s", (_what, subscribe, name, payload, expected) => {
    const fake = fakeChannel(null);
    native.setNativeChannel(fake.channel);
    const seen: unknown[] = [];
    subscribe((value) => seen.push(value));
    fake.emit(name, payload);
    expect(seen).toEqual([expected]);
  });

  it("a damaged-preferences event delivers where the file went, and a malformed one is dropped", () => {
    const fake = fakeChannel(null);
    native.setNativeChannel(fake.channel);
    const seen: string[] = [];
    native.onPreferencesDamaged((movedTo) => seen.push(movedTo));
    fake.emit("on_preferences_damaged_native", JSON.stringify({ movedTo: "/c/vessas/preferences.damaged-20261214-104906.json" }));
    fake.emit("on_preferences_damaged_native", '{"movedTo":3}');
    expect(seen).toEqual(["/c/vessas/preferences.damaged-20261214-104906.json"]);
    expect(errors).toHaveBeenCalledTimes(1);
  });

  it("a cached web vessa event is delivered bare, and a malformed one is dropped", () => {
    const fake = fakeChannel(null);
    native.setNativeChannel(fake.channel);
    const seen: VessaMetadata[] = [];
    native.onCachedWebVessaUpdated((vessa) => seen.push(vessa));
    fake.emit("on_cached_web_vessa_updated", JSON.stringify({ ...hall, vessaType: "web", vessaId: "v1" }));
    fake.emit("on_cached_web_vessa_updated", '{"title":3}');
    expect(seen.map((vessa) => vessa.vessaId)).toEqual(["v1"]);
    expect(errors).toHaveBeenCalledTimes(1);
  });
});
