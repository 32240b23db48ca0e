// The replay page in a real browser: the installed Chromium, headless,
// driven by puppeteer-core. Writes a page and a picture of a small battle
// whose end is known by hand (an imp against a bomber at a fixed distance),
// loads the page from disk, and checks that no console error appears, that
// play, pause, step and the seek bar work, the cycle shown, the colours of
// the canvas at known cells (and that the whole map at the last cycle is the
// picture's), the hover text and the outcome; then takes a screenshot.
//
//   node page_test.mjs REPLAY_PROGRAM WARRIORS_DIR WORK_DIR [no-png]
//
// With "no-png" (a build without libpng) the comparisons with the picture
// are left out.
// Exit status 77 (a skip, for CTest) when the browser or puppeteer-core is
// missing.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import assert from "node:assert/strict";

const [program, warriors, work, pictures] = process.argv.slice(2);
const withPicture = pictures !== "no-png";
const pictureArgs = (file) => (withPicture ? ["--png", file] : []);
const SKIP = 77;

const chromium = process.env.CHROMIUM || "/usr/bin/chromium";
if (!fs.existsSync(chromium)) {
  console.log(`skipped: no Chromium at ${chromium} (set CHROMIUM, or run scripts/install-deps)`);
  process.exit(SKIP);
}
let puppeteer;
try {
  puppeteer = (await import("puppeteer-core")).default;
} catch {
  console.log("skipped: puppeteer-core is not installed (npm install in tests/replay)");
  process.exit(SKIP);
}

// ---- The battle: the imp at 0, the bomber (Pebble) at 400 of 800 cells,
// 300 cycles. The imp executes cell c - 1 in cycle c and writes cell c; the
// bomber's bomb k (its MOV in cycle 3k - 1) lands on 400 + 4k, the
// hundredth on 0 in cycle 299, far behind the imp.
fs.mkdirSync(work, { recursive: true });
const pagePath = path.join(work, "page.html");
const picturePath = path.join(work, "page_battle.png");
const stdout = execFileSync(program, [
  "-s", "800", "-c", "300", "-F", "400", "--html", pagePath, ...pictureArgs(picturePath),
  path.join(warriors, "imp.red"), path.join(warriors, "dwarf.red"),
]).toString();
assert.match(stdout, /^1 Little Imp: alive at the end\n2 Pebble: alive at the end\nTie after 300 cycles/);

// ---- A minimal PNG reader (8-bit RGB, no interlace: what zelkor-replay writes).
function readPng(file) {
  const bytes = fs.readFileSync(file);
  let at = 8;
  let width = 0;
  let height = 0;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8);
      assert.equal(body[9], 2);
    } else if (type === "IDAT") {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 3;
  const rgb = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const v = raw[y * (stride + 1) + 1 + x];
      const a = x >= 3 ? rgb[y * stride + x - 3] : 0;
      const b = y > 0 ? rgb[(y - 1) * stride + x] : 0;
      const c = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
      let p;
      if (filter === 0) p = 0;
      else if (filter === 1) p = a;
      else if (filter === 2) p = b;
      else if (filter === 3) p = (a + b) >> 1;
      else {
        const e = a + b - c;
        const pa = Math.abs(e - a);
        const pb = Math.abs(e - b);
        const pc = Math.abs(e - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rgb[y * stride + x] = (v + p) & 0xff;
    }
  }
  return { width, height, rgb };
}

// The number of colour bytes in which the page's map differs from the
// picture's (the map stands 10 pixels into the picture).
async function differencesFromPicture(page, file) {
  const picture = readPng(file);
  const { width, height, pixels } = await page.$eval("#map", (canvas) => ({
    width: canvas.width,
    height: canvas.height,
    pixels: Array.from(canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data),
  }));
  const MARGIN = 10;
  let differences = 0;
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++)
      for (let c = 0; c < 3; c++)
        if (pixels[(y * width + x) * 4 + c] !== picture.rgb[((y + MARGIN) * picture.width + x + MARGIN) * 3 + c])
          differences++;
  return differences;
}

