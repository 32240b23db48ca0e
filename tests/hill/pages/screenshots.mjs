// README's pictures of the hill's pages, made by hand (scripts/hill-screenshots):
// a real server on a fresh data folder, a dozen warriors of the corpus on its
// 94nop hill, then the standings, a warrior's page, the studio with a broken
// warrior's diagnostics, and a replay with the instruction panel.
//
//   node screenshots.mjs ZELKOR_HILL CORPUS_DIR OUT_DIR [REPLAY_PROGRAM]
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

const [hillProgram, corpus, out, replayProgram] = process.argv.slice(2);
const here = path.dirname(new URL(import.meta.url).pathname);
let puppeteer;
for (const folder of [here, path.join(here, "..", "..", "replay")]) {
  try {
    puppeteer = (await import(createRequire(path.join(folder, "package.json")).resolve("puppeteer-core"))).default;
    break;
  } catch { /* the next place */ }
}
if (!puppeteer) throw new Error("puppeteer-core is not installed (npm install in tests/hill/pages)");

const port = await new Promise((resolve) => {
  const s = net.createServer();
  s.listen(0, "127.0.0.1", () => { const { port } = s.address(); s.close(() => resolve(port)); });
});
const base = `http://127.0.0.1:${port}`;
const data = fs.mkdtempSync(path.join(os.tmpdir(), "zelkor-hill-pictures-"));
const password = "pictures-admin-password";
const args = ["serve", "--data", data, "--port", String(port), "--quiet"];
if (replayProgram) args.push("--replay", replayProgram);
const server = spawn(hillProgram, args, { env: { ...process.env, ZELKOR_HILL_ADMIN_PASSWORD: password }, stdio: "inherit" });
process.on("exit", () => { server.kill("SIGTERM"); fs.rmSync(data, { recursive: true, force: true }); });
for (let i = 0; ; i++) {
  try { if ((await fetch(base + "/api/v1/health")).ok) break; } catch { /* not yet */ }
  if (i > 300) throw new Error("the server did not start");
  await new Promise((r) => setTimeout(r, 100));
}
const json = async (response) => response.json();
const token = (await json(await fetch(base + "/api/v1/tokens", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ name: "admin", password }) }))).token;
const files = fs.readdirSync(path.join(corpus, "94nop"), { recursive: true }).filter((f) => f.endsWith(".red")).sort();
const chosen = files.filter((_, i) => i % Math.floor(files.length / 12) === 0).slice(0, 12);
let last;
for (const f of chosen) {
  const answer = await json(await fetch(base + "/api/v1/hills/94nop/submissions", {
    method: "POST", headers: { Authorization: `Bearer ${token}`, "Content-Type": "text/plain" }, body: fs.readFileSync(path.join(corpus, "94nop", f)),
  }));
  if (answer.challenge) last = answer.challenge;
}
for (;;) {
  const c = await json(await fetch(`${base}/api/v1/challenges/${last}`));
  if (c.state === "done" || c.state === "refused") break;
  await new Promise((r) => setTimeout(r, 200));
}
const hill = await json(await fetch(base + "/api/v1/hills/94nop"));

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "zelkor-hill-chromium-"));
const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`];
if (process.getuid && process.getuid() === 0) flags.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true, args: flags });
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 760 });
  await page.goto(base + "/signin");
  await page.type('input[name="name"]', "admin");
  await page.type('input[name="password"]', password);
  await Promise.all([page.waitForNavigation(), page.click('form.stack button[type="submit"]')]);
  fs.mkdirSync(out, { recursive: true });
  const shot = (name) => page.screenshot({ path: path.join(out, name) });

  await page.goto(base + "/hills/94nop?sort=score&dir=desc");
  await shot("hill-standings.png");
  const top = hill.standings[0].warrior;
  await page.goto(`${base}/warriors/${top}`);
  await shot("hill-warrior.png");

  await page.goto(base + "/studio?hill=94nop");
  await page.evaluate(() => localStorage.clear());
  await page.type("#source", ";redcode-94nop\n;name Draft\n;author me\n;assert CORESIZE == 8000\n" +
    "step   equ 2667\nstart  mov imp, imp+step\n       spl @start\n       add #step, start\n" +
    "       jmp @start, >start\nimp    mov.i #0, step\n       dat #0, #0 extra\n       jmp nowhere\n       end start\n");
  await page.waitForFunction(() => document.querySelector("#diagnostics").textContent.includes("Error"), { timeout: 10000 });
  await shot("hill-studio.png");

  const other = hill.standings[1].warrior;
  const replay = await browser.newPage();
  await replay.setViewport({ width: 1280, height: 1000 });
  await replay.goto(`${base}/hills/94nop/pairs/${top}/${other}/replay?round=1`);
  await replay.waitForSelector("#map");
  await replay.$eval("#seek", (e) => { e.value = String(Math.floor(Number(e.max) / 3)); e.dispatchEvent(new Event("input")); });
  const box = await (await replay.$("#map")).boundingBox();
  await replay.mouse.click(box.x + box.width * 0.42, box.y + box.height * 0.37);
  await replay.mouse.move(box.x + box.width * 0.42, box.y + box.height * 0.37);
  await new Promise((r) => setTimeout(r, 200));
  await replay.screenshot({ path: path.join(out, "hill-replay.png") });
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(`pictures in ${out}`);
