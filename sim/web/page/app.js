// The operator's console: one page, one view at a time, kept live by the
// service's events stream.  Every call goes to the service that served the
// page; the cookie it set admits them.
'use strict';

const $ = (id) => document.getElementById(id);

function el(tag, attrs, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attrs || {})) {
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else if (key === 'data') Object.assign(node.dataset, value);
    else node.setAttribute(key, value);
  }
  for (const child of children) if (child != null) node.append(child);
  return node;
}

// ---- talking to the service ------------------------------------------------------

function show(text, kind) {
  const box = $('message');
  box.textContent = text;
  box.className = 'message' + (kind ? ' ' + kind : '');
  box.hidden = !text;
}

async function api(path, options) {
  const response = await fetch(path, Object.assign({ credentials: 'same-origin' }, options));
  let body = null;
  try { body = await response.json(); } catch (_) { body = null; }
  if (!response.ok) {
    const why = body && body.error ? body.error : response.status + ' ' + response.statusText;
    throw new Error(why);
  }
  return body;
}

function post(path, body) {
  return api(path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body || {}) });
}

// Runs an operator's action, reports its refusal, and redraws.
async function act(what, run) {
  try {
    await run();
    show('');
  } catch (error) {
    show(what + ': ' + error.message);
  }
  refreshWorldViews();
}

// ---- colours -------------------------------------------------------------------------

// A pool's colour, the same every time for the same path.
function poolColour(path) {
  if (/^Free/i.test(path)) return '#7d8ba1';
  if (/^Import/i.test(path)) return '#b7791f';
  if (/^Unrecognized/i.test(path)) return '#8a5a9e';
  let hash = 0;
  for (const c of path) hash = (hash * 31 + c.charCodeAt(0)) >>> 0;
  return 'hsl(' + (hash % 360) + ' 55% 42%)';
}

const seenPools = new Map();
function notePool(path) {
  if (!seenPools.has(path)) seenPools.set(path, poolColour(path));
}

function drawPoolLegend() {
  const legend = $('pool-legend');
  legend.replaceChildren(el('span', { class: 'hint', text: 'Pools:' }));
  for (const [path, colour] of [...seenPools].sort()) {
    const swatch = el('i', { class: 'swatch' });
    swatch.style.background = colour;
    legend.append(el('span', {}, swatch, path));
  }
  legend.append(el('span', { class: 'hint', text: '\u25cf allocated to an application' }));
}

// ---- the tooltip ---------------------------------------------------------------------

function hoverText(node, textOf) {
  node.addEventListener('mousemove', (event) => {
    const tip = $('tooltip');
    tip.textContent = textOf();
    tip.hidden = false;
    tip.style.left = Math.min(event.clientX + 14, window.innerWidth - 260) + 'px';
    tip.style.top = event.clientY + 14 + 'px';
  });
  node.addEventListener('mouseleave', () => { $('tooltip').hidden = true; });
}

function cartridgeText(c) {
  const lines = ['Bar code ' + (c.barCode || '(none)'), 'Pool ' + c.poolPath, 'Sides ' + c.sides.length];
  c.sides.forEach((side, i) => {
    lines.push('  side ' + (i + 1) + ': ' + (side.label || 'no label') + (side.labelType ? ' (' + side.labelType + ')' : '') +
      (side.allocated ? ', allocated' : ', free'));
  });
  return lines.join('\n');
}

// ---- Libraries -----------------------------------------------------------------------

const kSlotsPerPage = 200;
const slotOffsets = new Map(); // library id -> first slot shown
let selected = null;           // the cartridge whose panel is open
const injectDrafts = new Map(); // library id -> the inject form's fields

function cartridgeChip(c, inline) {
  notePool(c.poolPath);
  const chip = el('span', { class: 'cart' + (inline ? ' inline' : '') + (c.allocated ? ' allocated' : ''),
    text: c.barCode || '?', data: { id: c.id } });
  chip.style.background = poolColour(c.poolPath);
  if (selected && selected.id === c.id) chip.classList.add('selected');
  hoverText(chip, () => cartridgeText(c));
  chip.addEventListener('click', () => openCartridge(c));
  return chip;
}