// ---- The browser
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "zelkor-replay-chromium-"));
const args = [
  "--disable-gpu",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  `--user-data-dir=${profile}`,
];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
let failed = false;
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 900 });
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  // The page must not reach out for anything.
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    if (request.url().startsWith("file:")) request.continue();
    else {
      problems.push(`network request: ${request.url()}`);
      request.abort();
    }
  });
  await page.goto("file://" + path.resolve(pagePath), { waitUntil: "load" });

  const cycleShown = async () => {
    const text = await page.$eval("#cycle", (e) => e.textContent);
    const match = /^cycle (\d+) of (\d+)$/.exec(text);
    assert.ok(match, `cycle text "${text}"`);
    return [Number(match[1]), Number(match[2])];
  };
  assert.deepEqual(await cycleShown(), [0, 300]);
  assert.equal(await page.$eval("#outcome", (e) => e.textContent), "");

  const data = await page.$eval("#replay-data", (e) => JSON.parse(e.textContent));
  const pixelsPerCell = data.pixels_per_cell;
  const columns = data.cells_per_row;
  assert.deepEqual([data.core_size, columns, data.rows, pixelsPerCell], [800, 100, 8, 5]);
  const canvasColour = (address) =>
    page.$eval(
      "#map",
      (canvas, x, y) => {
        const [r, g, b] = canvas.getContext("2d").getImageData(x, y, 1, 1).data;
        return "#" + [r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("");
      },
      (address % columns) * pixelsPerCell,
      Math.floor(address / columns) * pixelsPerCell,
    );
  const [imp, pebble] = data.warriors;

  // Cycle 0: the loaded code in its warriors' colours, the rest untouched.
  assert.equal(await canvasColour(0), imp.written);
  assert.equal(await canvasColour(401), pebble.written);
  assert.equal(await canvasColour(1), data.untouched);

  // Play at 100 cycles a second, then pause: the cycle moved, then stays.
  await page.select("#speed", "100");
  await page.click("#play");
  assert.equal(await page.$eval("#play", (e) => e.textContent), "Pause");
  await new Promise((done) => setTimeout(done, 600));
  await page.click("#play");
  assert.equal(await page.$eval("#play", (e) => e.textContent), "Play");
  const [paused] = await cycleShown();
  assert.ok(paused > 0 && paused < 300, `paused at cycle ${paused}`);
  await new Promise((done) => setTimeout(done, 300));
  assert.equal((await cycleShown())[0], paused);

  // Step: one cycle on. The imp has just written the cell it runs next.
  await page.click("#step");
  const [stepped] = await cycleShown();
  assert.equal(stepped, paused + 1);
  assert.equal(await canvasColour(stepped), imp.written);
  assert.equal(await canvasColour(stepped - 1), imp.executed);

  // Seek to the last cycle with the keyboard on the seek bar.
  await page.focus("#seek");
  await page.keyboard.press("End");
  assert.deepEqual(await cycleShown(), [300, 300]);
  assert.match(await page.$eval("#outcome", (e) => e.textContent), /^Tie after 300 cycles/);
  const expected = {
    0: pebble.written,   // the hundredth bomb, in cycle 299
    100: imp.executed,   // the imp's trail
    299: imp.executed,   // run in cycle 300
    300: imp.written,    // written in cycle 300, not yet run
    301: data.untouched,
    400: pebble.written, // the bomber's pointer, raised by ADD every loop
    402: pebble.executed,
    404: pebble.written, // the first bomb
    406: data.untouched,
    799: data.untouched,
  };
  for (const [address, colour] of Object.entries(expected))
    assert.equal(await canvasColour(Number(address)), colour, `cell ${address}`);

  // The whole map at the last cycle is the picture's.
  if (withPicture)
    assert.equal(await differencesFromPicture(page, picturePath), 0, "page map and picture differ");

  // Hover: the address and the last touch of a cell.
  const box = await (await page.$("#map")).boundingBox();
  const scale = box.width / (columns * pixelsPerCell);
  const hoverOver = async (address) => {
    const x = (address % columns) * pixelsPerCell + 2;
    const y = Math.floor(address / columns) * pixelsPerCell + 2;
    await page.mouse.move(box.x + x * scale, box.y + y * scale);
    return page.$eval("#tooltip", (e) => (e.hidden ? "" : e.textContent));
  };
  assert.equal(await hoverOver(0), "address 0\nPebble wrote it\nlast touched by Pebble: written in cycle 299");
  assert.equal(await hoverOver(350), "address 350\nuntouched");

  // Back to the start with Home, and the loaded map again.
  await page.keyboard.press("Home");
  assert.deepEqual(await cycleShown(), [0, 300]);
  assert.equal(await canvasColour(0), imp.written);

  await page.keyboard.press("End");
  await page.screenshot({ path: path.join(work, "page_screenshot.png"), fullPage: true });

  // A recording past its limit: two replicators for 80,000 cycles with a
  // limit of 1 MB keep the last cycles only, from the state the dropped
  // ones left; the page says so and still ends with the picture's map.
  const trimmedPage = path.join(work, "page_trimmed.html");
  const trimmedPicture = path.join(work, "page_trimmed.png");
  execFileSync(program, [
    "-F", "4000", "--recording-limit", "1", "--html", trimmedPage, ...pictureArgs(trimmedPicture),
    path.join(warriors, "paper.red"), path.join(warriors, "paper.red"),
  ], { stdio: "pipe" });
  await page.goto("file://" + path.resolve(trimmedPage), { waitUntil: "load" });
  const trimmed = await page.$eval("#replay-data", (e) => JSON.parse(e.textContent));
  assert.equal(trimmed.trimmed, true);
  assert.ok(trimmed.base.cycle > 0 && trimmed.base.cycle < 80000, `base ${trimmed.base.cycle}`);
  assert.deepEqual(await cycleShown(), [trimmed.base.cycle, 80000]);
  assert.match(await page.$eval("#notes", (e) => e.textContent), /keeps only the last cycles of the round, from cycle \d+ on/);
  await page.focus("#seek");
  await page.keyboard.press("End");
  assert.deepEqual(await cycleShown(), [80000, 80000]);
  if (withPicture)
    assert.equal(await differencesFromPicture(page, trimmedPicture), 0, "trimmed page's map and picture differ");
  await page.keyboard.press("Home");
  assert.deepEqual(await cycleShown(), [trimmed.base.cycle, 80000]);

  assert.deepEqual(problems, []);
  console.log(`page test passed; screenshot in ${path.join(work, "page_screenshot.png")}`);
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
