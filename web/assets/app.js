// Refreshes the server-rendered page from the JSON API every 2 s without reloading it. Texts go
// into the page only as text nodes, so nothing a UPS, an agent or the configuration says is markup.
'use strict';

const REFRESH_MS = 2000;
const ICONS = { online: '\u2714', off: '\u25CB', no_link: '\u2716', agent_silent: '\u2716', low_battery: '\u203C' };
// The states an operator must hear about when a line enters them.
const ANNOUNCED = { on_battery: 'работает от батареи', low_battery: 'батарея разряжена', no_link: 'нет связи с ИБП',
                    agent_silent: 'агент не отвечает' };

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  for (const c of children) e.append(c);
  return e;
}

function withUnit(v, unit) { return v === undefined ? '—' : v + '\u00A0' + unit; }
function fixed(v, digits) { return v === undefined ? undefined : Number(v).toFixed(digits); }

function card(u) {
  const charge = u['battery.charge'];
  const runtime = u['battery.runtime'];
  const chargeDd = el('dd');
  if (charge !== undefined) {
    chargeDd.append(el('meter', { min: '0', max: '100', low: '30', high: '80', optimum: '100', value: String(charge) },
                       charge + ' %'), ' ');
  }
  chargeDd.append(withUnit(charge, '%'));
  const age = u.age_s === undefined ? 'нет ответа' : Math.floor(u.age_s) + '\u00A0с назад';
  return el('li', { class: 'card state-' + u.state, 'data-line': String(u.line), 'data-state': u.state },
    el('h2', {}, el('a', { href: '/ups/' + u.line }, u.name)),
    el('p', { class: 'state' }, el('span', { class: 'icon', 'aria-hidden': 'true' }, ICONS[u.state] || '\u26A0'), ' ',
       el('span', { class: 'state-text' }, u.state_text)),
    el('dl', {},
       el('dt', {}, 'Заряд батареи'), chargeDd,
       el('dt', {}, 'Нагрузка'), el('dd', {}, withUnit(fixed(u['ups.load'], 2), '%')),
       el('dt', {}, 'Входное напряжение'), el('dd', {}, withUnit(fixed(u['input.voltage'], 2), 'В')),
       el('dt', {}, 'Время работы от батареи'),
       el('dd', {}, runtime === undefined ? '—' : Math.floor(runtime / 60) + '\u00A0мин'),
       el('dt', {}, 'Температура'), el('dd', {}, withUnit(fixed(u['ups.temperature'], 2), '°C')),
       el('dt', {}, 'Последний ответ'), el('dd', {}, age)));
}

const lastStates = new Map();

function announce(lines) {
  const said = [];
  for (const u of lines) {
    const before = lastStates.get(u.line);
    if (before !== undefined && before !== u.state && ANNOUNCED[u.state]) said.push(u.name + ': ' + ANNOUNCED[u.state]);
    lastStates.set(u.line, u.state);
  }
  if (said.length) document.getElementById('announce').textContent = said.join('. ');
}

function pageOrder(lines) {
  return lines.slice().sort((a, b) => a.rank - b.rank || a.line - b.line);
}

async function refreshIndex() {
  try {
    const r = await fetch('/api/v1/ups', { cache: 'no-store' });
    if (!r.ok) return;
    const lines = pageOrder(await r.json());
    announce(lines);
    document.getElementById('cards').replaceChildren(...lines.map(card));
    document.body.dataset.refreshed = String(Date.now());
  } catch (e) { /* the next refresh tries again */ }
}

function drawChart(figure, points) {
  const series = figure.dataset.series;
  const W = 360, H = 140, L = 40, B = 20, T = 8;
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', `0 0 ${W} ${H}`);
  svg.setAttribute('role', 'img');
  const values = points.map(p => p[series]);
  const first = values.length ? values[0] : undefined, last = values.length ? values[values.length - 1] : undefined;
  svg.setAttribute('aria-label', figure.querySelector('figcaption').textContent + ': ' +
    (values.length ? `${values.length} точек, от ${first} до ${last}` : 'нет данных'));
  const add = (tag, attrs, text) => {
    const e = document.createElementNS(ns, tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
    if (text !== undefined) e.textContent = text;
    svg.append(e);
  };
  add('line', { class: 'axis', x1: L, y1: T, x2: L, y2: H - B });
  add('line', { class: 'axis', x1: L, y1: H - B, x2: W, y2: H - B });
  if (values.length) {
    let lo = Math.min(...values), hi = Math.max(...values);
    if (hi === lo) { hi += 1; lo -= 1; }
    const t0 = points[0].t, t1 = Math.max(points[points.length - 1].t, t0 + 1);
    const x = t => L + (W - L) * (t - t0) / (t1 - t0);
    const y = v => T + (H - B - T) * (1 - (v - lo) / (hi - lo));
    add('polyline', { class: 'line', points: points.map(p => `${x(p.t).toFixed(1)},${y(p[series]).toFixed(1)}`).join(' ') });
    add('text', { x: 2, y: T + 8 }, String(hi));
    add('text', { x: 2, y: H - B }, String(lo));
    const time = t => new Date(t * 1000).toLocaleTimeString('ru-RU', { hour: '2-digit', minute: '2-digit' });
    add('text', { x: L, y: H - 4 }, time(t0));
    add('text', { x: W - 30, y: H - 4 }, time(t1));
  }
  figure.querySelector('.plot').replaceChildren(svg);
  figure.dataset.points = String(values.length);
}

async function refreshCharts(line) {
  try {
    const since = Math.floor(Date.now() / 1000) - 3 * 3600;
    const r = await fetch(`/api/v1/ups/${line}/history?since=${since}`, { cache: 'no-store' });
    if (!r.ok) return;
    const points = await r.json();
    for (const f of document.querySelectorAll('figure.chart')) drawChart(f, points);
  } catch (e) { /* tried again later */ }
}

async function refreshDetail(line) {
  try {
    const r = await fetch(`/api/v1/ups/${line}`, { cache: 'no-store' });
    if (!r.ok) return;
    const u = await r.json();
    document.querySelector('main .cards').replaceChildren(card(u));
  } catch (e) { /* the next refresh tries again */ }
}

document.addEventListener('DOMContentLoaded', () => {
  const page = document.body.dataset.page;
  if (page === 'index') {
    for (const c of document.querySelectorAll('#cards .card')) lastStates.set(Number(c.dataset.line), c.dataset.state);
    setInterval(refreshIndex, REFRESH_MS);
  } else if (page === 'detail') {
    const line = document.querySelector('main').dataset.line;
    refreshCharts(line);
    setInterval(() => refreshDetail(line), REFRESH_MS);
    setInterval(() => refreshCharts(line), 30000);
  }
});
