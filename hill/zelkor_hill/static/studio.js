// The studio's live parts: line numbers with the lines the assembler names
// marked, its diagnostics and listing as you type (debounced), a benchmark
// against the chosen hill, replays of its pairs, the submission and its
// challenge followed to the end, and the draft kept in local storage.
// Every text from a warrior or the server goes in as text, never markup.
"use strict";
(function () {
  const $ = (id) => document.getElementById(id);
  const csrf = document.querySelector('meta[name="csrf-token"]').content;
  const source = $("source");
  const gutter = $("gutter");
  const hill = $("hill");
  const against = $("against");
  const DRAFT = "zelkor-studio-draft";
  let marks = new Map();
  let timer = null;
  let checked = 0;

  function el(tag, text, cls) {
    const e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = String(text);
    if (cls) e.className = cls;
    return e;
  }

  async function call(path, body) {
    const response = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-CSRF-Token": csrf },
      body: JSON.stringify(body),
      credentials: "same-origin",
    });
    let answer = {};
    try { answer = await response.json(); } catch (e) { answer = { error: "the server's answer was not JSON" }; }
    return { status: response.status, answer };
  }

  function saveDraft() {
    try {
      localStorage.setItem(DRAFT, JSON.stringify({ source: source.value, hill: hill.value }));
    } catch (e) { /* storage full or off: the draft lives only in the page */ }
  }

  function drawGutter() {
    const lines = source.value.split("\n").length;
    const fragment = document.createDocumentFragment();
    for (let n = 1; n <= lines; n++) {
      const kind = marks.get(n);
      const span = el("span", n, kind ? "mark-" + kind : "");
      if (kind) span.title = kind;
      fragment.appendChild(span);
      fragment.appendChild(document.createTextNode("\n"));
    }
    gutter.replaceChildren(fragment);
    gutter.scrollTop = source.scrollTop;
  }

  async function check() {
    const mine = ++checked;
    $("check-state").textContent = "checking…";
    const { status, answer } = await call("/page-api/studio/check", { hill: hill.value, source: source.value });
    if (mine !== checked) return;  // a newer check is on its way
    if (status !== 200) {
      $("check-state").textContent = answer.error || "the check failed";
      return;
    }
    marks = new Map(answer.marks.map((m) => [m.line, m.kind]));
    $("diagnostics").textContent = answer.diagnostics || (answer.empty ? "(nothing yet)" : "(no messages)");
    $("diagnostics").classList.toggle("has-errors", !answer.ok && !answer.empty);
    $("listing").textContent = answer.listing || "";
    $("check-state").textContent = answer.empty ? "" :
      answer.ok ? "assembles" : (answer.error || "does not assemble");
    $("check-state").className = answer.ok ? "ok" : (answer.empty ? "note" : "error");
    drawGutter();
  }

  function changed() {
    saveDraft();
    drawGutter();
    clearTimeout(timer);
    timer = setTimeout(check, 350);
  }

  async function loadOpponents() {
    against.replaceChildren(el("option", "the whole hill"));
    against.firstChild.value = "";
    const response = await fetch("/api/v1/hills/" + encodeURIComponent(hill.value));
    if (!response.ok) return;
    const answer = await response.json();
    for (const row of answer.standings) {
      const option = el("option", row.rank + ". " + row.name.slice(0, 60) + " (" + row.author.slice(0, 30) + ")");
      option.value = String(row.warrior);
      against.appendChild(option);
    }
  }

  function watchForm(pair) {
    const form = el("form");
    form.method = "post";
    form.action = "/studio/replay";
    form.target = "_blank";
    form.className = "inline watch";
    const fields = { csrf, hill: hill.value, opponent: pair.opponent, source: source.value };
    for (const [name, value] of Object.entries(fields)) {
      const input = el("input");
      input.type = "hidden";
      input.name = name;
      input.value = String(value);
      form.appendChild(input);
    }
    const round = el("input");
    round.type = "number";
    round.name = "round";
    round.min = "1";
    round.value = "1";
    round.className = "round";
    round.setAttribute("aria-label", "Round");
    form.appendChild(round);
    const button = el("button", "watch");
    button.type = "submit";
    form.appendChild(button);
    return form;
  }

  function showResults(answer, seconds) {
    const results = $("results");
    results.replaceChildren();
    const summary = el("p", "", "summary");
    summary.appendChild(el("strong", answer.score.toFixed(2)));
    summary.appendChild(document.createTextNode(
      " (W " + answer.wins.toFixed(1) + " % · L " + answer.losses.toFixed(1) + " % · T " + answer.ties.toFixed(1) + " %)" +
      (answer.rank ? " · rank " + answer.rank + (answer.would_stay ? ", would stay" : ", would be pushed off") : "") +
      " · " + answer.pairs.length + " pairs in " + seconds.toFixed(2) + " s"));
    results.appendChild(summary);
    const table = el("table", null, "grid");
    const head = el("tr");
    for (const h of ["Opponent", "W", "L", "T", "Score", ""]) head.appendChild(el("th", h, h && h !== "Opponent" ? "num" : ""));
    table.appendChild(el("thead")).appendChild(head);
    const body = el("tbody");
    for (const pair of answer.pairs) {
      const row = el("tr");
      const name = el("td");
      const link = el("a", pair.name.slice(0, 60));
      link.href = "/warriors/" + Number(pair.opponent);
      name.appendChild(link);
      row.appendChild(name);
      for (const v of [pair.wins, pair.losses, pair.ties]) row.appendChild(el("td", v, "num"));
      row.appendChild(el("td", pair.score.toFixed(2), "num"));
      const watch = el("td");
      watch.appendChild(watchForm(pair));
      row.appendChild(watch);
      body.appendChild(row);
    }
    table.appendChild(body);
    const scroll = el("div", null, "scroll");
    scroll.appendChild(table);
    results.appendChild(scroll);
  }

  async function play() {
    $("play").disabled = true;
    $("play-state").textContent = "playing…";
    $("play-state").className = "note";
    const started = performance.now();
    const body = { hill: hill.value, source: source.value, against: against.value ? Number(against.value) : null };
    const { status, answer } = await call("/page-api/studio/play", body);
    $("play").disabled = false;
    const seconds = (performance.now() - started) / 1000;
    if (status !== 200) {
      $("play-state").textContent = answer.error || "it could not be played";
      $("play-state").className = "error";
      if (answer.diagnostics) $("diagnostics").textContent = answer.diagnostics;
      return;
    }
    $("play-state").textContent = "";
    $("play-state").dataset.seconds = seconds.toFixed(3);
    showResults(answer, seconds);
  }

  function link(text, href) {
    const a = el("a", text);
    a.href = href;
    return a;
  }

  async function follow(id) {
    const state = $("submit-state");
    for (;;) {
      const response = await fetch("/api/v1/challenges/" + id);
      const c = await response.json();
      if (c.state === "done" || c.state === "refused") {
        state.replaceChildren();
        if (c.state === "refused") {
          state.appendChild(document.createTextNode("Challenge " + c.number + " was refused: " + c.why + ". "));
        } else {
          const me = c.standings.find((r) => r.warrior === c.challenger);
          state.appendChild(document.createTextNode("Challenge " + c.number + " played: " +
            (me ? "rank " + me.rank + ", score " + me.score.toFixed(2) + ". " : "it did not stay on the hill. ")));
        }
        state.appendChild(link("The challenge", "/challenges/" + id));
        state.appendChild(document.createTextNode(" · "));
        state.appendChild(link("the standings", "/hills/" + encodeURIComponent(c.hill)));
        state.appendChild(document.createTextNode(" · "));
        state.appendChild(link("your warrior", "/warriors/" + c.challenger));
        state.className = "ok done";
        return;
      }
      state.textContent = "Challenge " + c.number + ": " + c.state + "…";
      await new Promise((resolve) => setTimeout(resolve, 400));
    }
  }

  async function submit() {
    const button = $("submit");
    button.disabled = true;
    const { status, answer } = await call("/page-api/studio/submit", { hill: hill.value, source: source.value });
    button.disabled = false;
    const state = $("submit-state");
    if (status !== 202) {
      state.textContent = answer.error || "it was not accepted";
      state.className = "error";
      if (answer.diagnostics) $("diagnostics").textContent = answer.diagnostics;
      return;
    }
    state.className = "note";
    state.textContent = "Accepted as challenge " + answer.number + "…";
    follow(answer.challenge);
  }

  // The draft of the last visit, unless the address names another hill.
  const data = JSON.parse($("studio-data").textContent);
  try {
    const draft = JSON.parse(localStorage.getItem(DRAFT) || "null");
    if (draft && typeof draft.source === "string") {
      source.value = draft.source;
      const named = new URLSearchParams(location.search).get("hill");
      if (!named && draft.hill && [...hill.options].some((o) => o.value === draft.hill)) hill.value = draft.hill;
    }
  } catch (e) { /* a damaged draft: start empty */ }
  if (!hill.value && data.hill) hill.value = data.hill;

  source.addEventListener("input", changed);
  source.addEventListener("scroll", () => { gutter.scrollTop = source.scrollTop; });
  hill.addEventListener("change", () => { saveDraft(); loadOpponents(); check(); });
  $("play").addEventListener("click", play);
  if ($("submit")) $("submit").addEventListener("click", submit);
  drawGutter();
  loadOpponents();
  if (source.value) check();
})();
