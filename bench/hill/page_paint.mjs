// How long a page of a running hill server takes to show in Chromium: the
// time to its first contentful paint and to its load event, the median of
// several fresh loads, at a phone's width (390 px) and a desktop's (1280).
//
// Usage: node bench/hill/page_paint.mjs URL [LOADS]
// (puppeteer-core from tests/hill/pages/node_modules; Chromium at
// /usr/bin/chromium or $CHROMIUM). Prints one JSON object.
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const [url, loadsText] = process.argv.slice(2);
if (!url) {
  console.error("usage: node bench/hill/page_paint.mjs URL [LOADS]");
  process.exit(2);
}
const loads = Number(loadsText || 5);
const here = path.dirname(new URL(import.meta.url).pathname);
const require = createRequire(path.join(here, "..", "..", "tests", "hill", "pages", "package.json"));
const puppeteer = (await import(require.resolve("puppeteer-core"))).default;
const chromium = process.env.CHROMIUM || "/usr/bin/chromium";
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "zelkor-paint-"));
const args = ["--headless", "--disable-gpu", "--no-first-run", `--user-data-dir=${profile}`];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const out = { url, loads };
try {
  for (const width of [390, 1280]) {
    const paints = [], loaded = [];
    let bytes = 0;
    for (let i = 0; i < loads; ++i) {
      const page = await browser.newPage();
      await page.setCacheEnabled(false);
      await page.setViewport({ width, height: 900 });
      const answer = await page.goto(url, { waitUntil: "load", timeout: 120000 });
      bytes = (await answer.buffer()).length;
      // The paint entry is recorded a moment after the frame is shown.
      await page.waitForFunction(() => performance.getEntriesByName("first-contentful-paint").length > 0,
        { timeout: 30000 });
      const timing = await page.evaluate(() => {
        const paint = performance.getEntriesByName("first-contentful-paint")[0];
        const navigation = performance.getEntriesByType("navigation")[0];
        return { paint: paint.startTime, load: navigation.loadEventEnd };
      });
      paints.push(timing.paint);
      loaded.push(timing.load);
      await page.close();
    }
    out[`${width}px`] = { first_paint_ms: Math.round(median(paints)), load_ms: Math.round(median(loaded)),
      html_bytes: bytes };
  }
} finally {
  await browser.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify(out));
