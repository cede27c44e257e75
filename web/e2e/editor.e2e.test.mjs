// The editor's page as a user meets it, with the demo hall in a user folder.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, rmSync, statSync } from "node:fs";
import { dirname, join } from "node:path";
import { startCatalogue } from "./catalogue.mjs";
import { callNative, loadDemoHall } from "./nativeCalls.mjs";
import { demoFolder, launchChromium, startUiServer, uiServerPath } from "./uiServer.mjs";

let browser;

before(async () => {
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

/** A new page whose console errors and uncaught exceptions are collected in `problems`. */
async function newPage(t) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 600 } });
  t.after(() => page.close());
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  page.on("pageerror", (error) => problems.push(error.message));
  return { page, problems };
}

const knobsShown = (page) => page.getByRole("slider", { name: "Dry/Wet" }).and(page.locator("[aria-valuenow]")).waitFor();

/** vessas-ui-server with the demo folder registered, and the page open in Chromium. Its content
    servers are a vessas-catalogue of the demo folder, so the Browse tab never reaches out. */
async function openEditor(t) {
  const catalogue = startCatalogue(demoFolder);
  t.after(() => catalogue.stop());
  const server = startUiServer(["--catalogue", await catalogue.origin], { userFolders: [demoFolder] });
  t.after(async () => assert.equal(await server.stop(), 0, "vessas-ui-server did not exit cleanly"));
  const address = await server.address;
  const { page, problems } = await newPage(t);
  await page.goto(address);
  await knobsShown(page);
  return { page, problems, address, catalogue, server };
}

test("the side bar switches between the three tabs", async (t) => {
  const { page, problems } = await openEditor(t);
  const nav = page.getByRole("navigation", { name: "Views" });
  for (const text of ["MAIN", "TIME", "IO", "EQ", "LISTEN", "No Vessa Loaded"]) await page.getByText(text, { exact: true }).waitFor();

  await nav.getByRole("button", { name: "Preferences" }).click();
  await page.getByRole("heading", { name: "Preferences" }).waitFor();
  assert.equal(await page.getByText("MAIN", { exact: true }).count(), 0);
  await page.getByText(demoFolder, { exact: true }).waitFor();

  await nav.getByRole("button", { name: "Browse" }).click();
  await page.getByRole("heading", { name: "Browse" }).waitFor();
  assert.equal(await nav.getByRole("button", { name: "Browse" }).getAttribute("aria-current"), "page");

  await nav.getByRole("button", { name: "Edit" }).click();
  // The empty IR card sends the user to the browser.
  await page.getByRole("region", { name: "Current impulse response" }).getByRole("button", { name: "Browse" }).click();
  await page.getByRole("heading", { name: "Browse" }).waitFor();

  // The resize grip's drag answers all three of its calls (the headless host has no window to size).
  await page.evaluate(() => {
    window.sentCalls = [];
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (text) {
      const message = JSON.parse(text);
      if (message.type === "call" && message.name.includes("resize")) window.sentCalls.push(message.name);
      return send.call(this, text);
    };
  });
  const grip = await page.locator(".resize-grip").boundingBox();
  await page.mouse.move(grip.x + 8, grip.y + 8);
  await page.mouse.down();
  await page.mouse.move(grip.x - 40, grip.y - 20, { steps: 4 });
  await page.mouse.up();
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
  const calls = await page.evaluate(() => window.sentCalls);
  assert.deepEqual([calls[0], calls.at(-1)], ["begin_resize_native", "end_resize_native"]);
  assert.ok(calls.filter((name) => name === "resize_native").length >= 1);
  assert.deepEqual(problems, []);
});

