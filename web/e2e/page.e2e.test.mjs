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
