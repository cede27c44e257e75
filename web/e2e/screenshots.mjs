// Pictures of the editor for the README: the Editor and Preferences tabs with the demo hall loaded,
// from vessas-ui-server in Debian's Chromium. Usage: node e2e/screenshots.mjs OUTPUT_FOLDER
import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { loadDemoHall } from "./nativeCalls.mjs";
import { demoFolder, launchChromium, startUiServer } from "./uiServer.mjs";

const output = resolve(process.argv[2] ?? "../docs");
mkdirSync(output, { recursive: true });

const server = startUiServer([], { userFolders: [demoFolder] });
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 600 } });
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
  await page.screenshot({ path: join(output, "editor.png") });

  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Preferences" }).click();
  await page.getByRole("heading", { name: "Preferences" }).waitFor();
  await page.getByTestId("plugin-version").filter({ hasText: /\d/ }).waitFor();
  await page.screenshot({ path: join(output, "preferences.png") });
  console.log(`screenshots: ${join(output, "editor.png")} and ${join(output, "preferences.png")}`);
} finally {
  await browser.close();
  await server.stop();
}