async function drawLibraries() {
  const view = await api('/api/libraries');
  const box = $('libraries');
  const cards = [];
  // The inject fields take the drafts only once the new cards go in: what
  // is typed into the old ones while the slots are fetched is not lost.
  const drafted = [];
  for (const library of view.libraries) {
    if (library.offline) continue; // drawn below with every offline cartridge
    const offset = slotOffsets.get(library.id) || 0;
    const slots = await api('/api/libraries/' + encodeURIComponent(library.id) + '/slots?offset=' + offset + '&limit=' + kSlotsPerPage);
    const card = el('div', { class: 'library', data: { library: library.name } });
    card.append(el('header', {}, el('h2', { text: library.name }),
      el('span', { class: 'state' + (library.ready ? '' : ' down'), text: library.ready ? 'ready' : 'not ready' }),
      el('span', { class: 'hint', text: library.cartridges + ' cartridges, ' + library.occupied + ' of ' + library.slots + ' slots taken, ' +
        library.drives.length + ' drives' })));
    const drives = el('div', { class: 'drives' });
    for (const drive of library.drives) {
      const holds = drive.holds ? cartridgeChip(drive.holds, true) : null;
      drives.append(el('div', { class: 'drive', data: { drive: drive.number } },
        el('div', { class: 'name', text: 'Drive ' + drive.number }),
        el('div', { class: 'what', text: drive.device + ' \u2014 ' + drive.state + (drive.holds ? ', holds' : '') }), holds));
    }
    card.append(drives);
    card.append(el('div', { class: 'hint', text: library.ports.length ? '' : 'Import/export ports: none in this library (cartridges go in and out by the operator\u2019s hand)' }));
    const grid = el('div', { class: 'slots' });
    for (const slot of slots.slots) {
      const cell = el('div', { class: 'slot', data: { slot: slot.number } }, el('span', { class: 'number', text: slot.number }));
      if (slot.holds) cell.append(cartridgeChip(slot.holds, false));
      grid.append(cell);
    }
    if (slots.total > kSlotsPerPage) {
      const last = Math.min(offset + kSlotsPerPage, slots.total);
      card.append(el('div', { class: 'pager' },
        el('button', { text: '\u2190 Previous', onclick: () => { slotOffsets.set(library.id, Math.max(0, offset - kSlotsPerPage)); views.libraries(); } }),
        el('span', { text: 'slots ' + (offset + 1) + '\u2013' + last + ' of ' + slots.total }),
        el('button', { text: 'Next \u2192', onclick: () => { if (last < slots.total) { slotOffsets.set(library.id, offset + kSlotsPerPage); views.libraries(); } } })));
    }
    card.append(grid);
    // What the operator typed survives the redraws that the world's changes bring.
    const draft = injectDrafts.get(library.id) || { barCode: '', slot: '' };
    injectDrafts.set(library.id, draft);
    const barCode = el('input', { placeholder: 'bar code', size: 10, class: 'inject-barcode' });
    const slotNumber = el('input', { placeholder: 'slot (lowest free)', size: 14, type: 'number', min: 0, class: 'inject-slot' });
    drafted.push(() => { barCode.value = draft.barCode; slotNumber.value = draft.slot; });
    barCode.addEventListener('input', () => { draft.barCode = barCode.value; });
    slotNumber.addEventListener('input', () => { draft.slot = slotNumber.value; });
    card.append(el('form', { class: 'inject', onsubmit: (event) => {
      event.preventDefault();
      act('Inject', () => post('/api/libraries/' + encodeURIComponent(library.id) + '/inject',
        { barCode: barCode.value.trim(), slot: Number(slotNumber.value || 0) }));
    } }, el('span', { text: 'Inject a cartridge:' }), barCode, slotNumber, el('button', { type: 'submit', text: 'Inject' })));
    cards.push(card);
  }
  const offline = await api('/api/offline?limit=200');
  const card = el('div', { class: 'library', data: { library: '(offline)' } },
    el('header', {}, el('h2', { text: 'Offline library' }),
      el('span', { class: 'hint', text: offline.total + ' cartridges outside every library' })));
  const list = el('div', { class: 'offline' });
  for (const c of offline.cartridges) list.append(cartridgeChip(c, true));
  if (offline.total > offline.cartridges.length) list.append(el('span', { class: 'hint', text: ' \u2026 and ' + (offline.total - offline.cartridges.length) + ' more' }));
  card.append(list);
  cards.push(card);
  // The field being typed in keeps the focus.
  const focused = document.activeElement;
  const field = focused && box.contains(focused) && /^inject-(barcode|slot)$/.test(focused.className) ?
    { library: focused.closest('.library').dataset.library, name: focused.className } : null;
  for (const fill of drafted) fill();
  box.replaceChildren(...cards);
  if (field) {
    const card = [...box.querySelectorAll('.library')].find((c) => c.dataset.library === field.library);
    const again = card && card.querySelector('.' + field.name);
    if (again) again.focus();
  }
  drawPoolLegend();
}

