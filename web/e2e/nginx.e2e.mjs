// The catalogue as a public one is run: vessas-catalogue behind Debian's nginx with deploy/nginx's
// configuration, and the Browser tab in Debian's Chromium going through it.
//
// It needs nginx, so scripts/test runs it in a stage of its own; its name keeps it out of
// `node --test e2e/`, the page's stage.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { startCatalogue } from "./catalogue.mjs";
import { startNginx } from "./nginx.mjs";
import { launchChromium, startUiServer } from "./uiServer.mjs";

const demo = resolve(import.meta.dirname, "../../resources/demo");
const hallFile = join(demo, "Demo Hall", "impulse_responses", "Hall", "centre.wav");
const hallTarget = /^\/irs\/Demo(%20| )Hall\/Hall\/centre\.wav$/;
const fileTarget = /^\/(irs|images|profiles)\//;
let browser;

before(async () => {
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
});

const card = (page, title) => page.getByTestId("vessa-card").filter({ has: page.getByRole("heading", { name: title }) });

/** Every file named `name` below `folder`, wherever the instance's cache lays it out. */
function filesNamed(folder, name) {
  return readdirSync(folder, { recursive: true })
    .filter((path) => path.split("/").at(-1) === name)
    .map((path) => join(folder, path));
}

/** Search, view and Use the demo hall's "Hall" IR on a new page of instance `ui`. */
async function useTheHall(ui, { search }) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.goto(await ui.address);
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Browse" }).click();
  await card(page, "Demo Hall").waitFor();

  if (search) {
    await page.getByRole("searchbox", { name: "Search for Vessas" }).fill("concert");
    await page.waitForFunction(() => document.querySelectorAll("[data-testid=vessa-card]").length === 1);
    assert.equal(await card(page, "Demo Hall").count(), 1);
  }

  await card(page, "Demo Hall").getByRole("button", { name: "view" }).click();
  const row = page.getByRole("table").getByRole("row").filter({ has: page.getByRole("cell", { name: "Hall", exact: true }) });
  await row.getByRole("button", { name: "Use" }).click();
  await page.getByTestId("sidebar-ir-title").filter({ hasText: /^Hall$/ }).waitFor({ timeout: 30000 });
  await page.getByRole("status").filter({ hasText: "Ir loaded" }).first().waitFor();
  await row.getByTestId("cached-mark").waitFor();

  // The instance holds the catalogue's very bytes, whichever way they came.
  const cached = filesNamed(join(ui.configDir, "vessas"), "centre.wav");
  assert.equal(cached.length, 1, `one cached IR file, found ${cached.join(", ")}`);
  assert.ok(readFileSync(cached[0]).equals(readFileSync(hallFile)), "the cached IR is the catalogue's file");
  return { page, problems };
}

/** The voice played through the loaded hall reaches the output. */
async function hear(page) {
  await page.getByRole("navigation", { name: "Views" }).getByRole("button", { name: "Edit" }).click();
  const listen = page.getByRole("region", { name: "LISTEN" });
  await listen.getByRole("radio", { name: "Voice" }).click();
  await listen.getByRole("button", { name: "Play" }).click();
  await listen.getByRole("button", { name: "Pause", pressed: true }).waitFor();
  await page.waitForFunction(() => Number(document.querySelector('[role="meter"][aria-label="Output 1"]')?.getAttribute("aria-valuenow")) > -40, null, {
    timeout: 10000,
  });
  await listen.getByRole("button", { name: "Pause" }).click();
}

test("through nginx: search, view, Use and hear; a second instance's Use comes from nginx's cache alone", async () => {
  const catalogue = startCatalogue(demo);
  const nginx = await startNginx(await catalogue.origin);
  const instances = [];
  try {
    // An instance as a user has it, pointed at nginx instead of the catalogue.
    const first = startUiServer(["--catalogue", nginx.origin]);
    instances.push(first);
    const mark = nginx.mark();
    const { page, problems } = await useTheHall(first, { search: true });
    await hear(page);
    assert.deepEqual(problems, []);
    await page.close();

    const fetched = nginx.linesSince(mark).filter((line) => hallTarget.test(line?.target));
    assert.deepEqual(
      fetched.map(({ status, cache }) => [status, cache]),
      [[200, "MISS"]],
      "the first Use fetched the IR file through nginx once",
    );
    assert.ok(fetched[0].upstreamBytes >= readFileSync(hallFile).length, "from the catalogue");

    // A second instance with an empty cache of its own: nginx answers its Use without the catalogue.
    const warm = nginx.mark();
    const second = startUiServer(["--catalogue", nginx.origin]);
    instances.push(second);
    const again = await useTheHall(second, { search: false });
    assert.deepEqual(again.problems, []);
    await again.page.close();

    const lines = nginx.linesSince(warm);
    assert.ok(lines.every(Boolean), `every access log line reads: ${JSON.stringify(lines)}`);
    const files = lines.filter((line) => fileTarget.test(line.target));
    assert.deepEqual(
      files.filter((line) => hallTarget.test(line.target)).map(({ status, cache }) => [status, cache]),
      [[200, "HIT"]],
      "the second Use's IR file is a HIT",
    );
    for (const line of files) assert.equal(line.cache, "HIT", `${line.target} came from the cache`);
    const sent = files.reduce((sum, line) => sum + line.upstreamBytes, 0);
    assert.equal(sent, 0, "vessas-catalogue sent no file bytes for the second Use");
    console.log(`# second Use through nginx: ${files.length} file answers, all HIT, ${sent} bytes from vessas-catalogue`);

    // What any client sees: the cache's header beside the catalogue's own, and preflights passed on.
    const irUrl = `${nginx.origin}/irs/Demo%20Hall/Hall/centre.wav`;
    const ir = await fetch(irUrl, { headers: { Origin: "http://127.0.0.1:1" } });
    assert.equal(ir.status, 200);
    assert.equal(ir.headers.get("x-cache-status"), "HIT");
    assert.equal(ir.headers.get("access-control-allow-origin"), "*");
    assert.equal(ir.headers.get("cache-control"), "public, max-age=300, must-revalidate");
    assert.equal(Number(ir.headers.get("content-length")), readFileSync(hallFile).length);
    const tag = ir.headers.get("etag");
    await ir.arrayBuffer();

    const unchanged = await fetch(irUrl, { headers: { "If-None-Match": tag } });
    assert.equal(unchanged.status, 304);
    const part = await fetch(irUrl, { headers: { Range: "bytes=0-3" } });
    assert.equal(part.status, 206);
    assert.equal(Buffer.from(await part.arrayBuffer()).toString("latin1"), "RIFF");

    const preflight = await fetch(irUrl, {
      method: "OPTIONS",
      headers: { Origin: "http://127.0.0.1:1", "Access-Control-Request-Method": "GET" },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers.get("access-control-allow-origin"), "*");
    assert.equal(preflight.headers.get("access-control-allow-methods"), "GET, OPTIONS");

    const search = await fetch(`${nginx.origin}/api/vessas?page=1&pageSize=10`);
    assert.equal(search.status, 200);
    assert.equal(search.headers.get("access-control-allow-origin"), "*");
    assert.equal(search.headers.get("x-cache-status"), null, "searches are not kept by nginx");
    assert.equal((await search.json()).count, 2);

    assert.doesNotMatch(nginx.errorLog(), /\[(emerg|alert|crit|error)\]/);
  } finally {
    for (const instance of instances) await instance.stop();
    await nginx.stop();
    await catalogue.stop();
  }
});
