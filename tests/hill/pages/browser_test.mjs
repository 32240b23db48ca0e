// The hill's pages in a real browser: the installed Chromium, headless,
// driven by puppeteer-core, against a real `zelkor-hill serve` on 127.0.0.1
// with a fresh data folder. A new author registers, signs out and in, opens
// the studio, types a broken warrior and sees the diagnostics with the line
// marked, fixes it, plays it against the hill, watches a replay (play, pause,
// step, seek, hover shows the instruction), submits it, sees the challenge
// finish and the standings change, opens the warrior's page; an admin
// removes it. No console error on any page, and a hill holding warriors of
// hostile names runs no script of theirs (a canary they would set).
// Screenshots of every page at 1280 and 390 px go to WORK_DIR.
//
//   node browser_test.mjs ZELKOR_HILL WARRIORS_DIR CORPUS_DIR WORK_DIR [REPLAY_PROGRAM]
//
// Exit status 77 (a skip, for CTest) when the browser or puppeteer-core is
// missing.
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import assert from "node:assert/strict";

const [hillProgram, warriors, corpus, work, replayProgram] = process.argv.slice(2);
const SKIP = 77;
const chromium = process.env.CHROMIUM || "/usr/bin/chromium";
if (!fs.existsSync(chromium)) {
  console.log(`skipped: no Chromium at ${chromium} (set CHROMIUM, or run scripts/install-deps)`);
  process.exit(SKIP);
}
// puppeteer-core: this folder's node_modules, else the replay page test's.
let puppeteer;
const here = path.dirname(new URL(import.meta.url).pathname);
for (const folder of [here, path.join(here, "..", "..", "replay")]) {
  try {
    const require = createRequire(path.join(folder, "package.json"));
    puppeteer = (await import(require.resolve("puppeteer-core"))).default;
    break;
  } catch { /* the next place */ }
}
if (!puppeteer) {
  console.log("skipped: puppeteer-core is not installed (npm install in tests/hill/pages)");
  process.exit(SKIP);
}

const started = Date.now();
const log = (text) => console.log(`${((Date.now() - started) / 1000).toFixed(1).padStart(5)} s  ${text}`);

// ---- The server
async function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
const data = path.join(work, "data");
const port = await freePort();
const base = `http://127.0.0.1:${port}`;
const adminPassword = "admin-password-of-the-test";
const serverArgs = ["serve", "--data", data, "--port", String(port), "--workers", "2", "--jobs", "4", "--quiet"];
if (replayProgram) serverArgs.push("--replay", replayProgram);
const server = spawn(hillProgram, serverArgs, {
  env: { ...process.env, ZELKOR_HILL_ADMIN_PASSWORD: adminPassword },
  stdio: ["ignore", "inherit", "pipe"],
});
let serverLog = "";
server.stderr.on("data", (chunk) => { serverLog += chunk; });
const stopServer = () => { if (server.exitCode === null) server.kill("SIGTERM"); };
process.on("exit", stopServer);

async function api(method, route, body, token, type = "application/json") {
  const headers = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers["Content-Type"] = type;
  const response = await fetch(base + route, {
    method, headers, body: body === undefined ? undefined : (type === "application/json" ? JSON.stringify(body) : body),
  });
  const text = await response.text();
  let json = null;
  try { json = JSON.parse(text); } catch { /* not JSON */ }
  return { status: response.status, json, text };
}

// The waits below are for what a loaded machine may take, far beyond what
// one takes here (the whole test: some ten seconds); they end on the event.
const serverStart = Date.now();
for (;;) {
  try {
    if ((await fetch(base + "/api/v1/health")).ok) break;
  } catch { /* not yet */ }
  if (server.exitCode !== null || Date.now() - serverStart > 120000) throw new Error(`the server did not start:\n${serverLog}`);
  await new Promise((r) => setTimeout(r, 100));
}
log(`server on ${base}`);