async function openCartridge(c) {
  selected = c;
  $('cp-barcode').textContent = c.barCode;
  const facts = $('cp-facts');
  facts.replaceChildren();
  const add = (k, v) => facts.append(el('dt', { text: k }), el('dd', { text: v }));
  add('Pool', c.poolPath);
  add('Where', c.where);
  add('Allocated', c.allocated ? 'yes' : 'no');
  c.sides.forEach((s, i) => add('Side ' + (i + 1), (s.label || 'no label') + (s.labelType ? ' (' + s.labelType + ')' : '')));
  const pools = await api('/api/pools');
  const select = $('cp-pool');
  select.replaceChildren();
  const walk = (nodes) => nodes.forEach((p) => { select.append(el('option', { value: p.id, text: p.path })); walk(p.children); });
  walk(pools.pools);
  select.value = c.pool;
  $('cartridge-panel').hidden = false;
  document.querySelectorAll('.cart').forEach((n) => n.classList.toggle('selected', n.dataset.id === c.id));
}

function closeCartridge() {
  selected = null;
  $('cartridge-panel').hidden = true;
  document.querySelectorAll('.cart.selected').forEach((n) => n.classList.remove('selected'));
}

$('cp-close').addEventListener('click', closeCartridge);
$('cp-remove').addEventListener('click', () => {
  const c = selected;
  if (c) act('Remove ' + c.barCode, async () => { await post('/api/cartridges/' + encodeURIComponent(c.id) + '/remove'); closeCartridge(); });
});
$('cp-move').addEventListener('click', () => {
  const c = selected;
  if (c) act('Move ' + c.barCode, async () => { await post('/api/cartridges/' + encodeURIComponent(c.id) + '/move', { pool: $('cp-pool').value }); closeCartridge(); });
});

// ---- Pools ---------------------------------------------------------------------------

const kVolumesPerPage = 50;
const volumes = { pool: null, offset: 0, matched: 0, search: '' };

async function drawPools() {
  const view = await api('/api/pools');
  const tree = $('pool-tree');
  const build = (nodes) => nodes.map((p) => {
    const link = el('a', { class: volumes.pool === p.id ? 'active' : '', data: { pool: p.path } },
      el('span', { text: p.name }), el('span', { class: 'count', text: p.cartridges + (p.total !== p.cartridges ? ' / ' + p.total : '') }));
    link.addEventListener('click', () => { volumes.pool = p.id; volumes.offset = 0; views.pools(); });
    const item = el('li', {}, link);
    if (p.children.length) item.append(el('ul', {}, ...build(p.children)));
    return item;
  });
  tree.replaceChildren(...build(view.pools));
  if (!volumes.pool && view.pools.length) volumes.pool = view.pools[0].id;
  await drawVolumes();
}

