// Choosing the catalogue in Preferences, and what Browse's Home says when it cannot show one: as a
// user meets them, in Debian's Chromium, with every server on 127.0.0.1.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { existsSync, readFileSync } from "node:fs";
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

async function openPage(address) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  await page.goto(address);
  return { page, problems };
}

const tab = (page, name) => page.getByRole("navigation", { name: "Views" }).getByRole("button", { name });
const card = (page, title) => page.getByTestId("vessa-card").filter({ has: page.getByRole("heading", { name: title }) });
const report = (page) => page.locator(".catalogue-report");

function storedPreferences(ui) {
  const file = join(ui.configDir, "preferences.json");
  return existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : {};
}

/** A stand-in catalogue on 127.0.0.1 whose answer the test sets: a status and a body. */
async function startStandIn() {
  const state = { status: 503, body: "" };
  const server = createServer((request, response) => {
    const cors = { "Access-Control-Allow-Origin": "*", "Access-Control-Allow-Headers": "*" };
    if (request.method === "OPTIONS") {
      response.writeHead(204, cors);
      response.end();
      return;
    }
    response.writeHead(state.status, { ...cors, "Content-Type": "application/json" });
    response.end(state.body);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, state, close: () => new Promise((done) => server.close(done)) };
}

/** An address on 127.0.0.1 where nothing listens. */
async function closedOrigin() {
  const server = createServer();
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const origin = `http://127.0.0.1:${server.address().port}`;
  await new Promise((done) => server.close(done));
  return origin;
}

test("a catalogue set in Preferences is checked, saved and browsed by every open page without a reload", async () => {
  const catalogue = startCatalogue(demo);
  const origin = await catalogue.origin;
  const nowhere = await closedOrigin();
  const ui = startUiServer();
  try {
    const address = await ui.address;
    const { page, problems } = await openPage(address);
    const other = await openPage(address);

    // No catalogue set: Home says so (not that the machine is offline) and leads to Preferences.
    await tab(other.page, "Browse").click();
    await other.page.getByTestId("no-catalogue").waitFor();
    await tab(page, "Browse").click();
    await page.getByRole("heading", { name: "No Catalogue Set" }).waitFor();
    assert.equal(await page.getByTestId("offline").count(), 0);
    await page.getByRole("button", { name: "Set a Catalogue" }).click();
    const field = page.getByRole("textbox", { name: "Catalogue address" });
    await field.waitFor();
    assert.ok(await field.evaluate((element) => element === document.activeElement), "the address field has the focus");
    await page.getByTestId("catalogue-in-use").filter({ hasText: "No catalogue set." }).waitFor();

    // The check reports in words, without storing anything.
    await field.fill("ftp://files.example/vessas");
    await page.getByRole("button", { name: "Check" }).click();
    await report(page).filter({ hasText: "That is not a catalogue address." }).waitFor();
    await field.fill(nowhere);
    await page.getByRole("button", { name: "Check" }).click();
    await report(page).filter({ hasText: `Could not use ${nowhere}. Could not connect to it.` }).waitFor();
    await field.fill(`${origin}/`);
    await page.getByRole("button", { name: "Check" }).click();
    await report(page).filter({ hasText: `Reached the catalogue at ${origin}: it offers 2 vessas.` }).waitFor();
    assert.equal(storedPreferences(ui).catalogueAddress, undefined, "checking stores nothing");

    // Saved: stored beside the folders, and the other page browses it at once.
    await page.getByRole("button", { name: "Save" }).click();
    await report(page).filter({ hasText: `Saved. Browse now shows ${origin}.` }).waitFor();
    await page.getByTestId("catalogue-in-use").filter({ hasText: `In use: ${origin}` }).waitFor();
    assert.equal(storedPreferences(ui).catalogueAddress, origin);
    await card(other.page, "Demo Hall").waitFor();
    await card(other.page, "Demo Room").waitFor();
    await tab(page, "Browse").click();
    await card(page, "Demo Hall").waitFor();

    // What one page loads comes from that catalogue, and is filed under its origin.
    await card(page, "Demo Room").getByRole("button", { name: "load" }).click();
    await page.getByTestId("sidebar-ir-title").filter({ hasText: /^Room$/ }).waitFor({ timeout: 30000 });
    const key = `http_127.0.0.1_${new URL(origin).port}`;
    assert.ok(readFileSync(join(ui.configDir, "vessas", key, "Demo Room", "Demo Room.json"), "utf8").includes(`"origin": "${origin}"`));

    // Cleared: both pages are back to no catalogue, and the download stays on the User page.
    await tab(page, "Preferences").click();
    await page.getByRole("button", { name: "Clear" }).click();
    await other.page.getByTestId("no-catalogue").waitFor();
    assert.equal(storedPreferences(ui).catalogueAddress, undefined);
    await tab(page, "Browse").click();
    await page.getByTestId("no-catalogue").waitFor();
    await page.getByRole("button", { name: "User", exact: true }).click();
    await card(page, "Demo Room").getByText(`From 127.0.0.1:${new URL(origin).port}`).waitFor();

    assert.deepEqual([...problems, ...other.problems], []);
    await page.close();
    await other.page.close();
  } finally {
    await catalogue.stop();
    assert.equal(await ui.stop(), 0);
  }
});

test("Home tells an unreachable catalogue, an empty one and an offline machine apart", async () => {
  const standIn = await startStandIn();
  const ui = startUiServer(["--catalogue", standIn.origin]);
  try {
    const { page, problems } = await openPage(await ui.address);
    await tab(page, "Browse").click();

    // Unreachable, with the address and the reason; "Try Again" asks at once.
    const unreachable = page.getByTestId("unreachable");
    await unreachable.filter({ hasText: "Can't Reach the Catalogue" }).waitFor();
    await unreachable.filter({ hasText: `${standIn.origin}: It answered with HTTP status 503.` }).waitFor();
    standIn.state.status = 200;
    standIn.state.body = "<html>a router's login page</html>";
    await page.getByRole("button", { name: "Try Again" }).click();
    await unreachable.filter({ hasText: "It answered, but not as a vessa catalogue." }).waitFor();

    // A catalogue with nothing in it.
    standIn.state.body = JSON.stringify({ data: [], count: 0 });
    await page.getByRole("button", { name: "Try Again" }).click();
    await page.getByRole("heading", { name: "No Vessas Found" }).waitFor();
    assert.equal(await unreachable.count(), 0);

    // The browser says it is offline, and the request fails: that is the offline view.
    await page.context().setOffline(true);
    await page.getByTestId("offline").waitFor();
    await page.context().setOffline(false);
    await page.getByRole("heading", { name: "No Vessas Found" }).waitFor();
    assert.deepEqual(problems, []);
    await page.close();

    // A studio LAN with no default route: the browser says offline, yet the catalogue answers.
    const lan = await openPage(await ui.address);
    await lan.page.addInitScript(() => Object.defineProperty(Navigator.prototype, "onLine", { get: () => false }));
    await lan.page.reload();
    await tab(lan.page, "Browse").click();
    await lan.page.getByRole("heading", { name: "No Vessas Found" }).waitFor();
    assert.equal(await lan.page.getByTestId("offline").count(), 0);
    await lan.page.close();
  } finally {
    await standIn.close();
    assert.equal(await ui.stop(), 0);
  }
});

test("the test browser refuses and reports any host other than 127.0.0.1", async () => {
  const guarded = await launchChromium();
  const page = await guarded.newPage();
  const answer = await page.evaluate(() => fetch("http://192.0.2.1/api/vessas").then(() => "answered", () => "refused"));
  assert.equal(answer, "refused");
  assert.deepEqual(guarded.foreignRequests, ["http://192.0.2.1/api/vessas"]);
  await assert.rejects(guarded.close(), /a page asked hosts other than 127\.0\.0\.1: http:\/\/192\.0\.2\.1\/api\/vessas/);
});
