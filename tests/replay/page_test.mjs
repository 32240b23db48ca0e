// The replay page in a real browser: the installed Chromium, headless,
// driven by puppeteer-core. Writes a page and a picture of a small battle
// whose end is known by hand (an imp against a bomber at a fixed distance),
// loads the page from disk, and checks that no console error appears, that
// play, pause, step, the seek bar and the keys work, the cycle shown, the
// colours of the canvas at known cells (and that the whole map at the last
// cycle is the picture's), the hover text with the cell's instruction, the
// listings, the markers, the cell panel and the outcome; then serves a page
// of hostile names with a hidden warrior from 127.0.0.1 under a
// Content-Security-Policy with the page's nonce, and checks that nothing
// injected runs, that the hidden code shows nowhere and the layout at 1280 x
// 1000 and at 390 px; screenshots go into the work folder.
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
  // (The pause comes once the cycle has moved, however long a loaded
  // machine takes for a frame; the whole round would take 3 s.)
  const cycleMoved = () => page.waitForFunction(
    () => !/^cycle 0 of/.test(document.querySelector("#cycle").textContent), { timeout: 60000 });
  await page.select("#speed", "100");
  await page.click("#play");
  assert.equal(await page.$eval("#play", (e) => e.textContent), "Pause");
  await cycleMoved();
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
  // Hover: the address, the instruction the cell holds at the cycle shown,
  // and its last touch.
  assert.equal(await hoverOver(0), "address 0\nDAT.F #0, #400\nPebble wrote it\nlast touched by Pebble: written in cycle 299");
  assert.equal(await hoverOver(350), "address 350\nDAT.F $0, $0\nuntouched");
  assert.equal(await hoverOver(299), "address 299\nMOV.I $0, $1\nLittle Imp executed it\nlast touched by Little Imp: read in cycle 300");
  assert.equal(await hoverOver(404), "address 404\nDAT.F #0, #4\nPebble wrote it\nlast touched by Pebble: written in cycle 2");

  // Back to the start with Home, and the loaded map again.
  await page.keyboard.press("Home");
  assert.deepEqual(await cycleShown(), [0, 300]);
  assert.equal(await canvasColour(0), imp.written);
  // At cycle 0 the cells hold the code as loaded, as the listings show it.
  assert.equal(await hoverOver(401), "address 401\nADD.AB #4, $-1\nPebble wrote it\nloaded, not touched since");
  assert.equal(await hoverOver(0), "address 0\nMOV.I $0, $1\nLittle Imp wrote it\nloaded, not touched since");
  const listings = await page.$$eval(".listing", (blocks) =>
    blocks.map((block) => ({
      heading: block.querySelector("h3").textContent,
      lines: Array.from(block.querySelectorAll("li"), (li) => li.textContent),
    })));
  assert.deepEqual(listings, [
    { heading: "1 Little Imp - loaded at 0, starts at 0", lines: ["000  START MOV.I $0, $1"] },
    {
      heading: "2 Pebble - loaded at 400, starts at 401",
      lines: ["400        DAT.F #0, #0", "401  START ADD.AB #4, $-1", "402        MOV.I $-2, @-2", "403        JMP.B $-2, $0"],
    },
  ]);

  // The keys, with the focus on the page: the arrows step and seek, space
  // plays and pauses, Home and End go to either end.
  await page.mouse.move(0, 0);
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  assert.deepEqual(await cycleShown(), [2, 300]);
  await page.keyboard.press("ArrowLeft");
  assert.deepEqual(await cycleShown(), [1, 300]);
  await page.keyboard.down("Shift");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.up("Shift");
  assert.deepEqual(await cycleShown(), [101, 300]);
  await page.keyboard.press("End");
  assert.deepEqual(await cycleShown(), [300, 300]);
  await page.keyboard.press("Home");
  assert.deepEqual(await cycleShown(), [0, 300]);
  await page.keyboard.press(" ");
  assert.equal(await page.$eval("#play", (e) => e.textContent), "Pause");
  await cycleMoved();
  await page.keyboard.press(" ");
  assert.equal(await page.$eval("#play", (e) => e.textContent), "Play");
  const [played] = await cycleShown();
  assert.ok(played > 0 && played < 300, `played to cycle ${played}`);

  // Markers: the cell each warrior executes in the cycle shown, drawn on
  // the canvas over the map. In cycle c the imp runs cell c - 1; Pebble's
  // loop runs 401, 402, 403 in turn.
  await page.evaluate(() => window.zelkorReplay.seek(10));
  assert.deepEqual(await page.evaluate(() => window.zelkorReplay.markedCells()), [9, 401 + ((10 - 1) % 3)]);
  // The most opaque pixel of the marker canvas within a cell around one.
  const markAt = (address) =>
    page.$eval("#marks", (canvas, address, columns, pixels) => {
      const scale = canvas.width / (columns * pixels);
      const x = Math.round(((address % columns) - 1) * pixels * scale);
      const y = Math.round((Math.floor(address / columns) - 1) * pixels * scale);
      const size = Math.round(3 * pixels * scale);
      const data = canvas.getContext("2d").getImageData(Math.max(0, x), Math.max(0, y), size, size).data;
      let most = 0;
      for (let i = 3; i < data.length; i += 4) most = Math.max(most, data[i]);
      return most;
    }, address, columns, pixelsPerCell);
  assert.ok((await markAt(9)) > 0, "no marker on the imp's cell");
  assert.equal(await markAt(350), 0, "a marker where nothing runs");

  // A click selects a cell: the panel follows it as the cycle changes.
  const click = async (address) => {
    const x = (address % columns) * pixelsPerCell + 2;
    const y = Math.floor(address / columns) * pixelsPerCell + 2;
    await page.mouse.click(box.x + x * scale, box.y + y * scale);
  };
  await click(30);
  assert.equal(await page.$eval("#cell-info", (e) => e.textContent), "address 30\nDAT.F $0, $0\nuntouched");
  await page.evaluate(() => window.zelkorReplay.seek(31));
  assert.equal(await page.$eval("#cell-info", (e) => e.textContent),
    "address 30\nMOV.I $0, $1\nLittle Imp executed it\nlast touched by Little Imp: read in cycle 31");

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

  // ---- Served as the hill serves it: over HTTP under a Content-Security-
  // Policy that allows only the page's own nonce, no inline script. The
  // warriors' names are hostile; the first one's code is hidden.
  const hostileDir = path.join(work, "hostile");
  fs.mkdirSync(hostileDir, { recursive: true });
  const hostileNames = [
    `</script><script>window.injected = 1</script>`,
    `<img src=x onerror="window.injected = 2"> & "quotes" 'too'`,
  ];
  const hostileFiles = hostileNames.map((name, i) => {
    const file = path.join(hostileDir, `hostile${i}.red`);
    fs.writeFileSync(file, `;name ${name}\n;author </title><b>x</b>\n` +
      (i === 0 ? "start mov.i 0, 1\nmov.i 100, 200\n  end start\n" : "add #4, 3\nmov 2, @2\njmp -2\ndat #0, #0\n"));
    return file;
  });
  const nonce = "Zk9yVGVzdE5vbmNlMQ==";
  const hostilePage = path.join(hostileDir, "hostile.html");
  execFileSync(program, ["-c", "200", "-F", "400", "-s", "800", "--hide-code", "1", "--script-nonce", nonce,
    "--html", hostilePage, ...hostileFiles], { stdio: "pipe" });
  const html = fs.readFileSync(hostilePage, "utf8");
  assert.ok(!html.includes("</script><script>window"), "a name ends the script");
  assert.ok(!/\son[a-z]+=/i.test(html.replace(/"[^"]*"/g, "")), "an inline event handler");
  const http = await import("node:http");
  const csp = `script-src 'self' 'nonce-${nonce}'; object-src 'none'; base-uri 'none'`;
  const server = http.createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Content-Security-Policy": csp });
    response.end(html);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const served = await browser.newPage();
  const servedProblems = [];
  served.on("console", (message) => {
    if (message.type() === "error") servedProblems.push(`console: ${message.text()}`);
  });
  served.on("pageerror", (error) => servedProblems.push(`page error: ${error.message}`));
  try {
    await served.setViewport({ width: 1280, height: 1000 });
    await served.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: "load" });
    // The script ran (it wrote the cycle), nothing injected did.
    assert.equal(await served.$eval("#cycle", (e) => e.textContent), "cycle 0 of 200");
    assert.equal(await served.evaluate(() => window.injected), undefined);
    assert.equal(await served.evaluate(() => document.querySelectorAll("img, b").length), 0);
    assert.equal(await served.$eval("#title", (e) => e.textContent), hostileNames.join(" vs "));
    // The hidden warrior: no listing, no instruction text, neither loaded
    // nor what it copies; the other's listing is there.
    const hiddenListings = await served.$$eval(".listing", (blocks) => blocks.map((b) => b.textContent));
    assert.match(hiddenListings[0], /Its code is not shown\./);
    assert.match(hiddenListings[1], /ADD\.AB #4, \$3/);
    const texts = await served.evaluate(() => [0, 1, 400, 401].map((a) => window.zelkorReplay.cellText(a)));
    assert.deepEqual(texts, ["(hidden)", "(hidden)", "ADD.AB #4, $3", "MOV.I $2, @2"]);
    await served.evaluate(() => window.zelkorReplay.seek(200));
    assert.equal(await served.evaluate(() => window.zelkorReplay.cellText(200)), "(hidden)");
    assert.ok(!html.includes("MOV.I $100"), "hidden code in the page");

    // The layout. At 1280 x 1000: the map, the controls and the whole plot
    // in the window, nothing wider than it.
    const layout = () => served.evaluate(() => {
      const box = (id) => {
        const r = document.getElementById(id).getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width };
      };
      return {
        map: box("map"), controls: box("controls"), plot: box("plot"), cell: box("cell-panel"),
        width: window.innerWidth, height: window.innerHeight,
        scrollWidth: document.documentElement.scrollWidth,
      };
    });
    let shape = await layout();
    assert.ok(shape.plot.bottom <= shape.height, `plot ends at ${shape.plot.bottom} of ${shape.height}`);
    assert.ok(shape.controls.bottom <= shape.plot.top && shape.map.bottom <= shape.controls.top);
    assert.ok(shape.map.width >= 500, `map ${shape.map.width} px wide`);
    assert.ok(shape.cell.left >= shape.map.right, "the cell panel beside the map");
    assert.ok(shape.scrollWidth <= shape.width);
    await served.screenshot({ path: path.join(work, "page_1280.png") });
    // At 390 px: the map takes the width, and the page scrolls only down.
    await served.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
    // The map is fitted on the resize event, which comes before the next
    // frame's callbacks: two frames on, it has been, however slow they are.
    await served.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    shape = await layout();
    assert.ok(shape.map.width >= 390 - 40 && shape.map.right <= 390, `map ${shape.map.left} .. ${shape.map.right}`);
    assert.ok(shape.scrollWidth <= 390, `page ${shape.scrollWidth} px wide`);
    await served.screenshot({ path: path.join(work, "page_390.png"), fullPage: true });
    assert.deepEqual(servedProblems, []);
  } finally {
    await served.close();
    server.close();
  }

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
