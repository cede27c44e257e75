// The time from "Use" to the IR's title in the side bar, for the demo hall's "Hall" IR downloaded
// by a fresh vessas-ui-server: straight from vessas-catalogue, and through nginx with
// deploy/nginx's configuration, its cache cold and then warm (filled by another instance's Use).
// Also the bytes vessas-catalogue sent for files during each Use through nginx, from its access log.
//
//     node bench/catalogue-cache/main.mjs [RUNS]      (5 unless given; the median is printed)
//
// Needs the release build of vessas-ui-server and vessas-catalogue, Debian's nginx and chromium,
// and the page's packages (scripts/install-deps).
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
process.env.VESSAS_UI_SERVER_BIN ??= join(root, "build/release/tools/ui-server/vessas-ui-server");
process.env.VESSAS_CATALOGUE_BIN ??= join(root, "build/release/tools/catalogue/vessas-catalogue");

// The helpers read the paths above when they load.
const { startCatalogue } = await import("../../web/e2e/catalogue.mjs");
const { startNginx } = await import("../../web/e2e/nginx.mjs");
const { launchChromium, startUiServer } = await import("../../web/e2e/uiServer.mjs");

const runs = Number(process.argv[2] ?? 5);
const demo = join(root, "resources/demo");
const fileTarget = /^\/(irs|images|profiles)\//;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const show = (values) => `median ${Math.round(median(values))} ms of ${values.map(Math.round).join(", ")} ms`;

/** A fresh instance (empty cache of its own) uses the hall from `origin`; resolves with the time. */
async function timeUse(browser, origin) {
  const ui = startUiServer(["--catalogue", origin]);
  try {
    const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
    await page.goto(await ui.address);
    await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Browse" }).click();
    const hall = page.getByTestId("vessa-card").filter({ has: page.getByRole("heading", { name: "Demo Hall" }) });
    await hall.getByRole("button", { name: "view" }).click();
    const row = page.getByRole("row").filter({ has: page.getByRole("cell", { name: "Hall", exact: true }) });
    const use = row.getByRole("button", { name: "Use" });
    await use.waitFor();
    const started = performance.now();
    await use.click();
    await page.getByTestId("sidebar-ir-title").filter({ hasText: /^Hall$/ }).waitFor({ timeout: 30000 });
    const elapsed = performance.now() - started;
    await page.close();
    return elapsed;
  } finally {
    await ui.stop();
  }
}

const browser = await launchChromium();
const catalogue = startCatalogue(demo);
const direct = [];
const cold = [];
const warm = [];
const coldBytes = [];
const warmBytes = [];
try {
  const origin = await catalogue.origin;
  for (let run = 0; run < runs; ++run) direct.push(await timeUse(browser, origin));

  for (let run = 0; run < runs; ++run) {
    // A new nginx each run, so its cache starts empty.
    const nginx = await startNginx(origin);
    try {
      const fileBytesSince = (mark) =>
        nginx
          .linesSince(mark)
          .filter((line) => line && fileTarget.test(line.target))
          .reduce((sum, line) => sum + line.upstreamBytes, 0);
      const start = nginx.mark();
      cold.push(await timeUse(browser, nginx.origin));
      coldBytes.push(fileBytesSince(start));
      const mark = nginx.mark();
      warm.push(await timeUse(browser, nginx.origin));
      warmBytes.push(fileBytesSince(mark));
    } finally {
      await nginx.stop();
    }
  }
} finally {
  await catalogue.stop();
  await browser.close();
}

console.log(`Use to the side bar's IR title, demo hall "Hall" (${runs} runs, each a fresh instance):`);
console.log(`  direct from vessas-catalogue:  ${show(direct)}`);
console.log(`  through nginx, cache cold:     ${show(cold)} (${(median(cold) / median(direct)).toFixed(2)} x direct)`);
console.log(`  through nginx, cache warm:     ${show(warm)} (${(median(warm) / median(direct)).toFixed(2)} x direct)`);
console.log(`Bytes vessas-catalogue sent for files through nginx (headers included), cold Use: ${coldBytes.join(", ")}`);
console.log(`                                                              warm Use: ${warmBytes.join(", ")}`);