test("every knob is inside the window at each size the editor takes, its narrowest included", async (t) => {
  const { page, problems } = await openEditor(t);
  // The editor's limits (750 x 562 to 2000 x 1500), the width jalv.qt5 gives it on a 1280-pixel
  // screen, and its default size.
  for (const [width, height] of [[750, 562], [853, 600], [1000, 600], [1100, 600], [2000, 1500]]) {
    await page.setViewportSize({ width, height });
    const outside = await page.evaluate(() => {
      // Each knob whole: its name, its dial and its value.
      const knobs = [...document.querySelectorAll(".knob")];
      const main = document.querySelector(".main");
      return {
        knobs: knobs.length,
        cutOff: knobs
          .filter((knob) => {
            const box = knob.getBoundingClientRect();
            return box.left < 0 || box.top < 0 || box.right > innerWidth || box.bottom > innerHeight;
          })
          .map((knob) => knob.querySelector('[role="slider"]')?.getAttribute("data-parameter")),
        scrollsSideways: main.scrollWidth > main.clientWidth,
      };
    });
    assert.deepEqual(outside, { knobs: 10, cutOff: [], scrollsSideways: false }, `at ${width} x ${height}`);
  }
  assert.deepEqual(problems, []);
});

test("a knob dragged and stepped with keys moves its parameter, which a reload shows", async (t) => {
  const { page, problems } = await openEditor(t);
  const knob = page.getByRole("slider", { name: "Dry/Wet" });
  const value = page.getByTestId("value-dry_wet_mix_parameter");
  await value.filter({ hasText: /^50 %$/ }).waitFor();

  // 50 px up at 0.006 per pixel is 30 % of the range.
  const box = await knob.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let step = 1; step <= 10; ++step) await page.mouse.move(x, y - step * 5);
  await page.mouse.up();
  await value.filter({ hasText: /^80 %$/ }).waitFor();

  await knob.press("ArrowDown");
  await knob.press("ArrowDown");
  await value.filter({ hasText: /^78 %$/ }).waitFor();
  await knob.press("Shift+ArrowDown");
  await value.filter({ hasText: /^68 %$/ }).waitFor();
  assert.equal(await knob.getAttribute("aria-valuetext"), "68 %");

  // A skewed gain steps by 1 % of its range in decibels.
  const input = page.getByRole("slider", { name: "Input" });
  await input.press("ArrowUp");
  await page.getByTestId("value-input_gain_parameter").filter({ hasText: /^1\.1 dB$/ }).waitFor();

  // Alt-click goes back to the default.
  await page.getByRole("slider", { name: "Resample" }).press("Shift+ArrowUp");
  await page.getByTestId("value-resampler_parameter").filter({ hasText: /^110 %$/ }).waitFor();
  await page.getByRole("slider", { name: "Resample" }).click({ modifiers: ["Alt"] });
  await page.getByTestId("value-resampler_parameter").filter({ hasText: /^100 %$/ }).waitFor();

  await page.reload();
  await page.getByTestId("value-dry_wet_mix_parameter").filter({ hasText: /^68 %$/ }).waitFor();
  await page.getByTestId("value-input_gain_parameter").filter({ hasText: /^1\.1 dB$/ }).waitFor();
  assert.equal(await page.getByRole("slider", { name: "Dry/Wet" }).getAttribute("aria-valuenow"), "68");
  assert.deepEqual(problems, []);
});

test("knobs show a change made while the page was disconnected, once it reconnects", async (t) => {
  // A second page moves the parameter while the first one's bridge is down.
  const { page: other, address } = await openEditor(t);
  const { page, problems } = await newPage(t);
  const bridges = [];
  let refuse = false;
  await page.routeWebSocket(/\/bridge$/, (socket) => {
    if (refuse) {
      socket.close();
      return;
    }
    socket.connectToServer();
    bridges.push(socket);
  });
  await page.goto(address);
  await knobsShown(page);
  const value = page.getByTestId("value-dry_wet_mix_parameter");
  await value.filter({ hasText: /^50 %$/ }).waitFor();

  refuse = true;
  for (const socket of bridges) await socket.close();
  const disconnected = page.getByRole("status").filter({ hasText: "Disconnected from Vessas" });
  await disconnected.waitFor();
  await other.getByRole("slider", { name: "Dry/Wet" }).press("Shift+ArrowUp");
  await other.getByTestId("value-dry_wet_mix_parameter").filter({ hasText: /^60 %$/ }).waitFor();
  await other.getByRole("slider", { name: "Predelay" }).press("Shift+ArrowUp");
  await other.getByTestId("value-predelay_parameter").filter({ hasText: /^50 ms$/ }).waitFor();
  assert.equal(await value.innerText(), "50 %", "a disconnected page hears nothing");

  refuse = false;
  await disconnected.waitFor({ state: "detached" });
  await value.filter({ hasText: /^60 %$/ }).waitFor();
  await page.getByTestId("value-predelay_parameter").filter({ hasText: /^50 ms$/ }).waitFor();
  assert.equal(Math.round(Number(await page.getByRole("slider", { name: "Dry/Wet" }).getAttribute("aria-valuenow"))), 60);
  assert.deepEqual(problems, []);
});