async function drawVolumes() {
  if (!volumes.pool) return;
  const query = '?offset=' + volumes.offset + '&limit=' + kVolumesPerPage + '&search=' + encodeURIComponent(volumes.search);
  const page = await api('/api/pools/' + encodeURIComponent(volumes.pool) + '/volumes' + query);
  volumes.matched = page.matched;
  $('volumes-title').textContent = page.path + ' \u2014 ' + page.matched + (volumes.search ? ' matching' : ' cartridges');
  const rows = page.volumes.map((v) => el('tr', { data: { barcode: v.barCode } },
    el('td', { text: v.barCode }), el('td', { text: v.sequence }), el('td', { text: v.library }), el('td', { text: v.where }),
    el('td', { text: v.allocated ? 'yes' : 'no' }), el('td', { text: v.sides.map((s) => s.label || '\u2014').join(', ') })));
  $('volumes').replaceChildren(...rows);
  const last = Math.min(volumes.offset + kVolumesPerPage, page.matched);
  $('volumes-range').textContent = page.matched ? (volumes.offset + 1) + '\u2013' + last + ' of ' + page.matched : 'none';
  $('volumes-prev').disabled = volumes.offset === 0;
  $('volumes-next').disabled = last >= page.matched;
}

$('volumes-prev').addEventListener('click', () => { volumes.offset = Math.max(0, volumes.offset - kVolumesPerPage); drawVolumes().catch(report); });
$('volumes-next').addEventListener('click', () => {
  if (volumes.offset + kVolumesPerPage < volumes.matched) { volumes.offset += kVolumesPerPage; drawVolumes().catch(report); }
});
let searchTimer = 0;
$('volume-search').addEventListener('input', (event) => {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(() => { volumes.search = event.target.value; volumes.offset = 0; drawVolumes().catch(report); }, 120);
});

// ---- Operator requests ---------------------------------------------------------------

let requestsShownAt = 0;
let requestRows = [];

// The age since the submission the world keeps; a request of a world saved
// before it kept the time has none.
function ageText(ms) {
  if (ms === null || ms === undefined) return '-';
  const s = Math.floor(ms / 1000);
  if (s < 60) return s + ' s';
  if (s < 3600) return Math.floor(s / 60) + ' min ' + (s % 60) + ' s';
  return Math.floor(s / 3600) + ' h ' + Math.floor((s % 3600) / 60) + ' min';
}

async function drawRequests() {
  const view = await api('/api/requests');
  requestsShownAt = Date.now();
  const all = $('requests-all').checked;
  const open = view.requests.filter((r) => r.open).length;
  $('open-count').textContent = open ? String(open) : '';
  requestRows = [];
  const rows = view.requests.filter((r) => all || r.open).reverse().map((r) => {
    const age = el('td', { class: 'age', text: ageText(r.ageMs) });
    if (r.submittedMs !== null) age.title = 'submitted ' + new Date(r.submittedMs).toLocaleString();
    requestRows.push({ cell: age, ageMs: r.ageMs, open: r.open && r.ageMs !== null });
    const answer = el('td', {});
    if (r.open) {
      answer.append(el('button', { class: 'satisfy', text: 'Satisfy', onclick: () => act('Satisfy', () => post('/api/requests/' + encodeURIComponent(r.id) + '/satisfy')) }),
        ' ', el('button', { class: 'refuse', text: 'Refuse', onclick: () => act('Refuse', () => post('/api/requests/' + encodeURIComponent(r.id) + '/refuse')) }));
    }
    return el('tr', { data: { request: r.id, state: r.state } }, el('td', { text: r.number }), el('td', { text: r.type }),
      el('td', { class: 'text', text: r.text }), el('td', { class: 'state', text: r.state }), age, answer);
  });
  $('requests').replaceChildren(...rows);
  $('requests-empty').hidden = rows.length > 0;
}
$('requests-all').addEventListener('change', () => views.requests().catch(report));
setInterval(() => {
  const since = Date.now() - requestsShownAt;
  for (const row of requestRows) if (row.open) row.cell.textContent = ageText(row.ageMs + since);
}, 1000);

// ---- Work ----------------------------------------------------------------------------

let lastWork = 0;
const workRows = [];
const kWorkShown = 500;

function clock(ms) {
  const d = new Date(ms);
  const two = (n) => String(n).padStart(2, '0');
  return two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds()) + '.' + String(d.getMilliseconds()).padStart(3, '0');
}

// One fetch at a time: the events stream and the tab may both ask.
let workFetch = Promise.resolve();
function drawWork() {
  workFetch = workFetch.then(fetchWork, fetchWork);
  return workFetch;
}