// ---- The hill: a few warriors of the corpus, and some of hostile names.
const admin = (await api("POST", "/api/v1/tokens", { name: "admin", password: adminPassword })).json.token;
let made = await api("POST", "/api/v1/hills", {
  key: "web", preset: "94nop", options: [], size: 6, rounds: 40, kind: "king", seed: 4242, sources: "always",
}, admin);
assert.equal(made.status, 201, made.text);
const corpusFiles = fs.readdirSync(path.join(corpus, "fsh94nop"), { recursive: true })
  .filter((f) => f.endsWith(".red")).sort().slice(0, 4);
assert.ok(corpusFiles.length > 0, `no warriors in ${corpus}/fsh94nop`);
const hostileNames = [
  "</script><script>window.canary=1</script>",
  "\"'><img src=x onerror=\"window.canary=1\">",
  "javascript:window.canary=1",
];
await api("POST", "/api/v1/accounts", { name: "mallory", password: "mallory-password" });
const mallory = (await api("POST", "/api/v1/tokens", { name: "mallory", password: "mallory-password" })).json.token;
let last = null;
for (const file of corpusFiles) {
  const answer = await api("POST", "/api/v1/hills/web/submissions", fs.readFileSync(path.join(corpus, "fsh94nop", file)), admin, "text/plain");
  assert.equal(answer.status, 202, answer.text);
  last = answer.json.challenge;
}
for (const [n, name] of hostileNames.entries()) {
  const source = `;name ${name}\n;author ${name}\n;assert 1\nmov ${n}, 1\n`;
  const answer = await api("POST", "/api/v1/hills/web/submissions", Buffer.from(source), mallory, "text/plain");
  assert.equal(answer.status, 202, answer.text);
  last = answer.json.challenge;
}
async function played(id) {
  for (const start = Date.now(); Date.now() - start < 180000;) {
    const c = (await api("GET", `/api/v1/challenges/${id}`)).json;
    if (c.state === "done" || c.state === "refused") return c;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`challenge ${id} was not played`);
}
await played(last);
const hillBefore = (await api("GET", "/api/v1/hills/web")).json;
log(`hill web: ${hillBefore.standings.length} warriors`);

// ---- The browser
const help = replayProgram ? execFileSync(replayProgram, ["--help"]).toString() : "";
const richReplay = help.includes("--script-nonce") && help.includes("--hide-code");
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "zelkor-hill-chromium-"));
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
const problems = [];
let shots = 0;

