// Starts vessas-ui-server for a test and Debian's Chromium (never a browser of npm's) to look at it.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const uiServerPath = process.env.VESSAS_UI_SERVER_BIN ?? "../build/release/tools/ui-server/vessas-ui-server";

/** The folder of the bundled demo vessa, which tests and screenshots register as a user folder. */
export const demoFolder = resolve(fileURLToPath(new URL("../../resources/demo", import.meta.url)));

/** Resolves with the server's page address and the moment the process was started.
    `userFolders` are stored in the instance's preferences before it starts; `configDir` is the
    instance's own folder (its preferences and downloads), removed when it stops. */
export function startUiServer(extraArguments = [], { userFolders = [] } = {}) {
  const configDir = mkdtempSync(join(tmpdir(), "vessas-e2e-"));
  if (userFolders.length > 0) writeFileSync(join(configDir, "preferences.json"), JSON.stringify({ userPaths: userFolders }));
  const startedAt = Date.now();
  const child = spawn(uiServerPath, ["--config-dir", configDir, ...extraArguments], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));

  const address = new Promise((resolve, reject) => {
    let output = "";
    const timer = setTimeout(() => reject(new Error(`no address from vessas-ui-server: ${errors}`)), 20000);
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const match = /Vessas page: (http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/)/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.on("exit", (code) => reject(new Error(`vessas-ui-server exited with ${code}: ${errors}`)));
  });

  const stop = () =>
    new Promise((resolve) => {
      if (child.exitCode !== null) {
        rmSync(configDir, { recursive: true, force: true });
        resolve(child.exitCode);
        return;
      }
      child.once("exit", (code, signal) => {
        rmSync(configDir, { recursive: true, force: true });
        resolve(code ?? signal);
      });
      child.kill("SIGTERM");
    });

  return { address, startedAt, stop, child, configDir };
}

/** True for the addresses a test may reach: the test's own servers on 127.0.0.1, and the page's
    own data: and blob: resources. */
export function isLoopback(address) {
  const url = new URL(address);
  return url.protocol === "data:" || url.protocol === "blob:" || url.hostname === "127.0.0.1";
}

/** Debian's Chromium, in which no page may reach a host other than 127.0.0.1: every context it
    makes refuses such a request and records it, and closing the browser then fails the test with
    the addresses asked for. A default build must ask no remote host for anything. */
export async function launchChromium() {
  const browser = await chromium.launch({
    executablePath: process.env.VESSAS_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });

  const foreign = [];
  const guard = (context) =>
    context.route("**/*", (route) => {
      const address = route.request().url();
      if (isLoopback(address)) return route.continue();
      foreign.push(address);
      return route.abort("blockedbyclient");
    });

  const newContext = browser.newContext.bind(browser);
  const close = browser.close.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    await guard(context);
    return context;
  };
  // Playwright's own newPage makes a context the page owns; this one is guarded first.
  browser.newPage = async (options) => {
    const context = await browser.newContext(options);
    const page = await context.newPage();
    page.once("close", () => void context.close().catch(() => {}));
    return page;
  };
  browser.foreignRequests = foreign;
  browser.close = async () => {
    await close();
    if (foreign.length > 0) throw new Error(`a page asked hosts other than 127.0.0.1: ${[...new Set(foreign)].join(", ")}`);
  };
  return browser;
}