async function fetchWork() {
  const view = await api('/api/work?after=' + lastWork);
  const body = $('work');
  for (const call of view.calls) {
    if (call.number <= lastWork) continue;
    lastWork = call.number;
    const row = el('tr', { class: call.result ? 'failed' : '', data: { op: call.op } },
      el('td', { text: call.number }), el('td', { text: clock(call.timeMs) }), el('td', { text: call.op }),
      el('td', { text: call.result + (call.resultName ? ' (' + call.resultName + ')' : '') }),
      el('td', { text: call.waitedMs ? call.waitedMs + ' ms' : '\u2014' }), el('td', { text: call.client || '\u2014' }));
    body.prepend(row);
    workRows.push(row);
  }
  while (workRows.length > kWorkShown) workRows.shift().remove();
}

// ---- Faults --------------------------------------------------------------------------

let faultOpsFilled = false;
async function drawFaults() {
  const view = await api('/api/faults');
  if (!faultOpsFilled) {
    $('fault-op').replaceChildren(...view.ops.map((op) => el('option', { value: op, text: op })));
    faultOpsFilled = true;
  }
  const rows = view.pending.map((f) => el('tr', {}, el('td', { text: f.op }),
    el('td', { text: f.result + (f.resultName ? ' (' + f.resultName + ')' : '') }),
    el('td', { text: f.nth === 0 ? 'every call' : 'call ' + f.nth }), el('td', { text: f.seen })));
  $('faults').replaceChildren(...rows);
  $('faults-empty').hidden = rows.length > 0;
}

$('fault-form').addEventListener('submit', (event) => {
  event.preventDefault();
  act('Rehearse', () => post('/api/faults', {
    op: $('fault-op').value, result: Number($('fault-result').value), nth: Number($('fault-nth').value), count: Number($('fault-count').value),
  }));
});
$('fault-clear').addEventListener('click', () => act('Clear', () => post('/api/faults/clear')));

// ---- Trace ---------------------------------------------------------------------------

const trace = { calls: [], lanes: [], map: null, zoom: 1, pan: 0, width: 1000, chosen: null };
const kLane = 26, kTop = 34, kLeft = 90, kBottom = 40, kMinBar = 5;

// Maps time to the axis with long idle stretches cut to a short break, so
// that a pause between two bursts does not squeeze the work to a corner.
function timeMap(calls) {
  const spans = calls.map((c) => [c.startMs, Math.max(c.endMs, c.startMs)]).sort((a, b) => a[0] - b[0]);
  const merged = [];
  for (const [s, e] of spans) {
    if (merged.length && s <= merged[merged.length - 1][1]) merged[merged.length - 1][1] = Math.max(merged[merged.length - 1][1], e);
    else merged.push([s, e]);
  }
  const first = merged[0][0], last = merged[merged.length - 1][1];
  const busy = merged.reduce((sum, [s, e]) => sum + (e - s), 0);
  const span = Math.max(1, last - first);
  // A gap is a break when it is long against the whole and against the busy time.
  const breakAt = Math.max(50, span * 0.08, busy * 0.5);
  const shown = Math.max(1, Math.min(breakAt, (busy || span) * 0.04)); // what a break keeps of its gap
  const pieces = []; // [real start, shown start]
  const breaks = [];
  let shownAt = 0;
  pieces.push([first, 0]);
  for (let i = 1; i < merged.length; i++) {
    const gap = merged[i][0] - merged[i - 1][1];
    if (gap > breakAt) {
      const before = shownAt + (merged[i - 1][1] - pieces[pieces.length - 1][0]);
      breaks.push({ at: before, width: shown, from: merged[i - 1][1], to: merged[i][0] });
      shownAt = before + shown;
      pieces.push([merged[i][0], shownAt]);
    }
  }
  const total = shownAt + (last - pieces[pieces.length - 1][0]);
  const toShown = (t) => {
    let lo = 0, hi = pieces.length - 1;
    while (lo < hi) { const mid = (lo + hi + 1) >> 1; if (pieces[mid][0] <= t) lo = mid; else hi = mid - 1; }
    return pieces[lo][1] + (t - pieces[lo][0]);
  };
  const toReal = (x) => {
    let lo = 0, hi = pieces.length - 1;
    while (lo < hi) { const mid = (lo + hi + 1) >> 1; if (pieces[mid][1] <= x) lo = mid; else hi = mid - 1; }
    return pieces[lo][0] + (x - pieces[lo][1]);
  };
  return { first, total: Math.max(total, 1), toShown, toReal, breaks };
}

