// The Browser tab as a user meets it: vessas-ui-server's page, pointed at vessas-catalogue serving
// the demo folder, all on 127.0.0.1, in Debian's Chromium.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startCatalogue } from "./catalogue.mjs";
import { launchChromium, startUiServer } from "./uiServer.mjs";

const demo = resolve(import.meta.dirname, "../../resources/demo");
let browser;

before(async () => {
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

async function openBrowserTab(address) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.goto(address);
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Browse" }).click();
  return { page, problems };
}

const card = (page, title) => page.getByTestId("vessa-card").filter({ has: page.getByRole("heading", { name: title }) });

test("search, view, use and download a web vessa; with the catalogue gone, the downloaded one stays on the User page", async () => {
  const catalogue = startCatalogue(demo);
  const origin = await catalogue.origin;
  const ui = startUiServer(["--catalogue", origin]);
  let catalogueStopped = false;
  try {
    const { page, problems } = await openBrowserTab(await ui.address);

    await card(page, "Demo Hall").waitFor();
    await card(page, "Demo Room").waitFor();
    assert.equal(await page.getByTestId("vessa-card").count(), 2);

    await page.getByRole("searchbox", { name: "Search for Vessas" }).fill("wooden");
    await page.waitForFunction(() => document.querySelectorAll("[data-testid=vessa-card]").length === 1);
    assert.equal(await card(page, "Demo Room").count(), 1);

    // "load" on the card: downloaded into the cache, loaded, and named in the side bar.
    await card(page, "Demo Room").getByRole("button", { name: "load" }).click();
    await page.getByTestId("sidebar-ir-title").filter({ hasText: /^Room$/ }).waitFor({ timeout: 30000 });
    await page.getByRole("status").filter({ hasText: "Ir loaded" }).first().waitFor();
    await card(page, "Demo Room").getByTestId("cached-mark").waitFor();

    // "view" shows the IR table; "Use" loads one of its rows.
    await page.getByRole("button", { name: "Clear search" }).click();
    await card(page, "Demo Hall").getByRole("button", { name: "view" }).click();
    const table = page.getByRole("table");
    await table.getByRole("cell", { name: "Hall True Stereo", exact: true }).waitFor();
    const row = table.getByRole("row").filter({ has: page.getByRole("cell", { name: "Hall", exact: true }) });
    await row.getByRole("button", { name: "Use" }).click();
    await page.getByTestId("sidebar-ir-title").filter({ hasText: /^Hall$/ }).waitFor({ timeout: 30000 });
    await row.getByTestId("cached-mark").waitFor();
    if (process.env.VESSAS_SCREENSHOT_DIR) await page.screenshot({ path: join(process.env.VESSAS_SCREENSHOT_DIR, "vessa-page.png") });

    // With the catalogue gone, Home says it cannot reach it and the User page still has the download.
    await catalogue.stop();
    catalogueStopped = true;
    await page.getByRole("button", { name: "Back" }).click();
    await page.getByTestId("unreachable").filter({ hasText: `${origin}: Could not connect to it.` }).waitFor();
    await page.getByRole("button", { name: "Go To User Page" }).click();
    await card(page, "Demo Room").waitFor();
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    if (!catalogueStopped) await catalogue.stop();
    assert.equal(await ui.stop(), 0);
  }
});

test("Create Vessa makes a user vessa from a chosen file, which then loads", async () => {
  const library = mkdtempSync(join(tmpdir(), "vessas-e2e-library-"));
  const ui = startUiServer(["--choose", join(demo, "Demo Room", "impulse_responses", "Room", "centre.wav")], {
    userFolders: [library],
  });
  try {
    const { page, problems } = await openBrowserTab(await ui.address);
    await page.getByRole("button", { name: "User", exact: true }).click();
    await page.getByRole("button", { name: "Create Vessa", exact: true }).click();

    const form = page.locator("form.create-vessa");
    await form.getByLabel("Title").first().fill("Made Here");
    const ir = page.getByRole("region", { name: "Ir 1" });
    await ir.getByLabel("Title").fill("Closet");
    await ir.getByLabel("Channel Format").selectOption("mono");
    await ir.getByRole("button", { name: "Choose" }).click();
    await ir.getByTestId("path-centre").filter({ hasText: "centre.wav" }).waitFor();
    await form.getByRole("button", { name: "Create Vessa" }).click();
    await page.getByRole("status").filter({ hasText: "Made Here Created!" }).waitFor();

    // Back on the User page, the new vessa is listed and loads.
    await card(page, "Made Here").getByRole("button", { name: "load" }).click();
    await page.getByTestId("sidebar-ir-title").filter({ hasText: /^Closet$/ }).waitFor({ timeout: 30000 });
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    assert.equal(await ui.stop(), 0);
    rmSync(library, { recursive: true, force: true });
  }
});

test("figures: from Use to the IR's title in the side bar, downloading the demo hall over loopback", async () => {
  const catalogue = startCatalogue(demo);
  const origin = await catalogue.origin;
  const times = [];
  try {
    for (let run = 0; run < 5; ++run) {
      // A new instance each time, so every run downloads the vessa into an empty cache.
      const ui = startUiServer(["--catalogue", origin]);
      try {
        const { page } = await openBrowserTab(await ui.address);
        await card(page, "Demo Hall").getByRole("button", { name: "view" }).click();
        const row = page.getByRole("row").filter({ has: page.getByRole("cell", { name: "Hall", exact: true }) });
        const use = row.getByRole("button", { name: "Use" });
        await use.waitFor();
        const started = performance.now();
        await use.click();
        await page.getByTestId("sidebar-ir-title").filter({ hasText: /^Hall$/ }).waitFor({ timeout: 30000 });
        times.push(performance.now() - started);
        await page.close();
      } finally {
        await ui.stop();
      }
    }
  } finally {
    await catalogue.stop();
  }
  times.sort((a, b) => a - b);
  console.log(`# Use to the side bar's IR title (demo hall, downloaded): median ${Math.round(times[2])} ms of ${times.map(Math.round).join(", ")} ms`);
});