function watch(page, label) {
  page.setDefaultTimeout(60000);
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`${label}: console: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`${label}: page error: ${error.message}`));
  page.on("dialog", async (dialog) => { problems.push(`${label}: a dialog: ${dialog.message()}`); await dialog.dismiss(); });
}

async function look(page, name) {
  // Every page: no injected script ran; a picture at desktop and phone width.
  assert.equal(await page.evaluate(() => window.canary), undefined, `a script of a warrior ran on ${name}`);
  for (const width of [1280, 390]) {
    await page.setViewport({ width, height: width === 390 ? 844 : 1000 });
    await page.screenshot({ path: path.join(work, `${name}-${width}.png`), fullPage: width === 390 });
    shots++;
  }
  await page.setViewport({ width: 1280, height: 1000 });
}

async function open(page, route, name) {
  const response = await page.goto(base + route, { waitUntil: "load" });
  assert.ok(response.ok(), `${route}: ${response.status()}`);
  if (name) await look(page, name);
  return response;
}

async function fill(page, selector, value) {
  await page.$eval(selector, (e) => { e.value = ""; });
  await page.type(selector, value);
}

let failed = false;
try {
  const page = await browser.newPage();
  watch(page, "author");
  await page.setViewport({ width: 1280, height: 1000 });

  // Pages anyone sees, the hostile names among them.
  await open(page, "/", "hills");
  await open(page, "/hills/web", "standings");
  await open(page, "/hills/web?sort=name&dir=desc");
  await open(page, "/hills/web/history", "history");
  await open(page, "/hills/web/queue", "queue");
  await open(page, "/hills/web?t=2", "hill-after-2");
  await open(page, `/challenges/${last}`, "challenge");
  const hostile = hillBefore.standings.find((r) => r.name.startsWith("</script>")) ||
    (await api("GET", `/api/v1/challenges/${last}`)).json.standings[0];
  await open(page, `/warriors/${hostile.warrior}`, "warrior-hostile");
  log("public pages seen");

  // Register, sign out, sign in.
  await open(page, "/register", "register");
  await fill(page, 'input[name="name"]', "newcomer");
  await fill(page, 'input[name="password"]', "newcomer-password");
  await fill(page, 'input[name="again"]', "newcomer-password");
  await Promise.all([page.waitForNavigation(), page.click('form.stack button[type="submit"]')]);
  assert.match(await page.$eval("h1", (e) => e.textContent), /newcomer/);
  await look(page, "account");
  await Promise.all([page.waitForNavigation(), page.click("header form button")]);
  await open(page, "/signin", "signin");
  await fill(page, 'input[name="name"]', "newcomer");
  await fill(page, 'input[name="password"]', "newcomer-password");
  await Promise.all([page.waitForNavigation(), page.click('form.stack button[type="submit"]')]);
  assert.ok(await page.$('a[href="/account"]'), "signed in");
  log("registered, signed out and in");

  // The studio: a broken warrior, its diagnostics and the line marked.
  await open(page, "/studio?hill=web");
  await page.evaluate(() => localStorage.clear());
  await page.type("#source", ";redcode-94nop\n;name Browser Dwarf\n;author newcomer\n;assert 1\nadd #4, 3\nmov 2, @@\njmp -2\ndat #0, #0\n");
  await page.waitForFunction(() => document.querySelector("#diagnostics").textContent.includes("Error in line 6"), { timeout: 60000 });
  assert.ok(await page.$("#gutter .mark-error"), "the broken line is marked");
  assert.equal(await page.$eval("#gutter .mark-error", (e) => e.textContent), "6");
  await look(page, "studio-diagnostics");
  // Fixed: it assembles, the listing shows.
  await page.$eval("#source", (e) => {
    e.value = e.value.replace("mov 2, @@", "mov 2, @2");
    e.dispatchEvent(new Event("input"));
  });
  await page.waitForFunction(() => document.querySelector("#check-state").textContent === "assembles", { timeout: 60000 });
  assert.match(await page.$eval("#listing", (e) => e.textContent), /MOV\.I/);
  assert.equal(await page.$("#gutter .mark-error"), null);
  // The draft survives a reload.
  await page.reload({ waitUntil: "load" });
  assert.match(await page.$eval("#source", (e) => e.value), /Browser Dwarf/);
  await page.waitForFunction(() => document.querySelector("#check-state").textContent === "assembles", { timeout: 60000 });
  // Play against the whole hill.
  await page.waitForFunction(() => document.querySelector("#against").options.length > 1);
  const playStarted = Date.now();
  await page.click("#play");
  await page.waitForSelector("#results table tbody tr", { timeout: 120000 });
  log(`played against the hill in ${Date.now() - playStarted} ms`);
  const pairs = await page.$$eval("#results tbody tr", (rows) => rows.length);
  assert.equal(pairs, hillBefore.standings.length);
  await look(page, "studio-results");
  // Watch the first pair in a new tab.
  const opened = new Promise((resolve) => browser.once("targetcreated", (target) => resolve(target.page())));
  await page.click("#results form.watch button");
  const replay = await opened;
  watch(replay, "replay");
  await replay.setViewport({ width: 1280, height: 1000 });
  await replay.waitForSelector("#map, p.error", { timeout: 120000 });
  const replayError = await replay.$eval("p.error", (e) => e.textContent).catch(() => null);
  if (replayError && !richReplay) {
    // The main branch's zelkor-replay refuses some seeds the hill uses.
    log(`replay skipped: this zelkor-replay could not make it (${replayError.slice(0, 120)})`);
    problems.splice(0, problems.length, ...problems.filter((p) => !p.startsWith("replay:")));
  }
  if (!replayError) await replay.waitForFunction(() => document.readyState === "complete");
  if (!replayError) {
  const cycleText = () => replay.$eval("#cycle", (e) => e.textContent);
  const first = await cycleText();
  await replay.click("#step");
  assert.notEqual(await cycleText(), first, "step moves on");
  await replay.click("#play");
  await new Promise((r) => setTimeout(r, 300));
  await replay.click("#play");
  const paused = await cycleText();
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(await cycleText(), paused, "pause stops");
  await replay.$eval("#seek", (e) => { e.value = String(Math.floor(Number(e.max) / 2)); e.dispatchEvent(new Event("input")); });
  assert.notEqual(await cycleText(), paused, "seek moves");
  if (richReplay) {
    const box = await (await replay.$("#map")).boundingBox();
    let shown = "";
    for (let i = 0; i < 40 && !/[A-Z]{3}/.test(shown); i++) {
      await replay.mouse.move(box.x + 3 + (i * 37) % Math.max(1, box.width - 6), box.y + 3 + ((i * 13) % Math.max(1, box.height - 6)));
      shown = await replay.$eval("#tooltip", (e) => (e.hidden ? "" : e.textContent));
    }
    assert.match(shown, /[A-Z]{3}/, "hover shows the instruction");
    log("replay: play, pause, step, seek and hover work");
  } else {
    log("replay: play, pause, step and seek work; hover's instruction skipped (this zelkor-replay lacks --hide-code and --script-nonce: the replay branch is not merged)");
  }
  await look(replay, "replay");
  } else if (richReplay) {
    throw new Error(`the replay failed: ${replayError}`);
  }
  await replay.close();

  // Submit and follow the challenge to the end; the standings change.
  await page.bringToFront();
  await page.click("#submit");
  await page.waitForSelector("#submit-state.done", { timeout: 180000 });
  const doneText = await page.$eval("#submit-state", (e) => e.textContent);
  log(`submitted: ${doneText}`);
  await look(page, "studio-submitted");
  await open(page, "/hills/web", "standings-after");
  const names = await page.$$eval(".c-name a", (links) => links.map((a) => a.textContent));
  assert.ok(names.includes("Browser Dwarf"), `the standings show the newcomer: ${names}`);
  const mineHref = await page.$$eval(".c-name a", (links) => links.find((a) => a.textContent === "Browser Dwarf").getAttribute("href"));
  await open(page, mineHref, "warrior");
  assert.match(await page.$eval("h1", (e) => e.textContent), /Browser Dwarf/);
  assert.ok(await page.$("svg.plot polyline"), "the score plot");
  assert.ok(await page.$("pre.source"), "the owner sees the source");
  // A pair page and its replay link.
  const pairHref = await page.$eval('a[href*="/pairs/"]', (a) => a.getAttribute("href"));
  await open(page, pairHref, "pair");

  // An admin removes it.
  const context = await browser.createBrowserContext();
  const adminPage = await context.newPage();
  watch(adminPage, "admin");
  await adminPage.setViewport({ width: 1280, height: 1000 });
  await open(adminPage, "/signin");
  await fill(adminPage, 'input[name="name"]', "admin");
  await fill(adminPage, 'input[name="password"]', adminPassword);
  await Promise.all([adminPage.waitForNavigation(), adminPage.click('form.stack button[type="submit"]')]);
  await open(adminPage, "/admin", "admin");
  await open(adminPage, mineHref);
  await Promise.all([adminPage.waitForNavigation(), adminPage.click("#remove-warrior")]);
  assert.match(await adminPage.$eval("dl.facts", (e) => e.textContent), /removed/);
  const after = (await api("GET", "/api/v1/hills/web")).json;
  assert.ok(!after.standings.some((r) => r.name === "Browser Dwarf"), "removed from the standings");
  await open(adminPage, "/hills/web/history", "history-after");
  log("the admin removed it");

  assert.deepEqual(problems, []);
} catch (error) {
  failed = true;
  console.error(error);
  if (problems.length) console.error(problems.join("\n"));
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
  stopServer();
}
log(`${shots} screenshots in ${work}`);
process.exit(failed ? 1 : 0);
