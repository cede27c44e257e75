// What an open editor costs: vessas-ui-server (the plug-in with its page server) with the demo hall
// loaded, and its page in Debian's Chromium, on each tab, idle and with the looped voice playing
// through the reverb, then with the page hidden. CPU is read from /proc over a window per cell, for
// the server and for every Chromium process together; the server's cost with no page open is
// measured first, so the page's share of it shows. Memory: the Chromium processes' RSS and PSS.
//
// Usage (from web/, after a release build):
//   node ../bench/editor/bench_editor.mjs [SECONDS_PER_CELL]        (default 30)
import { readFileSync, readdirSync } from "node:fs";
import { loadDemoHall } from "../../web/e2e/nativeCalls.mjs";
import { demoFolder, launchChromium, startUiServer } from "../../web/e2e/uiServer.mjs";

const seconds = Number(process.argv[2] ?? 30);
const ticksPerSecond = 100; // USER_HZ on Linux

function processes() {
  const all = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      // The command name may hold spaces and parentheses: the fields start after the last ")".
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      all.push({ pid: Number(name), ppid: Number(fields[1]), cpuTicks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // Gone while we looked.
    }
  }
  return all;
}

/** `root` and every process below it. */
function tree(root) {
  const all = processes();
  const found = new Set([root]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const p of all)
      if (!found.has(p.pid) && found.has(p.ppid)) {
        found.add(p.pid);
        grew = true;
      }
  }
  return all.filter((p) => found.has(p.pid));
}

const cpuSeconds = (list) => list.reduce((sum, p) => sum + p.cpuTicks, 0) / ticksPerSecond;

/** Chromium's processes: every descendant of this node process but the server's tree. */
function chromiumProcesses(serverPid) {
  const server = new Set(tree(serverPid).map((p) => p.pid));
  return tree(process.pid).filter((p) => p.pid !== process.pid && !server.has(p.pid));
}

function memory(pids) {
  let rss = 0;
  let pss = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      rss += Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // Gone.
    }
  }
  return { rssMb: rss / 1024, pssMb: pss / 1024 };
}

/** CPU over `seconds` as % of a core, for the server and for Chromium. */
async function measure(serverPid) {
  const before = { server: cpuSeconds(tree(serverPid)), page: cpuSeconds(chromiumProcesses(serverPid)) };
  const started = performance.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const elapsed = (performance.now() - started) / 1000;
  return {
    server: (100 * (cpuSeconds(tree(serverPid)) - before.server)) / elapsed,
    page: (100 * (cpuSeconds(chromiumProcesses(serverPid)) - before.page)) / elapsed,
  };
}

const server = startUiServer([], { userFolders: [demoFolder] });
const address = await server.address;
const browser = await launchChromium();
const rows = [];
const print = (label, cpu, baseline) =>
  console.log(
    `${label.padEnd(34)} server ${cpu.server.toFixed(2).padStart(6)} %  page ${cpu.page.toFixed(2).padStart(6)} %  ` +
      `page + server's share ${(cpu.page + cpu.server - baseline).toFixed(2).padStart(6)} %`,
  );

try {
  console.log(`Open editor: ${seconds} s per cell, % of one core (goal: page + server's share under 5 % on the Edit tab, playing).`);
  const page = await browser.newPage({ viewport: { width: 1100, height: 600 } });
  await page.goto(address);
  await page.getByRole("slider", { name: "Dry/Wet" }).and(page.locator("[aria-valuenow]")).waitFor();
  await loadDemoHall(page);
  await page.getByTestId("sidebar-ir-title").filter({ hasText: /^Hall$/ }).waitFor();
  await page.waitForFunction(() => Number(document.querySelector(".spectrogram-2d")?.getAttribute("data-frames")) > 100, null, { timeout: 30000 });
  const listen = page.getByRole("region", { name: "LISTEN" });
  await listen.getByRole("radio", { name: "Voice" }).click();
  await listen.getByRole("button", { name: "Loop" }).click();

  // The server alone, no page open: idle, then playing (started from a page that then closes).
  const baseline = {};
  await page.close();
  baseline[false] = (await measure(server.child.pid)).server;
  console.log(`${"no page, idle".padEnd(34)} server ${baseline[false].toFixed(2).padStart(6)} %`);
  const starter = await browser.newPage();
  await starter.goto(address);
  const starterListen = starter.getByRole("region", { name: "LISTEN" });
  await starterListen.getByRole("button", { name: "Play" }).click();
  await starterListen.getByRole("button", { name: "Pause" }).waitFor();
  await starter.close();
  baseline[true] = (await measure(server.child.pid)).server;
  console.log(`${"no page, playing".padEnd(34)} server ${baseline[true].toFixed(2).padStart(6)} %`);

  const view = await browser.newPage({ viewport: { width: 1100, height: 600 } });
  await view.goto(address);
  await view.getByRole("slider", { name: "Dry/Wet" }).and(view.locator("[aria-valuenow]")).waitFor();
  const nav = view.getByRole("navigation", { name: "Views" });
  const viewListen = view.getByRole("region", { name: "LISTEN" });

  for (const playing of [true, false]) {
    await nav.getByRole("button", { name: "Edit" }).click();
    const toggle = viewListen.getByRole("button", { name: playing ? "Play" : "Pause" });
    if ((await toggle.count()) > 0) await toggle.click();
    await viewListen.getByRole("button", { name: playing ? "Pause" : "Play" }).waitFor();

    for (const tab of ["Edit", "Browse", "Preferences"]) {
      await nav.getByRole("button", { name: tab }).click();
      await view.waitForTimeout(1000);
      const cpu = await measure(server.child.pid);
      print(`${tab}, ${playing ? "playing" : "idle"}`, cpu, baseline[playing]);
      rows.push({ tab, playing, ...cpu });
    }
  }

  // Hidden (a minimised editor): the page stops its polling and drawing.
  await nav.getByRole("button", { name: "Edit" }).click();
  await viewListen.getByRole("button", { name: "Play" }).click();
  await viewListen.getByRole("button", { name: "Pause" }).waitFor();
  // Headless Chromium has no window to minimise: the page is told it is hidden as a host's
  // minimised web view tells it.
  await view.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    Object.defineProperty(document, "hidden", { value: true, configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  print("Edit, playing, page hidden", await measure(server.child.pid), baseline[true]);

  const chromium = chromiumProcesses(server.child.pid).map((p) => p.pid);
  const pageMemory = memory(chromium);
  const serverMemory = memory(tree(server.child.pid).map((p) => p.pid));
  console.log(
    `memory: Chromium (${chromium.length} processes) RSS ${pageMemory.rssMb.toFixed(0)} MB, PSS ${pageMemory.pssMb.toFixed(0)} MB; ` +
      `vessas-ui-server RSS ${serverMemory.rssMb.toFixed(0)} MB, PSS ${serverMemory.pssMb.toFixed(0)} MB`,
  );
  const worst = rows.filter((row) => row.tab === "Edit" && row.playing)[0];
  console.log(`Edit tab, playing: page + server's share ${(worst.page + worst.server - baseline[true]).toFixed(2)} % of a core`);
} finally {
  await browser.close();
  await server.stop();
}
