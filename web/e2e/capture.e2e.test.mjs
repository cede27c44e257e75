// A room captured from the page: vessas-ui-server's headless host plays a test room (its output
// returns to its input through a known response), the page measures it and saves it as a vessa.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { writeTestRoom } from "./testRoom.mjs";
import { launchChromium, startUiServer } from "./uiServer.mjs";

let browser;

before(async () => {
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

test("a room is captured from the page, saved as a vessa and becomes the one in use", async (t) => {
  const scratch = mkdtempSync(join(tmpdir(), "vessas-capture-"));
  t.after(() => rmSync(scratch, { recursive: true, force: true }));
  const room = join(scratch, "room.wav");
  writeTestRoom(room);
  const userFolder = join(scratch, "Vessas");
  mkdirSync(userFolder);
  const server = startUiServer(["--room", room], { userFolders: [userFolder] });
  t.after(async () => assert.equal(await server.stop(), 0, "vessas-ui-server did not exit cleanly"));

  const page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  t.after(() => page.close());
  const problems = [];
  page.on("console", (message) => message.type() === "error" && problems.push(message.text()));
  page.on("pageerror", (error) => problems.push(error.message));
  await page.goto(await server.address);
  await page.getByRole("slider", { name: "Dry/Wet" }).and(page.locator("[aria-valuenow]")).waitFor();

  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Capture" }).click();
  const settings = page.getByRole("region", { name: "Capture settings" });
  await settings.waitFor();
  await page.getByText(/Turn your loudspeakers down/).waitFor();
  await page.getByText(/Nothing unsaved survives closing the editor/).waitFor();
  await settings.getByLabel("Sweep length").selectOption("5");
  await settings.getByLabel("Tail").fill("1");
  await settings.getByRole("radio", { name: "1 input (mono)" }).check();
  await settings.getByRole("radio", { name: "2 inputs (stereo)" }).check();
  await page.getByText(/one channel stays silent/).waitFor();
  if (process.env.VESSAS_SCREENSHOTS) await page.screenshot({ path: join(process.env.VESSAS_SCREENSHOTS, "capture-settings.png") });

  await settings.getByRole("button", { name: "Start capture" }).click();
  const running = page.getByRole("region", { name: "Capturing" });
  await running.getByRole("progressbar", { name: "Progress" }).waitFor();
  await page.waitForFunction(() => Number(document.querySelector('[role="meter"][aria-label="Input level"]')?.getAttribute("aria-valuenow")) > -40, null, { timeout: 10000 });
  if (process.env.VESSAS_SCREENSHOTS) await page.screenshot({ path: join(process.env.VESSAS_SCREENSHOTS, "capture-running.png") });

  const result = page.getByRole("region", { name: "Captured room" });
  await result.waitFor({ timeout: 30000 });
  await page.waitForFunction(() => Number(document.querySelector(".capture-spectrogram canvas")?.getAttribute("data-frames")) > 0, null, { timeout: 10000 });
  await result.getByText("Peak-to-noise ratio").waitFor();
  if (process.env.VESSAS_SCREENSHOTS) await page.screenshot({ path: join(process.env.VESSAS_SCREENSHOTS, "capture-result.png") });

  await result.getByLabel("Title").fill("Test Room");
  await result.getByRole("button", { name: "Save as vessa" }).click();
  await page.getByTestId("sidebar-vessa-title").filter({ hasText: /^Test Room$/ }).waitFor({ timeout: 20000 });
  await page.getByRole("region", { name: "Capture settings" }).waitFor();
  assert.ok(existsSync(join(userFolder, "Test Room", "impulse_responses", "Test Room", "centre.wav")));
  assert.deepEqual(problems, []);
});