// A round step (1, 2 or 5 times a power of ten of ms, or of s, or of min)
// with about eight ticks across.
function tickStep(ms) {
  const target = ms / 8;
  const units = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 15000, 30000, 60000, 120000, 300000, 600000, 900000, 1800000, 3600000];
  for (const u of units) if (u >= target) return u;
  return Math.ceil(target / 3600000) * 3600000;
}

function traceTime(ms, withDate, step) {
  const d = new Date(ms); // the trace's local time, read as UTC
  const two = (n) => String(n).padStart(2, '0');
  let text = two(d.getUTCHours()) + ':' + two(d.getUTCMinutes());
  if (step < 60000) text += ':' + two(d.getUTCSeconds());
  if (step < 1000) text += '.' + String(d.getUTCMilliseconds()).padStart(3, '0');
  if (withDate) text = d.getUTCFullYear() + '-' + two(d.getUTCMonth() + 1) + '-' + two(d.getUTCDate()) + ' ' + text;
  return text;
}

function svg(tag, attrs, text) {
  const node = document.createElementNS('http://www.w3.org/2000/svg', tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
  if (text != null) node.textContent = text;
  return node;
}

function drawTimeline() {
  const box = $('timeline');
  box.replaceChildren();
  if (!trace.calls.length) { box.setAttribute('height', 0); return; }
  trace.width = $('timeline-box').clientWidth || 1000;
  const plot = trace.width - kLeft - 20;
  const height = kTop + trace.lanes.length * kLane + kBottom;
  box.setAttribute('height', height);
  box.setAttribute('viewBox', '0 0 ' + trace.width + ' ' + height);
  const scale = (plot / trace.map.total) * trace.zoom;
  const x = (t) => kLeft + (trace.map.toShown(t) * scale) - trace.pan;
  const clip = svg('clipPath', { id: 'plot' });
  clip.append(svg('rect', { x: kLeft, y: 0, width: plot, height }));
  const defs = svg('defs', {});
  defs.append(clip);
  const pattern = svg('pattern', { id: 'hatch', width: 6, height: 6, patternUnits: 'userSpaceOnUse', patternTransform: 'rotate(45)' });
  pattern.append(svg('rect', { width: 2, height: 6, fill: '#999' }));
  defs.append(pattern);
  box.append(defs);
  const plotGroup = svg('g', { 'clip-path': 'url(#plot)' });

  // lanes
  trace.lanes.forEach((lane, i) => {
    const y = kTop + i * kLane;
    box.append(svg('rect', { x: 0, y, width: trace.width, height: kLane, fill: i % 2 ? '#f7f8fa' : '#ffffff' }));
    box.append(svg('text', { x: 8, y: y + 17, fill: '#5b6575' }, 'thread ' + lane));
  });
  box.append(plotGroup);

  // the axis: ticks in round steps of the time shown, the date where it changes
  const shownFrom = trace.pan / scale, shownTo = (trace.pan + plot) / scale;
  const realFrom = trace.map.toReal(Math.max(0, shownFrom)), realTo = trace.map.toReal(Math.min(trace.map.total, shownTo));
  const step = tickStep(Math.max(1, trace.map.toShown(realTo) - trace.map.toShown(realFrom)));
  let lastDay = null;
  const axisY = kTop + trace.lanes.length * kLane;
  for (let t = Math.ceil(realFrom / step) * step; t <= realTo; t += step) {
    const px = x(t);
    if (px < kLeft || px > kLeft + plot) continue;
    const day = Math.floor(t / 86400000);
    plotGroup.append(svg('line', { x1: px, x2: px, y1: kTop, y2: axisY, stroke: '#e3e7ed' }));
    const label = svg('text', { x: px, y: axisY + 14, 'text-anchor': 'middle', fill: '#1d2430' }, traceTime(t, day !== lastDay, step));
    plotGroup.append(label);
    lastDay = day;
  }
  box.append(svg('text', { x: kLeft + plot / 2, y: axisY + 32, 'text-anchor': 'middle', fill: '#5b6575' }, 'time of the trace (local time of the host that wrote it)'));
  box.append(svg('text', { x: kLeft, y: 20, fill: '#5b6575' }, trace.calls.length + ' calls on ' + trace.lanes.length + ' threads'));

  // breaks
  for (const b of trace.map.breaks) {
    const px = kLeft + b.at * scale - trace.pan;
    const w = Math.max(6, b.width * scale);
    const mark = svg('rect', { x: px, y: kTop, width: w, height: axisY - kTop, fill: 'url(#hatch)', class: 'break' });
    mark.append(svg('title', {}, 'break: ' + ((b.to - b.from) / 1000).toFixed(1) + ' s without a call left out'));
    plotGroup.append(mark);
  }

  // bars
  const laneOf = new Map(trace.lanes.map((t, i) => [t, i]));
  // Failed calls drawn last, so that a neighbour never hides one.
  const ordered = trace.calls.filter((c) => !c.call.failed).concat(trace.calls.filter((c) => c.call.failed));
  for (const c of ordered) {
    const left = x(c.startMs), right = x(c.endMs);
    if (right < kLeft - 2 || left > kLeft + plot + 2) continue;
    const width = Math.max(kMinBar, right - left);
    const y = kTop + laneOf.get(c.call.thread) * kLane + 4;
    const bar = svg('rect', { x: left, y, width, height: kLane - 8, rx: 2, class: 'bar' + (c.call.failed ? ' failed' : ''),
      fill: c.call.failed ? '#d23a3a' : '#2f6fd6', 'data-entry': c.call.entry });
    if (trace.chosen === c) { bar.setAttribute('stroke', '#000'); bar.setAttribute('stroke-width', 2); }
    bar.append(svg('title', {}, c.call.entry + ' \u2014 ' + c.call.durationMs + ' ms' + (c.call.failed ? ', failed' : '')));
    bar.addEventListener('click', (event) => { event.stopPropagation(); chooseCall(c); });
    plotGroup.append(bar);
    if (width > c.call.entry.length * 6.4 + 8) {
      plotGroup.append(svg('text', { x: left + 4, y: y + 13, fill: '#fff', 'pointer-events': 'none' }, c.call.entry));
    }
  }
}

function chooseCall(c) {
  trace.chosen = c;
  drawTimeline();
  const call = c.call;
  $('call-title').textContent = call.entry + (call.failed ? ' \u2014 failed' : '');
  const facts = $('call-facts');
  facts.replaceChildren();
  const add = (k, v) => facts.append(el('dt', { text: k }), el('dd', { text: v }));
  add('Thread', call.thread);
  add('Start', call.start);
  add('Duration', call.durationMs + ' ms');
  add('Result', call.result == null ? 'not in the trace' : String(call.result));
  if (call.volume) add('Volume', call.volume);
  add('Trace lines', call.line + ' (' + call.lines + ' lines)');
  $('call-steps').replaceChildren(...call.steps.map((s) => el('tr', { class: s.failed ? 'failed' : '' },
    el('td', { text: '\u2003'.repeat(s.depth || 0) + s.op }), el('td', { text: s.rc }), el('td', { text: s.time.slice(11) }))));
  $('call-panel').hidden = false;
}

$('trace-file').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  if (!file) return;
  try {
    const body = await api('/api/trace', { method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: file });
    trace.calls = body.calls;
    const firstSeen = new Map();
    for (const c of trace.calls) if (!firstSeen.has(c.call.thread)) firstSeen.set(c.call.thread, c.startMs);
    trace.lanes = [...firstSeen].sort((a, b) => a[1] - b[1]).map(([t]) => t);
    trace.map = timeMap(trace.calls);
    trace.zoom = 1; trace.pan = 0; trace.chosen = null;
    $('call-panel').hidden = true;
    $('trace-info').textContent = file.name + ': ' + body.calls.length + ' calls, ' + body.failed + ' failed' +
      (body.leftOut ? ', ' + body.leftOut + ' more not shown' : '');
    show('');
    drawTimeline();
  } catch (error) {
    show('Trace ' + file.name + ': ' + error.message);
  }
});

