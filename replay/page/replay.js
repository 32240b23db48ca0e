// The replay page's script: decodes the round's step stream (its format is
// described in replay/recording.h), keeps the core map and the cells'
// contents of the current cycle, draws the map with a marker on each cell
// executed in that cycle and the process plot, shows a cell's instruction on
// hover and in the cell panel, lists each warrior's code, and drives the
// controls and keys. Every text of a warrior goes in as textContent.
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
  const OPCODES = ["MOV", "ADD", "SUB", "MUL", "DIV", "MOD", "JMZ", "JMN", "DJN", "CMP", "SLT",
    "SPL", "DAT", "JMP", "SEQ", "SNE", "NOP", "LDP", "STP"];
  const MODIFIERS = ["A", "B", "AB", "BA", "F", "X", "I", ""];
  const MODES = "#$@<>*{}";
  const HIDDEN = 255;

  // A cell's text as zelkor-replay writes it (recording.cpp's contents_text).
  function shown(value) {
    return value > Math.floor(SIZE / 2) ? value - SIZE : value;
  }
  function instructionText(code, modes, a, b) {
    if (code === HIDDEN) return "(hidden)";
    const opcode = code >> 3;
    let text = opcode < OPCODES.length ? OPCODES[opcode] : "???";
    if (!data.icws88 && (code & 7) < 7) text += "." + MODIFIERS[code & 7];
    return text + " " + MODES[(modes >> 3) & 7] + shown(a) + ", " + MODES[modes & 7] + shown(b);
  }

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
  // 2 executed), the last touch (toucher + 256 * kind) and its cycle, and its
  // contents (code, modes, A- and B-number); per warrior, its last pc and
  // process count; where the stream continues.
  function baseState() {
    const s = {
      cells: new Uint8Array(SIZE),
      touch: new Uint16Array(SIZE),
      touchCycle: new Float64Array(SIZE),
      code: new Uint8Array(SIZE),
      modes: new Uint8Array(SIZE),
      a: new Int32Array(SIZE),
      b: new Int32Array(SIZE),
      lastPc: Int32Array.from(data.base.last_pc),
      processes: Int32Array.from(data.base.processes),
      cycle: FIRST,
      pos: 0,
    };
    runLengths(data.base.code, s.code);
    runLengths(data.base.modes, s.modes);
    runLengths(data.base.a, s.a);
    runLengths(data.base.b, s.b);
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
      code: s.code.slice(),
      modes: s.modes.slice(),
      a: s.a.slice(),
      b: s.b.slice(),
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

  // A cell's contents after a write, an increment or a decrement: what
  // changed against what it held (see recording.h).
  function changeContents(s, address) {
    if (stream.pos >= stream.bytes.length) throw new Error("truncated recording");
    const flags = stream.bytes[stream.pos++];
    if (flags === 16) {
      s.code[address] = HIDDEN;
      s.modes[address] = 9;
      s.a[address] = 0;
      s.b[address] = 0;
      return;
    }
    if (flags & 1) s.code[address] = stream.bytes[stream.pos++];
    if (flags & 2) s.modes[address] = stream.bytes[stream.pos++];
    if (flags & 4) s.a[address] = fold(s.a[address] + unzigzag(varint(stream)));
    if (flags & 8) s.b[address] = fold(s.b[address] + unzigzag(varint(stream)));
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
        const address = fold(pc + unzigzag(Math.floor(word / 8)));
        touch(s, address, who, kind);
        if (kind >= 2 && kind <= 4) changeContents(s, address);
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
  const maxKeyframes = Math.max(1, Math.min(200, Math.floor(64e6 / (21 * SIZE))));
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
  document.getElementById("map-frame").style.background = data.background;
  // The markers stand on a canvas of their own over the map, finer grained.
  const marks = document.getElementById("marks");
  const MARK_SCALE = 4;
  marks.width = map.width * MARK_SCALE;
  marks.height = map.height * MARK_SCALE;
  const marksContext = marks.getContext("2d");

  // On screen: at most twice the size; on a wide screen small enough that
  // the map, the controls and the plot fit the window's height; on a narrow
  // one (everything stacked) the width of the page.
  function fitMap() {
    const frame = map.parentElement;
    const viewer = document.getElementById("viewer");
    const padding = frame.offsetWidth - frame.clientWidth + 2 * parseFloat(getComputedStyle(frame).paddingLeft);
    const width = viewer.clientWidth - padding;
    let scale = Math.min(2, width / map.width);
    if (window.innerWidth > 900) {
      const top = frame.getBoundingClientRect().top + window.scrollY;
      const below = document.getElementById("controls").offsetHeight + plot.offsetHeight +
        document.getElementById("outcome").offsetHeight + 40;
      const height = window.innerHeight - top - below - padding;
      scale = Math.min(scale, Math.max(0.5, height / map.height));
    }
    const shownWidth = Math.max(1, Math.floor(map.width * scale));
    map.style.width = shownWidth + "px";
    marks.style.width = shownWidth + "px";
    marks.style.height = Math.floor((shownWidth * map.height) / map.width) + "px";
    // The plot drawn at its size on screen, so that its text stays legible.
    const plotWidth = Math.max(200, Math.round(plot.clientWidth));
    if (plot.width !== plotWidth) {
      plot.width = plotWidth;
      if (ready) drawPlot();
    }
  }
  let ready = false;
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
    drawMarks();
  }

  // The cells each living warrior executes in the cycle shown (at cycle 0,
  // where each begins), and the selected cell.
  function markedCells() {
    const cells = [];
    for (let w = 0; w < COUNT; w++) if (state.processes[w] > 0) cells.push(state.lastPc[w]);
    return cells;
  }
  function ring(address, colour, width) {
    const size = Math.max(PIXELS * MARK_SCALE * 1.5, 12);
    const cx = ((address % COLS) * PIXELS + SQUARE / 2) * MARK_SCALE;
    const cy = (Math.floor(address / COLS) * PIXELS + SQUARE / 2) * MARK_SCALE;
    marksContext.lineWidth = width + 2;
    marksContext.strokeStyle = "#000000";
    marksContext.strokeRect(cx - size / 2 - 1, cy - size / 2 - 1, size + 2, size + 2);
    marksContext.lineWidth = width;
    marksContext.strokeStyle = colour;
    marksContext.strokeRect(cx - size / 2 - 1, cy - size / 2 - 1, size + 2, size + 2);
  }
  function drawMarks() {
    marksContext.clearRect(0, 0, marks.width, marks.height);
    for (const address of markedCells()) ring(address, "#ffffff", 2);
    if (selected >= 0) ring(selected, "#ffd84a", 3);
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

  let selected = -1;
  const cellInfo = document.getElementById("cell-info");
  const listingLines = [];  // per warrior: its listing's items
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
      "Round " + data.round + (data.options ? " with " + data.options : "") +
      (data.seed !== null ? " - seed " + data.seed : " - fixed placement") + " - core " +
      SIZE + " cells, " + data.max_cycles + " cycles, " + data.steps + " instructions executed" +
      " - zelkor " + data.version;
    document.getElementById("command").textContent = data.command;
    const legend = document.getElementById("legend");
    const listings = document.getElementById("listings");
    data.warriors.forEach((warrior, w) => {
      const block = document.createElement("section");
      block.className = "listing";
      const heading = document.createElement("h3");
      const where = document.createElement("span");
      where.className = "where";
      where.textContent = " - loaded at " + warrior.position + ", starts at " +
        fold(warrior.position + warrior.start);
      heading.append(w + 1 + " " + warrior.name, where);
      block.appendChild(heading);
      const lines = [];
      if (warrior.hidden) {
        const none = document.createElement("p");
        none.className = "none";
        none.textContent = "Its code is not shown.";
        block.appendChild(none);
      } else {
        const list = document.createElement("ol");
        warrior.code.forEach(([code, modes, a, b], i) => {
          const item = document.createElement("li");
          const address = fold(warrior.position + i);
          item.textContent = String(address).padStart(String(SIZE - 1).length, "0") + "  " +
            (i === warrior.start ? "START " : "      ") + instructionText(code, modes, a, b);
          item.addEventListener("click", () => select(address));
          list.appendChild(item);
          lines.push({ address, item });
        });
        block.appendChild(list);
      }
      listingLines.push(lines);
      listings.appendChild(block);
    });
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
      name.className = "who";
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
        "brighter); untouched cells are dark; a white ring marks the cell each warrior executes " +
        "in the cycle shown. Address N is cell N % " + COLS + " of row N / " + COLS +
        ". Hover over a cell for its instruction and last touch, click it to follow it in the " +
        "cell panel. Keys: space plays and pauses, the arrows step a cycle (with Shift 100), " +
        "Home and End go to either end.");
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
    if (selected >= 0) cellInfo.textContent = describeCell(selected).join("\n");
  }

  function nameOf(who) {
    return who > 0 ? data.warriors[who - 1].name : "nobody";
  }
  // What the page says of a cell at the cycle shown.
  function describeCell(address) {
    const cell = state.cells[address];
    const last = state.touch[address];
    const lines = ["address " + address,
      instructionText(state.code[address], state.modes[address], state.a[address], state.b[address])];
    if (cell === 0) lines.push("untouched");
    else lines.push(nameOf(cell & 63) + (cell >> 6 === 2 ? " executed it" : " wrote it"));
    if (last & 0xff)
      lines.push(
        "last touched by " + nameOf(last & 0xff) + ": " + TOUCH_NAMES[last >> 8] + " in cycle " +
          state.touchCycle[address]);
    else if (cell !== 0) lines.push("loaded, not touched since");
    return lines;
  }
  function select(address) {
    selected = address;
    listingLines.forEach((lines) =>
      lines.forEach(({ address: at, item }) => item.classList.toggle("selected", at === address)));
    cellInfo.textContent = describeCell(address).join("\n");
    drawMarks();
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
  // A click leaves the focus where it was, so that the keys below keep
  // working after a button was clicked.
  for (const button of document.querySelectorAll("button"))
    button.addEventListener("mousedown", (event) => event.preventDefault());
  seekBar.addEventListener("input", () => seek(Number(seekBar.value)));
  document.addEventListener("keydown", (event) => {
    const target = event.target;
    if (target instanceof HTMLSelectElement || target instanceof HTMLInputElement ||
        target instanceof HTMLButtonElement || event.ctrlKey || event.metaKey || event.altKey)
      return;
    const by = event.shiftKey ? 100 : 1;
    if (event.key === " ") {
      setPlaying(!playing);
    } else if (event.key === "ArrowRight") {
      setPlaying(false);
      seek(state.cycle + by);
    } else if (event.key === "ArrowLeft") {
      setPlaying(false);
      seek(state.cycle - by);
    } else if (event.key === "Home") {
      setPlaying(false);
      seek(FIRST);
    } else if (event.key === "End") {
      setPlaying(false);
      seek(LAST);
    } else {
      return;
    }
    event.preventDefault();
  });

  const tooltip = document.getElementById("tooltip");
  function addressAt(event) {
    const box = map.getBoundingClientRect();
    const x = Math.floor(((event.clientX - box.left) * map.width) / box.width / PIXELS);
    const y = Math.floor(((event.clientY - box.top) * map.height) / box.height / PIXELS);
    const address = y * COLS + x;
    return x < 0 || x >= COLS || y < 0 || address >= SIZE ? -1 : address;
  }
  map.addEventListener("mousemove", (event) => {
    const address = addressAt(event);
    if (address < 0) {
      tooltip.hidden = true;
      return;
    }
    tooltip.textContent = describeCell(address).join("\n");
    tooltip.hidden = false;
    const frame = map.parentElement.getBoundingClientRect();
    // On the side of the pointer where there is room.
    let left = event.clientX - frame.left + 14;
    if (left + tooltip.offsetWidth > frame.width) left -= tooltip.offsetWidth + 28;
    left = Math.min(left, window.innerWidth - frame.left - tooltip.offsetWidth - 4);
    left = Math.max(left, 4 - frame.left);
    tooltip.style.left = left + "px";
    tooltip.style.top = event.clientY - frame.top + 14 + "px";
  });
  map.addEventListener("mouseleave", () => {
    tooltip.hidden = true;
  });
  map.addEventListener("click", (event) => {
    const address = addressAt(event);
    if (address >= 0) select(address);
  });

  buildText();
  fitMap();
  window.addEventListener("resize", fitMap);
  render();
  ready = true;

  // For scripts driving the page (and the curious, from the console).
  window.zelkorReplay = {
    get cycle() {
      return state.cycle;
    },
    first: FIRST,
    last: LAST,
    seek,
    select,
    markedCells,
    cellText: (address) => describeCell(address)[1],
  };
})();
