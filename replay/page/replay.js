// The replay page's script: decodes the round's step stream (its format is
// described in replay/recording.h), keeps the core map of the current
// cycle, draws it and the process plot, and drives the controls.
"use strict";
(function () {
  const data = JSON.parse(document.getElementById("replay-data").textContent);
  const SIZE = data.core_size;
  const COLS = data.cells_per_row;
  const PIXELS = data.pixels_per_cell;
  const SQUARE = data.square;
  const COUNT = data.warriors.length;
  const FIRST = data.base.cycle;  // the map below starts after this cycle
  const LAST = data.cycles;
  const TOUCH_NAMES = ["", "read", "written", "incremented", "decremented", "executed"];

  // ---- Decoding

  function bytesOf(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  // A varint at reader.pos (numbers up to 2^53 stay exact).
  function varint(reader) {
    const bytes = reader.bytes;
    let value = 0;
    let scale = 1;
    for (;;) {
      if (reader.pos >= bytes.length) throw new Error("truncated recording");
      const byte = bytes[reader.pos++];
      value += (byte & 0x7f) * scale;
      if (byte < 0x80) return value;
      scale *= 128;
    }
  }

  function unzigzag(value) {
    return value % 2 === 1 ? -(value + 1) / 2 : value / 2;
  }

  function fold(address) {
    address %= SIZE;
    return address < 0 ? address + SIZE : address;
  }

  function runLengths(text, target) {
    const reader = { bytes: bytesOf(text), pos: 0 };
    let at = 0;
    while (reader.pos < reader.bytes.length && at < target.length) {
      const run = varint(reader);
      const value = varint(reader);
      target.fill(value, at, Math.min(at + run, target.length));
      at += run;
    }
  }

  // The map after some cycle: per cell, owner + 64 * mark (mark 1 written,
  // 2 executed), the last touch (toucher + 256 * kind) and its cycle; per
  // warrior, its last pc and process count; where the stream continues.
  function baseState() {
    const s = {
      cells: new Uint8Array(SIZE),
      touch: new Uint16Array(SIZE),
      touchCycle: new Float64Array(SIZE),
      lastPc: Int32Array.from(data.base.last_pc),
      processes: Int32Array.from(data.base.processes),
      cycle: FIRST,
      pos: 0,
    };
    const owner = new Uint8Array(SIZE);
    const mark = new Uint8Array(SIZE);
    const toucher = new Uint8Array(SIZE);
    const kind = new Uint8Array(SIZE);
    runLengths(data.base.owner, owner);
    runLengths(data.base.mark, mark);
    runLengths(data.base.toucher, toucher);
    runLengths(data.base.touch, kind);
    runLengths(data.base.touch_cycle, s.touchCycle);
    for (let a = 0; a < SIZE; a++) {
      s.cells[a] = owner[a] | (mark[a] << 6);
      s.touch[a] = toucher[a] | (kind[a] << 8);
    }
    return s;
  }

  function copyState(s) {
    return {
      cells: s.cells.slice(),
      touch: s.touch.slice(),
      touchCycle: s.touchCycle.slice(),
      lastPc: s.lastPc.slice(),
      processes: s.processes.slice(),
      cycle: s.cycle,
      pos: s.pos,
    };
  }

  const stream = { bytes: bytesOf(data.stream), pos: 0 };

  function touch(s, address, who, kind) {
    s.touch[address] = who | (kind << 8);
    s.touchCycle[address] = s.cycle;
    if (kind !== 1) s.cells[address] = who | ((kind === 5 ? 2 : 1) << 6);
  }

  // Applies the steps of the following cycles until the state is that after
  // cycle `target` (or the stream ends). `perCycle` is called with the state
  // whenever a cycle is complete.
  function advance(s, target, perCycle) {
    const bytes = stream.bytes;
    stream.pos = s.pos;
    while (stream.pos < bytes.length) {
      const head = bytes[stream.pos];
      if (head & 0x80) {
        if (s.cycle >= target) break;
        s.pos = stream.pos;
        if (perCycle) perCycle(s);
        s.cycle++;
      }
      stream.pos++;
      const warrior = head & 0x3f;
      if (warrior >= COUNT) throw new Error("malformed recording");
      const who = warrior + 1;
      const pc = fold(s.lastPc[warrior] + unzigzag(varint(stream)));
      s.lastPc[warrior] = pc;
      if (head & 0x40) s.processes[warrior] += unzigzag(varint(stream));
      touch(s, pc, who, 5);
      for (;;) {
        const word = varint(stream);
        if (word === 0) break;
        const kind = word % 8;
        touch(s, fold(pc + unzigzag(Math.floor(word / 8))), who, kind);
      }
    }
    s.pos = stream.pos;
  }

  // ---- One pass over the round: keyframes for seeking, and the plot

  const PLOT_COLUMNS = 800;
  const span = Math.max(1, LAST - FIRST);
  const plotValues = new Float64Array(PLOT_COLUMNS * COUNT).fill(-1);
  let maxProcesses = 1;
  function sample(s) {
    const column = Math.min(PLOT_COLUMNS - 1, Math.floor(((s.cycle - FIRST) * PLOT_COLUMNS) / (span + 1)));
    for (let w = 0; w < COUNT; w++) {
      const p = s.processes[w];
      const i = column * COUNT + w;
      if (p > plotValues[i]) plotValues[i] = p;
      if (p > maxProcesses) maxProcesses = p;
    }
  }

  // Keyframes every `interval` cycles, within about 64 MB of copies.
  const maxKeyframes = Math.max(1, Math.min(200, Math.floor(64e6 / (11 * SIZE))));
  const interval = Math.max(1, Math.ceil(span / maxKeyframes));
  const keyframes = [];
  {
    const s = baseState();
    keyframes.push(copyState(s));
    advance(s, LAST, (state) => {
      sample(state);
      if (state.cycle > FIRST && (state.cycle - FIRST) % interval === 0) keyframes.push(copyState(state));
    });
    sample(s);
  }

  let state = copyState(keyframes[0]);

  function seek(target) {
    target = Math.max(FIRST, Math.min(LAST, Math.round(target)));
    const k = Math.min(keyframes.length - 1, Math.floor((target - FIRST) / interval));
    if (target < state.cycle || keyframes[k].cycle > state.cycle) state = copyState(keyframes[k]);
    advance(state, target, null);
    render();
  }

  // ---- Drawing

  const map = document.getElementById("map");
  map.width = COLS * PIXELS;
  map.height = data.rows * PIXELS;
  // Twice the size on screen where there is room (the frame's CSS caps it).
  map.style.width = 2 * map.width + "px";
  document.getElementById("map-frame").style.background = data.background;
  const mapContext = map.getContext("2d");
  const image = mapContext.createImageData(map.width, map.height);
  const pixels = new Uint32Array(image.data.buffer);

  // Canvas pixels are RGBA bytes; as little-endian 32-bit words, ABGR.
  function word(hex) {
    const v = parseInt(hex.slice(1), 16);
    return (0xff000000 | ((v & 0xff) << 16) | (v & 0xff00) | (v >> 16)) >>> 0;
  }
  const palette = new Uint32Array(256).fill(word(data.untouched));
  data.warriors.forEach((warrior, w) => {
    palette[(w + 1) | (1 << 6)] = word(warrior.written);
    palette[(w + 1) | (2 << 6)] = word(warrior.executed);
  });
  pixels.fill(word(data.background));

  let drawn = null;
  function drawMap() {
    const width = map.width;
    const cells = state.cells;
    for (let a = 0; a < SIZE; a++) {
      const value = cells[a];
      if (drawn && drawn[a] === value) continue;
      const colour = palette[value];
      const x0 = (a % COLS) * PIXELS;
      const y0 = Math.floor(a / COLS) * PIXELS;
      for (let y = 0; y < SQUARE; y++) {
        const row = (y0 + y) * width + x0;
        for (let x = 0; x < SQUARE; x++) pixels[row + x] = colour;
      }
    }
    drawn = cells.slice();
    mapContext.putImageData(image, 0, 0);
  }

  const plot = document.getElementById("plot");
  const plotContext = plot.getContext("2d");
  function drawPlot() {
    const w = plot.width;
    const h = plot.height;
    const style = getComputedStyle(document.body);
    plotContext.clearRect(0, 0, w, h);
    const top = 18;
    const bottom = h - 18;
    const y = (p) => bottom - ((bottom - top) * Math.log1p(p)) / Math.log1p(maxProcesses);
    plotContext.fillStyle = style.color;
    plotContext.font = "11px system-ui, sans-serif";
    plotContext.fillText("up to " + maxProcesses + (maxProcesses === 1 ? " process" : " processes") + " (log scale)", 4, 12);
    plotContext.fillText("cycle " + (FIRST + 1) + " .. " + LAST, 4, h - 3);
    for (let warrior = 0; warrior < COUNT; warrior++) {
      plotContext.strokeStyle = data.warriors[warrior].written;
      plotContext.lineWidth = 1.5;
      plotContext.beginPath();
      let started = false;
      for (let column = 0; column < PLOT_COLUMNS; column++) {
        const p = plotValues[column * COUNT + warrior];
        if (p < 0) continue;
        const x = (column + 0.5) * (w / PLOT_COLUMNS);
        if (started) plotContext.lineTo(x, y(p));
        else plotContext.moveTo(x, y(p));
        started = true;
      }
      plotContext.stroke();
    }
    const x = ((state.cycle - FIRST) / span) * w;
    plotContext.strokeStyle = style.color;
    plotContext.lineWidth = 1;
    plotContext.beginPath();
    plotContext.moveTo(x, top - 4);
    plotContext.lineTo(x, bottom);
    plotContext.stroke();
  }

  // ---- The page's text and controls

  const cycleText = document.getElementById("cycle");
  const seekBar = document.getElementById("seek");
  const playButton = document.getElementById("play");
  const outcome = document.getElementById("outcome");
  const statusCells = [];

  function buildText() {
    const names = data.warriors.map((w) => w.name);
    document.title = names.join(" vs ") + ", round " + data.round + " - Zelkor replay";
    document.getElementById("title").textContent = names.join(" vs ");
    document.getElementById("subtitle").textContent =
      "Round " + data.round + (data.options ? " of zelkor " + data.options : "") + " - core " +
      SIZE + " cells, " + data.max_cycles + " cycles, " + data.steps + " instructions executed" +
      " - zelkor " + data.version;
    const legend = document.getElementById("legend");
    data.warriors.forEach((warrior) => {
      const item = document.createElement("li");
      const swatch = document.createElement("span");
      swatch.className = "swatch";
      for (const colour of [warrior.written, warrior.executed]) {
        const part = document.createElement("span");
        part.style.background = colour;
        swatch.appendChild(part);
      }
      const name = document.createElement("span");
      name.textContent = warrior.name + " by " + warrior.author;
      name.title = warrior.file;
      const status = document.createElement("span");
      status.className = "status";
      item.append(swatch, name, status);
      legend.appendChild(item);
      statusCells.push(status);
    });
    const notes = [];
    notes.push(
      "Each cell has the colour of the warrior that last wrote or executed it (executed cells " +
        "brighter); untouched cells are dark. Address N is cell N % " + COLS + " of row N / " +
        COLS + ". Hover over a cell for its address and last touch.");
    if (data.trimmed)
      notes.push(
        "The recording passed its limit of " + Math.round(data.limit_bytes / 1048576) +
          " MB, so it keeps only the last cycles of the round, from cycle " + (FIRST + 1) + " on.");
    document.getElementById("notes").textContent = notes.join(" ");
    seekBar.min = FIRST;
    seekBar.max = LAST;
  }

  function render() {
    drawMap();
    drawPlot();
    cycleText.textContent = "cycle " + state.cycle + " of " + LAST;
    seekBar.value = state.cycle;
    data.warriors.forEach((warrior, w) => {
      const dead = warrior.died_in_cycle >= 0 && state.cycle >= warrior.died_in_cycle;
      const p = state.processes[w];
      statusCells[w].textContent = dead
        ? "died in cycle " + warrior.died_in_cycle
        : p + (p === 1 ? " process" : " processes");
    });
    outcome.textContent = state.cycle >= LAST ? data.outcome : "";
  }

  let playing = false;
  let carried = 0;
  let lastTime = 0;
  function setPlaying(on) {
    playing = on && state.cycle < LAST;
    playButton.textContent = playing ? "Pause" : "Play";
    if (playing) {
      carried = 0;
      lastTime = performance.now();
      requestAnimationFrame(tick);
    }
  }
  function tick(now) {
    if (!playing) return;
    const speed = Number(document.getElementById("speed").value);
    carried += (Math.max(0, now - lastTime) * speed) / 1000;
    lastTime = now;
    const cycles = Math.floor(carried);
    if (cycles > 0) {
      carried -= cycles;
      seek(state.cycle + cycles);
    }
    if (state.cycle >= LAST) setPlaying(false);
    else requestAnimationFrame(tick);
  }

  playButton.addEventListener("click", () => setPlaying(!playing));
  document.getElementById("step").addEventListener("click", () => {
    setPlaying(false);
    seek(state.cycle + 1);
  });
  seekBar.addEventListener("input", () => seek(Number(seekBar.value)));
  document.addEventListener("keydown", (event) => {
    if (event.target instanceof HTMLSelectElement || event.target instanceof HTMLInputElement) return;
    if (event.key === " ") {
      event.preventDefault();
      setPlaying(!playing);
    } else if (event.key === "ArrowRight") {
      setPlaying(false);
      seek(state.cycle + 1);
    }
  });

  const tooltip = document.getElementById("tooltip");
  function nameOf(who) {
    return who > 0 ? data.warriors[who - 1].name : "nobody";
  }
  map.addEventListener("mousemove", (event) => {
    const box = map.getBoundingClientRect();
    const x = Math.floor(((event.clientX - box.left) * map.width) / box.width / PIXELS);
    const y = Math.floor(((event.clientY - box.top) * map.height) / box.height / PIXELS);
    const address = y * COLS + x;
    if (x < 0 || x >= COLS || address < 0 || address >= SIZE) {
      tooltip.hidden = true;
      return;
    }
    const cell = state.cells[address];
    const last = state.touch[address];
    const lines = ["address " + address];
    if (cell === 0) lines.push("untouched");
    else lines.push(nameOf(cell & 63) + (cell >> 6 === 2 ? " executed it" : " wrote it"));
    if (last & 0xff)
      lines.push(
        "last touched by " + nameOf(last & 0xff) + ": " + TOUCH_NAMES[last >> 8] + " in cycle " +
          state.touchCycle[address]);
    else if (cell !== 0) lines.push("loaded, not touched since");
    tooltip.textContent = lines.join("\n");
    tooltip.hidden = false;
    const frame = map.parentElement.getBoundingClientRect();
    tooltip.style.left = event.clientX - frame.left + 14 + "px";
    tooltip.style.top = event.clientY - frame.top + 14 + "px";
  });
  map.addEventListener("mouseleave", () => {
    tooltip.hidden = true;
  });

  buildText();
  render();

  // For scripts driving the page (and the curious, from the console).
  window.zelkorReplay = {
    get cycle() {
      return state.cycle;
    },
    first: FIRST,
    last: LAST,
    seek,
  };
})();