function zoomAt(factor, px) {
  const plot = trace.width - kLeft - 20;
  const at = (px - kLeft) + trace.pan;
  const zoom = Math.min(Math.max(trace.zoom * factor, 1), 100000);
  trace.pan = Math.max(0, at * (zoom / trace.zoom) - (px - kLeft));
  trace.pan = Math.min(trace.pan, plot * zoom - plot);
  trace.zoom = zoom;
  drawTimeline();
}
$('zoom-in').addEventListener('click', () => zoomAt(2, kLeft + (trace.width - kLeft - 20) / 2));
$('zoom-out').addEventListener('click', () => zoomAt(0.5, kLeft + (trace.width - kLeft - 20) / 2));
$('zoom-reset').addEventListener('click', () => { trace.zoom = 1; trace.pan = 0; drawTimeline(); });
$('timeline').addEventListener('wheel', (event) => {
  if (!trace.calls.length) return;
  event.preventDefault();
  const rect = event.currentTarget.getBoundingClientRect();
  zoomAt(event.deltaY < 0 ? 1.25 : 0.8, (event.clientX - rect.left) * (trace.width / rect.width));
}, { passive: false });
let dragFrom = null;
$('timeline').addEventListener('mousedown', (event) => { dragFrom = { x: event.clientX, pan: trace.pan }; });
window.addEventListener('mouseup', () => { dragFrom = null; });
window.addEventListener('mousemove', (event) => {
  if (!dragFrom) return;
  const plot = trace.width - kLeft - 20;
  trace.pan = Math.min(Math.max(0, dragFrom.pan - (event.clientX - dragFrom.x)), plot * trace.zoom - plot);
  drawTimeline();
});
window.addEventListener('resize', () => { if (current === 'trace') drawTimeline(); });