test("LISTEN plays the voice through the plug-in and the output meter moves", async (t) => {
  const { page, problems } = await openEditor(t);
  const listen = page.getByRole("region", { name: "LISTEN" });
  const output = page.getByRole("meter", { name: "Output 1" });
  await output.waitFor({ state: "attached" });
  assert.equal(await output.getAttribute("aria-valuenow"), "-60");

  await listen.getByRole("radio", { name: "Voice" }).click();
  await listen.getByRole("radio", { name: "Voice", checked: true }).waitFor();
  await listen.getByRole("button", { name: "Loop" }).click();
  await listen.getByRole("button", { name: "Loop", pressed: true }).waitFor();
  await listen.getByRole("button", { name: "Play" }).click();
  await listen.getByRole("button", { name: "Pause", pressed: true }).waitFor();

  await page.waitForFunction(() => Number(document.querySelector('[role="meter"][aria-label="Output 1"]')?.getAttribute("aria-valuenow")) > -40, null, { timeout: 10000 });
  const state = JSON.parse(await callNative(page, "get_player_state_native"));
  assert.deepEqual(state, { looping: true, playing: true, resource: "voice" });

  await listen.getByRole("button", { name: "Pause" }).click();
  await listen.getByRole("button", { name: "Play", pressed: false }).waitFor();
  assert.deepEqual(problems, []);
});

