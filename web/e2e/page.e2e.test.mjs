// The page as a user meets it: vessas-ui-server serves it, Debian's Chromium shows it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { launchChromium, startUiServer } from "./uiServer.mjs";

let browser;

before(async () => {
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

/** A page whose console errors and uncaught exceptions are collected. */
async function openPage(address) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 600 } });
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  page.on("pageerror", (error) => problems.push(error.message));
  await page.goto(address);
  return { page, problems };
}

test("figures: time to first paint and the round trip of a native call", async () => {
  // Chromium is already running, so this measures the server's start, the page and its paint.
  const server = startUiServer();
  try {
    const address = await server.address;
    const { page, problems } = await openPage(address);
    const firstPaint = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const find = () => performance.getEntriesByName("first-paint")[0];
          const entry = find();
          if (entry) resolve(performance.timeOrigin + entry.startTime);
          else new PerformanceObserver(() => find() && resolve(performance.timeOrigin + find().startTime)).observe({ type: "paint", buffered: true });
        }),
    );
    console.log(`# time from vessas-ui-server start to first paint: ${Math.round(firstPaint - server.startedAt)} ms`);

    // The page's own protocol, from the page's origin, exactly as the views use it.
    const times = await page.evaluate(async () => {
      const socket = new WebSocket(new URL("bridge", document.baseURI).href.replace(/^http/, "ws"));
      const pending = new Map();
      await new Promise((resolve, reject) => {
        socket.onmessage = (event) => {
          const message = JSON.parse(event.data);
          if (message.type === "init") resolve();
          if (message.type === "complete") pending.get(message.id)?.(message);
        };
        socket.onerror = reject;
      });
      const results = [];
      for (let id = 1; id <= 1000; ++id) {
        const started = performance.now();
        const answer = await new Promise((resolve) => {
          pending.set(id, resolve);
          socket.send(JSON.stringify({ type: "call", id, name: "get_engine_loading_native", args: [] }));
        });
        results.push(performance.now() - started);
        if (typeof answer.result !== "string") throw new Error("unexpected answer " + JSON.stringify(answer));
      }
      socket.close();
      return results;
    });
    times.sort((a, b) => a - b);
    const median = (times[499] + times[500]) / 2;
    console.log(`# native call round trip over 1000 calls: median ${median.toFixed(2)} ms, worst ${times[999].toFixed(2)} ms`);
    assert.equal(times.length, 1000);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    await server.stop();
  }
});

test("the page's address works only with its token", async () => {
  const server = startUiServer();
  try {
    const address = await server.address;
    const { page } = await openPage(address);
    const origin = new URL(address).origin;
    const statuses = await page.evaluate(async (o) => {
      const status = async (url) => (await fetch(url)).status;
      return [await status(`${o}/`), await status(`${o}/${"0".repeat(32)}/`), await status("./")];
    }, origin);
    assert.deepEqual(statuses, [403, 403, 200]);
    await page.close();
  } finally {
    await server.stop();
  }
});

test("the page draws its text in Inter, served from its own archive with the font's licence", async () => {
  const server = startUiServer();
  try {
    const address = await server.address;
    const page = await browser.newPage({ viewport: { width: 1100, height: 600 } });
    const problems = [];
    page.on("console", (message) => message.type() === "error" && problems.push(message.text()));
    page.on("pageerror", (error) => problems.push(error.message));
    const fonts = [];
    page.on("response", (response) => {
      if (response.url().endsWith(".woff2")) fonts.push({ url: response.url(), status: response.status(), type: response.headers()["content-type"] });
    });
    await page.goto(address);
    await page.getByRole("slider", { name: "Dry/Wet" }).and(page.locator("[aria-valuenow]")).waitFor();

    const faces = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((face) => face.family.replaceAll('"', "") === "Inter").map((face) => face.status);
    });
    assert.equal(faces.length, 5, "five subsets of Inter");
    assert.ok(faces.includes("loaded"), `the page's Latin text loaded Inter (${faces.join(", ")})`);
    // Each subset the page's text needed came from the page's own address, as a font.
    assert.ok(fonts.length >= 1);
    for (const font of fonts) {
      assert.ok(font.url.startsWith(address), `${font.url} is served by the plug-in`);
      assert.deepEqual([font.status, font.type], [200, "font/woff2"], font.url);
    }
    // A heading drawn in Inter: its width differs from the same text in the fallback font.
    const [inter, fallback] = await page.evaluate(() => {
      const context = document.createElement("canvas").getContext("2d");
      const width = (family) => {
        context.font = `600 20px ${family}`;
        return context.measureText("Reverb Time Predelay Attack").width;
      };
      return [width("Inter"), width("sans-serif")];
    });
    assert.notEqual(Math.round(inter), Math.round(fallback));

    const licence = await page.evaluate(async () => {
      const response = await fetch("assets/Inter-LICENSE.txt");
      return { status: response.status, type: response.headers.get("content-type"), text: await response.text() };
    });
    assert.equal(licence.status, 200);
    assert.match(licence.type, /^text\/plain/);
    assert.match(licence.text, /SIL OPEN FONT LICENSE Version 1\.1/);
    assert.deepEqual(problems, []);
    await page.close();
  } finally {
    await server.stop();
  }
});