// ---- views and live updates ----------------------------------------------------------

// One drawing of a view at a time, and one more after it when asked
// meanwhile: an older answer never replaces a newer one.
function serialized(draw) {
  let running = null, again = false;
  const run = () => {
    if (running) { again = true; return running; }
    running = draw().finally(() => {
      running = null;
      if (again) { again = false; run().catch(report); }
    });
    return running;
  };
  return run;
}

const views = {
  libraries: serialized(drawLibraries), pools: serialized(drawPools), requests: serialized(drawRequests),
  work: drawWork, faults: serialized(drawFaults), trace: async () => drawTimeline(),
};
let current = null;

function report(error) { show(error.message); }

function showView(name) {
  if (!views[name]) name = 'libraries';
  current = name;
  for (const view of Object.keys(views)) $('view-' + view).hidden = view !== name;
  document.querySelectorAll('#tabs a').forEach((a) => a.classList.toggle('active', a.dataset.view === name));
  views[name]().catch(report);
}

let redrawPending = false;
function refreshWorldViews() {
  if (redrawPending) return;
  redrawPending = true;
  setTimeout(() => {
    redrawPending = false;
    if (current && current !== 'work' && current !== 'trace') views[current]().catch(report);
    if (current !== 'requests') api('/api/requests').then((v) => {
      const open = v.requests.filter((r) => r.open).length;
      $('open-count').textContent = open ? String(open) : '';
    }).catch(report);
  }, 50);
}

function listen() {
  const events = new EventSource('/api/events');
  events.addEventListener('open', () => { $('live').textContent = 'live'; $('live').classList.add('on'); });
  events.addEventListener('world', refreshWorldViews);
  // A call may have met a pending fault, which changes no object of the world.
  events.addEventListener('work', () => {
    if (current === 'work') drawWork().catch(report);
    if (current === 'faults') views.faults().catch(report);
  });
  events.addEventListener('error', () => { $('live').textContent = 'reconnecting'; $('live').classList.remove('on'); });
}

window.addEventListener('hashchange', () => showView(location.hash.slice(1)));
showView(location.hash.slice(1) || 'libraries');
listen();
