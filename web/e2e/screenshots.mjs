// Pictures of the editor for the README: the Editor, Preferences, Browser and Capture tabs, from
// vessas-ui-server in Debian's Chromium. The demo hall sits in a user folder made for the pictures
// (a "Music/Vessas" below a temporary folder, so no machine's own paths show), and the Browser tab
// searches a vessas-catalogue of the demo folder on 127.0.0.1, set in Preferences as a user would.
// Usage: node e2e/screenshots.mjs OUTPUT_FOLDER
import { cpSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startCatalogue } from "./catalogue.mjs";
import { loadDemoHall } from "./nativeCalls.mjs";
import { writeTestRoom } from "./testRoom.mjs";
import { demoFolder, launchChromium, startUiServer } from "./uiServer.mjs";

const output = resolve(process.argv[2] ?? "../docs");
mkdirSync(output, { recursive: true });

const home = mkdtempSync(join(tmpdir(), "musician-"));
const userFolder = join(home, "Music", "Vessas");
cpSync(join(demoFolder, "Demo Hall"), join(userFolder, "Demo Hall"), { recursive: true });

const catalogue = startCatalogue(demoFolder);
let server = null;
let roomServer = null;
let browser = null;
try {
  const origin = await catalogue.origin;
  server = startUiServer([], { userFolders: [userFolder] });
  browser = await launchChromium();
  const page = await browser.newPage({ viewport: { width: 1100, height: 600 } });
  const problems = [];
  page.on("console", (message) => message.type() === "error" && problems.push(message.text()));
  page.on("pageerror", (error) => problems.push(error.message));
  const photograph = async (name) => {
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(output, name) });
  };

  await page.goto(await server.address);
  await page.getByRole("slider", { name: "Dry/Wet" }).and(page.locator("[aria-valuenow]")).waitFor();
  await loadDemoHall(page);
  await page.waitForFunction(() => Number(document.querySelector(".spectrogram-2d")?.getAttribute("data-frames")) > 100, null, { timeout: 20000 });
  await page.getByTestId("sidebar-ir-title").waitFor();

  // Something to show on the meters: the voice, looped through the hall.
  const listen = page.getByRole("region", { name: "LISTEN" });
  await listen.getByRole("radio", { name: "Voice" }).click();
  await listen.getByRole("radio", { name: "Voice", checked: true }).waitFor();
  await listen.getByRole("button", { name: "Play" }).click();
  await listen.getByRole("button", { name: "Pause" }).waitFor();
  await page.waitForFunction(() => Number(document.querySelector('[role="meter"][aria-label="Output 1"]')?.getAttribute("aria-valuenow")) > -30, null, { timeout: 10000 });
  await page.waitForTimeout(400);
  await photograph("editor.png");

  const nav = page.getByRole("navigation", { name: "Views" });
  await nav.getByRole("button", { name: "Preferences" }).click();
  await page.getByRole("heading", { name: "Preferences" }).waitFor();
  await page.getByText(userFolder, { exact: true }).waitFor();
  await page.getByTestId("plugin-version").filter({ hasText: /\d/ }).waitFor();
  await page.getByRole("textbox", { name: "Catalogue address" }).fill(origin);
  await page.getByRole("button", { name: "Save" }).click();
  await page.getByTestId("catalogue-in-use").filter({ hasText: origin }).waitFor();
  await page.getByRole("button", { name: "Check" }).click();
  await page.locator(".catalogue-report").filter({ hasText: "Reached the catalogue" }).waitFor();
  await page.evaluate(() => document.activeElement?.blur());
  await photograph("preferences.png");

  // The catalogue's two vessas, with their pictures and their uploader's.
  await nav.getByRole("button", { name: "Browse" }).click();
  await page.waitForFunction(() => {
    const images = [...document.querySelectorAll("[data-testid=vessa-card] img")];
    return document.querySelectorAll("[data-testid=vessa-card]").length === 2 && images.length > 0 && images.every((image) => image.complete && image.naturalWidth > 0);
  }, null, { timeout: 10000 });
  await photograph("browser.png");

  // A room captured in a second instance whose host hears its own output through a test room.
  const room = join(home, "room.wav");
  writeTestRoom(room);
  roomServer = startUiServer(["--room", room], { userFolders: [userFolder] });
  await page.goto(await roomServer.address);
  await page.getByRole("slider", { name: "Dry/Wet" }).and(page.locator("[aria-valuenow]")).waitFor();
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Capture" }).click();
  const settings = page.getByRole("region", { name: "Capture settings" });
  await settings.getByLabel("Sweep length").selectOption("5");
  await settings.getByLabel("Tail").fill("1");
  await settings.getByRole("button", { name: "Start capture" }).click();
  await page.getByRole("region", { name: "Captured room" }).waitFor({ timeout: 30000 });
  await page.waitForFunction(() => Number(document.querySelector(".capture-spectrogram canvas")?.getAttribute("data-frames")) > 0, null, { timeout: 10000 });
  await page.getByRole("region", { name: "Captured room" }).getByLabel("Title").fill("Live Room");
  await page.getByRole("region", { name: "Captured room" }).getByLabel("Title").blur();
  await photograph("capture.png");

  if (problems.length > 0) throw new Error(`the page reported problems: ${problems.join("; ")}`);
  console.log(`screenshots: ${["editor.png", "preferences.png", "browser.png", "capture.png"].map((name) => join(output, name)).join(", ")}`);
} finally {
  await browser?.close();
  await server?.stop();
  await roomServer?.stop();
  await catalogue.stop();
  rmSync(home, { recursive: true, force: true });
}