test("loading the demo hall fills the IR card, the side bar and the spectrogram", async (t) => {
  const { page, problems } = await openEditor(t);
  await page.getByText("No Vessa Loaded").waitFor();
  assert.equal(await page.locator(".spectrogram-2d").getAttribute("data-frames"), "0");

  await loadDemoHall(page);
  await page.getByTestId("ir-card-vessa").filter({ hasText: "Demo Hall" }).waitFor();
  await page.getByTestId("ir-card-ir").filter({ hasText: "Hall" }).waitFor();
  await page.getByTestId("sidebar-ir-title").filter({ hasText: /^Hall$/ }).waitFor();
  await page.getByTestId("sidebar-vessa-title").filter({ hasText: "Demo Hall" }).waitFor();
  // A user vessa without a cover gets its gradient.
  assert.match(await page.getByTestId("ir-cover").getAttribute("style"), /linear-gradient\(135deg/);

  await page.waitForFunction(() => Number(document.querySelector(".spectrogram-2d")?.getAttribute("data-frames")) > 100, null, { timeout: 20000 });
  // The picture is not blank: the loud early part is brighter than the empty end of the axis.
  const [early, late] = await page.evaluate(() => {
    const canvas = document.querySelector(".spectrogram-2d");
    const context = canvas.getContext("2d");
    const luminance = (x) => {
      const data = context.getImageData(x, canvas.height * 0.4, 4, 4).data;
      return data[0] + data[1] + data[2];
    };
    // The picture starts right of the frequency labels (40 px) and ends 8 px before the edge.
    const left = 40 * devicePixelRatio;
    return [luminance(Math.round(left + (canvas.width - left) * 0.05)), luminance(canvas.width - 20 * devicePixelRatio)];
  });
  assert.ok(early > late, `early ${early} should be brighter than late ${late}`);

  // The settings change the picture and the 3D view draws the same data.
  await page.getByRole("button", { name: "Visualiser settings" }).click();
  await page.getByRole("combobox", { name: "Colour map" }).selectOption("hot");
  await page.getByRole("combobox", { name: "Scale" }).selectOption("linear");
  assert.equal(await page.getByRole("combobox", { name: "Colour map" }).locator("option").count(), 44);
  await page.getByRole("tab", { name: "3D" }).click();
  await page.locator('.spectrogram-3d[data-ready="true"], .oops').first().waitFor();
  assert.equal(await page.locator(".oops").count(), 0, await page.locator(".oops").innerText().catch(() => ""));
  assert.deepEqual(problems, []);
});

test("the IR card falls back to the image server, then the gradient, when the cached cover is gone", async (t) => {
  const { page, problems, catalogue, server } = await openEditor(t);
  const origin = await catalogue.origin;
  const nav = page.getByRole("navigation", { name: "Views" });
  await nav.getByRole("button", { name: "Browse" }).click();
  const room = page.getByTestId("vessa-card").filter({ has: page.getByRole("heading", { name: "Demo Room" }) });
  await room.getByRole("button", { name: "load" }).click();
  await page.getByTestId("sidebar-vessa-title").filter({ hasText: "Demo Room" }).waitFor({ timeout: 30000 });
  await nav.getByRole("button", { name: "Edit" }).click();

  // What the card shows: the address of the picture it drew, its gradient, or nothing.
  const cover = page.getByTestId("ir-cover");
  const shows = (element) => {
    const image = element.querySelector("img");
    if (image?.complete && image.naturalWidth > 0) return image.currentSrc;
    return element.style.background.includes("linear-gradient") ? "gradient" : "nothing";
  };
  const showing = async (pattern) => {
    let now = "";
    for (const deadline = Date.now() + 10000; Date.now() < deadline; await page.waitForTimeout(100)) {
      now = await cover.evaluate(shows).catch(() => "no card");
      if (pattern.test(now)) return;
    }
    assert.fail(`the IR card shows ${now}, expected ${pattern}`);
  };
  const key = `http_127.0.0.1_${new URL(origin).port}`;
  await showing(new RegExp(`/web_vessa_image/${key}/Demo%20Room/cover$`));

  // The cached file is gone: the image server's copy.
  const cached = join(server.configDir, "vessas", key, "Demo Room", "images", "cover.jpeg");
  assert.ok(existsSync(cached), `the cover is cached at ${cached}`);
  rmSync(cached);
  await page.reload();
  await knobsShown(page);
  await showing(new RegExp(`^${origin}/images/Demo%20Room/cover\\.jpeg$`));

  // No image server either: the vessa's gradient, never an empty frame. The catalogue lets
  // browsers keep a cover for 5 minutes, so this one forgets it, as one that never saw it.
  await catalogue.stop();
  await (await page.context().newCDPSession(page)).send("Network.clearBrowserCache");
  await page.reload();
  await knobsShown(page);
  for (const deadline = Date.now() + 10000; !problems.some((problem) => problem.includes("ERR_CONNECTION_REFUSED")); await page.waitForTimeout(100))
    assert.ok(Date.now() < deadline, "the page asked the stopped image server for the cover");
  await showing(/^gradient$/);
  await page.getByTestId("ir-card-vessa").filter({ hasText: "Demo Room" }).waitFor();
  // The browser reports each address that did not answer; nothing else may go wrong.
  assert.deepEqual(
    problems.filter((problem) => !problem.startsWith("Failed to load resource")),
    [],
  );
});

test("the block-size menu offers the host's sizes and sets the one the page then shows", async (t) => {
  const { page, problems } = await openEditor(t);
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Preferences" }).click();
  const button = page.getByTestId("block-size-button");
  await button.filter({ hasText: /^\d+/ }).waitFor();
  const sizes = JSON.parse(await callNative(page, "get_block_sizes_native"));
  assert.match(await button.innerText(), new RegExp(`^${sizes.current}`));

  await button.click();
  const menu = page.getByRole("menu", { name: "Internal Block Size" });
  const offered = (await menu.getByRole("menuitemradio").allInnerTexts()).map(Number);
  assert.deepEqual(offered.slice(0, 2), [32, 64]);
  assert.equal(offered.at(-1), sizes.maximum);
  await menu.getByRole("menuitemradio", { name: "64", exact: true }).click();
  await button.filter({ hasText: /^64/ }).waitFor();
  assert.deepEqual(JSON.parse(await callNative(page, "get_block_sizes_native")), { maximum: sizes.maximum, current: 64 });

  await page.getByText("Plugin version").waitFor();
  assert.match(await page.getByTestId("plugin-version").innerText(), /^v\d+\.\d+\.\d+ \(\w+\)$/);
  assert.deepEqual(problems, []);
});

test("figures: page archive, frame rate with the meters and the spectrogram, drawing times", async (t) => {
  const archive = join(dirname(uiServerPath), "../../web/page.zip");
  try {
    console.log(`# page archive: ${statSync(archive).size} bytes`);
  } catch {
    console.log(`# page archive: not found at ${archive}`);
  }
  const { page, problems } = await openEditor(t);
  await loadDemoHall(page);
  await page.waitForFunction(() => Number(document.querySelector(".spectrogram-2d")?.getAttribute("data-frames")) > 100, null, { timeout: 20000 });
  const listen = page.getByRole("region", { name: "LISTEN" });
  await listen.getByRole("radio", { name: "Voice" }).click();
  await listen.getByRole("button", { name: "Loop" }).click();
  await listen.getByRole("button", { name: "Play" }).click();
  await listen.getByRole("button", { name: "Pause" }).waitFor();

  const run = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const longTasks = [];
        const observer = new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((entry) => entry.duration)));
        observer.observe({ type: "longtask" });
        const frames = [];
        const started = performance.now();
        const tick = (now) => {
          frames.push(now);
          if (now - started < 3000) requestAnimationFrame(tick);
          else {
            observer.disconnect();
            const gaps = frames.slice(1).map((time, i) => time - frames[i]);
            resolve({ fps: (frames.length - 1) / ((frames.at(-1) - frames[0]) / 1000), worstGap: Math.max(...gaps), longTasks });
          }
        };
        requestAnimationFrame(tick);
      }),
  );
  console.log(
    `# meters running, spectrogram shown: ${run.fps.toFixed(1)} frames/s, worst frame gap ${run.worstGap.toFixed(1)} ms, ` +
      `${run.longTasks.length} long tasks${run.longTasks.length ? ` (longest ${Math.max(...run.longTasks).toFixed(0)} ms)` : ""}`,
  );

  // Drawing times: the settings redraw the same spectrogram.
  const timesOf = (view) => page.evaluate((v) => performance.getEntriesByName(`vessas-draw-${v}`).map((entry) => entry.duration), view);
  await page.getByRole("button", { name: "Visualiser settings" }).click();
  for (const map of ["magma", "viridis", "inferno", "viridis"]) await page.getByRole("combobox", { name: "Colour map" }).selectOption(map);
  const twoD = await timesOf("2D");
  await page.getByRole("tab", { name: "3D" }).click();
  await page.locator('.spectrogram-3d[data-ready="true"], .oops').first().waitFor();
  for (const map of ["magma", "viridis", "inferno", "viridis"]) await page.getByRole("combobox", { name: "Colour map" }).selectOption(map);
  await page.waitForFunction(() => performance.getEntriesByName("vessas-draw-3D").length >= 5);
  const threeD = await timesOf("3D");
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  console.log(`# one spectrogram drawn: 2D median ${median(twoD).toFixed(1)} ms over ${twoD.length}, 3D median ${median(threeD).toFixed(1)} ms over ${threeD.length}`);
  assert.ok(run.fps > 5, "the page keeps drawing while the meters run");
  assert.deepEqual(problems, []);
});
