// The page's composition: the drive model fed by the stream, the frame loop that draws the
// plot and refreshes the cards, the token, the lease and the Stop-all button.

import { api, access, errorText, loadToken, saveToken } from './api.js';
import { Cards } from './cards.js';
import { Controls } from './controls.js';
import { EventLog } from './events.js';
import { History, toNumber, toSeconds } from './history.js';
import { ParameterTable } from './params.js';
import { Plot } from './plot.js';
import { Stream } from './stream.js';
import { Lease } from './lease.js';

const $ = (selector) => document.querySelector(selector);
const CARD_REFRESH_MS = 100;
const STALE_FLOOR_MS = 100;

const drives = new Map();
const history = new History();
const log = new EventLog($('#events'));
let periodMs = 20;
let lastPeriodTime = NaN;
let selected = null;
let linkWasUp = false;
let authState = 'none'; // none | pending | ok | refused
// The server's self-description: signal units and the bits of the status and alarm words.
const info = { units: {}, order: [], statusBits: null, alarmBits: null };

function driveModel(name) {
  let drive = drives.get(name);
  if (!drive) {
    drive = {
      name, address: '', node: 0, state: 'ok', seq: null, time: null, signals: {},
      statusBits: [], alarmBits: [], alarmTexts: [], limits: {}, lastSampleAt: -Infinity,
    };
    drives.set(name, drive);
  }
  return drive;
}

// The drives route carries what the stream leaves out: address, node, bit names, limits.
function applyDriveInfo(info) {
  if (!info || typeof info.name !== 'string') return;
  const drive = driveModel(info.name);
  Object.assign(drive, {
    address: info.address ?? drive.address,
    node: info.node ?? drive.node,
    limits: info.limits ?? {},
    max_jog_velocity: info.limits?.max_jog_velocity,
  });
  if (drive.seq === null) {
    drive.state = info.state ?? drive.state;
    // The route's sample is as fresh as its reply: no stale mark before the stream's first period.
    if (drive.state !== 'silent') drive.lastSampleAt = performance.now();
    drive.signals = { ...(info.signals ?? {}) };
    if (Array.isArray(info.status_bits)) drive.statusBits = info.status_bits;
    if (Array.isArray(info.alarm_bits)) drive.alarmBits = info.alarm_bits;
    decodeWords(drive);
  }
}

// Lamps and alarm texts from the words of each period, by the server's bit table.
function decodeWords(drive) {
  const set = (bits, word) => bits.filter((bit) => (word & bit.mask) !== 0);
  const status = toNumber(drive.signals.status);
  if (info.statusBits && Number.isFinite(status)) drive.statusBits = set(info.statusBits, status).map((b) => b.name);
  const alarm = toNumber(drive.signals.alarm);
  if (info.alarmBits && Number.isFinite(alarm)) {
    const bits = set(info.alarmBits, alarm);
    drive.alarmBits = bits.map((b) => b.name);
    drive.alarmTexts = bits.map((b) => b.text || b.name);
  }
}

async function loadInfo() {
  try {
    const described = await api.info();
    if (Number(described.poll_hz) > 0) periodMs = 1000 / Number(described.poll_hz);
    for (const signal of described.signals ?? []) info.units[signal.name] = signal.unit ?? '';
    info.order.splice(0, info.order.length, ...(described.signals ?? []).map((signal) => signal.name));
    if (Array.isArray(described.status_bits)) info.statusBits = described.status_bits;
    if (Array.isArray(described.alarm_bits)) info.alarmBits = described.alarm_bits;
    lease.holderIs(described.lease?.holder ?? null);
  } catch {
    /* the stream says when the server is away */
  }
}

let detailInFlight = false;
async function refreshDetails() {
  if (detailInFlight) return;
  detailInFlight = true;
  try {
    const list = await api.drives();
    if (Array.isArray(list)) {
      for (const info of list) applyDriveInfo(info);
      seriesPicker.update();
    }
  } catch {
    /* the stream says when the server is away */
  } finally {
    detailInFlight = false;
  }
}

function onPeriod(message) {
  const now = performance.now();
  const seconds = toSeconds(message.time);
  if (Number.isFinite(lastPeriodTime) && seconds > lastPeriodTime) {
    const delta = (seconds - lastPeriodTime) * 1000;
    periodMs = periodMs * 0.9 + Math.min(delta, 5000) * 0.1;
  }
  lastPeriodTime = seconds;
  // A silent drive repeats its last sample: the plot shows a gap for it instead.
  const plotted = [];
  for (const entry of message.drives) {
    if (!entry || typeof entry.name !== 'string') continue;
    const drive = driveModel(entry.name);
    if (entry.seq !== drive.seq && entry.state !== 'silent') drive.lastSampleAt = now;
    if (entry.state !== 'silent') plotted.push(entry);
    drive.seq = entry.seq;
    drive.time = entry.time;
    if (entry.state) drive.state = entry.state;
    if (entry.signals) Object.assign(drive.signals, entry.signals);
    decodeWords(drive);
  }
  history.push(seconds, plotted);
}

function isStale(drive) {
  return performance.now() - drive.lastSampleAt > Math.max(2 * periodMs, STALE_FLOOR_MS);
}

// --- notices and the connection state -------------------------------------------------
let noticeTimer = null;
function notify(text, failed = false) {
  const notice = $('#notice');
  notice.textContent = text;
  notice.classList.toggle('failed', failed);
  notice.hidden = false;
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => (notice.hidden = true), failed ? 8000 : 4000);
}

function showLink(up) {
  $('#link').textContent = up ? 'live' : 'away';
  $('#link').dataset.up = up ? 'yes' : 'no';
  $('#away').hidden = up;
  document.body.classList.toggle('server-away', !up);
}

// --- token and control ------------------------------------------------------------------
const stream = new Stream({
  onOpen() {
    showLink(true);
    if (linkWasUp) log.add('page', '', 'server reachable again');
    linkWasUp = true;
    lease.reset();
    loadInfo();
    refreshDetails();
    sendAuth();
  },
  onClose(wasOpen) {
    showLink(false);
    if (wasOpen) log.add('page', '', 'server unreachable; reconnecting');
    // An empty period, so the plot shows a gap rather than a line across the outage.
    if (history.count) history.push(history.newest() + 1e-3, []);
    authState = access.token ? 'none' : authState;
    lease.reset();
    controls.stopJog();
    refreshAccess();
  },
  onPeriod,
  onEvent(event) {
    log.addEvent(event, event.time !== undefined ? toSeconds(event.time) : undefined);
    if (event.event === 'lease') lease.holderIs(event.holder ?? null);
    if (event.event === 'connected') refreshDetails();
  },
  onReply(reply) {
    if ('auth' in reply && reply.auth === 'ok') {
      authState = 'ok';
      lease.labelIs(reply.label ?? reply.client ?? null);
      refreshAccess();
      return;
    }
    if (lease.takeReply(reply)) return;
    if (reply.description !== undefined || reply.code !== undefined) {
      if (reply.request === 'jog' || reply.request === 'jog-stop') controls.stopJog();
      if (reply.request === 'auth' || (reply.request === undefined && authState === 'pending')) {
        authState = 'refused';
        refreshAccess();
        notify(`Token refused: ${reply.description ?? reply.code}`, true);
        return;
      }
      const what = [reply.request, reply.drive].filter(Boolean).join(' ');
      notify(`${what ? `${what}: ` : ''}${reply.description ?? reply.code}`, true);
    }
  },
});

const lease = new Lease(stream, {
  changed: () => refreshAccess(),
  notify,
});

function sendAuth() {
  if (!access.token) return;
  authState = 'pending';
  if (!stream.send({ auth: access.token })) authState = 'none';
  refreshAccess();
}

function canControl() {
  return authState === 'ok' && lease.allowsUs();
}

function refreshAccess() {
  const mode = $('#mode');
  const texts = {
    none: access.token ? 'token not yet checked' : 'read-only: no token',
    pending: 'checking the token…',
    ok: canControl() ? 'control' : 'read-only: another client holds control',
    refused: 'read-only: token refused',
  };
  mode.textContent = texts[authState];
  mode.className = `mode ${canControl() ? 'control' : 'readonly'}`;
  document.body.classList.toggle('read-only', !canControl());
  $('#lease').textContent = lease.describe();
  const take = $('#lease-take');
  take.disabled = authState !== 'ok' || lease.mine;
  take.hidden = lease.mine;
  take.textContent = lease.holder && !lease.mine ? 'Take over control' : 'Take control';
  $('#lease-release').hidden = !lease.mine;
  controls.refresh();
  parameters.refreshAccess();
}

// --- the series picker ----------------------------------------------------------------
const seriesPicker = {
  key: '',
  seeded: false,
  update() {
    const signals = [...new Set([...drives.values()].flatMap((d) => Object.keys(d.signals)))];
    const names = [...drives.values()].sort((a, b) => (a.node ?? 0) - (b.node ?? 0)).map((d) => d.name);
    const key = `${names.join(',')}|${signals.join(',')}`;
    if (key === this.key) return;
    this.key = key;
    if (!this.seeded && names.length && signals.length) {
      this.seeded = true;
      const signal = signals.includes('position') ? 'position' : signals[0];
      plot.choose(names.slice(0, 4).map((drive) => ({ drive, signal })));
    }
    const list = $('#series-list');
    const rows = names.map((drive) => {
      const row = document.createElement('div');
      row.className = 'series-row';
      const label = document.createElement('span');
      label.textContent = drive;
      row.append(label);
      for (const signal of signals) {
        const box = document.createElement('input');
        box.type = 'checkbox';
        box.checked = plot.isChosen(drive, signal);
        box.dataset.drive = drive;
        box.dataset.signal = signal;
        box.setAttribute('aria-label', `plot ${drive} ${signal}`);
        const wrap = document.createElement('label');
        wrap.append(box, ` ${signal}`);
        row.append(wrap);
      }
      return row;
    });
    list.replaceChildren(...rows);
  },
  picked() {
    return [...$('#series-list').querySelectorAll('input:checked')].map((box) => ({
      drive: box.dataset.drive,
      signal: box.dataset.signal,
    }));
  },
};

// --- parts of the page ----------------------------------------------------------------
const plot = new Plot($('#plot'), history, info.units, (zoomed) => {
  $('#plot-unzoom').disabled = !zoomed;
});
const cards = new Cards($('#cards'), selectDrive, info.units, info.order);
const session = {
  stream,
  drive: (name) => drives.get(name),
  canControl,
  notify,
};
const controls = new Controls($('#controls'), session);
const parameters = new ParameterTable($('#params'), $('#param-filter'), canControl);

function selectDrive(name) {
  selected = name;
  const detail = $('#detail');
  detail.hidden = false;
  $('#detail-title').textContent = `Drive ${name}`;
  controls.select(name);
  parameters.show(name);
  detail.scrollIntoView({ block: 'nearest' });
  $('#detail-title').focus?.();
}

function bindPage() {
  $('#filter').addEventListener('input', (e) => cards.setFilter(e.target.value));
  $('#sort').addEventListener('change', (e) => cards.setSort(e.target.value));
  $('#compact').addEventListener('change', (e) => $('#cards').classList.toggle('compact', e.target.checked));
  $('#plot-window').addEventListener('change', (e) => plot.setWindow(Number(e.target.value)));
  $('#plot-pause').addEventListener('click', (e) => {
    const paused = !plot.paused;
    plot.setPaused(paused);
    e.target.setAttribute('aria-pressed', String(paused));
    e.target.textContent = paused ? 'Resume' : 'Pause';
  });
  $('#plot-unzoom').addEventListener('click', () => plot.unzoom());
  $('#plot-csv').addEventListener('click', () => {
    const blob = new Blob([plot.csv()], { type: 'text/csv' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `nolvikd-plot-${new Date().toISOString().replace(/[:.]/g, '-')}.csv`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  });
  $('#series-list').addEventListener('change', () => plot.choose(seriesPicker.picked()));
  $('#detail-close').addEventListener('click', () => {
    controls.stopJog();
    $('#detail').hidden = true;
    selected = null;
  });
  $('#param-read').addEventListener('click', () => parameters.readAll());
  $('#events-clear').addEventListener('click', () => log.clear());
  $('#stop-all').addEventListener('click', async () => {
    controls.stopJog();
    try {
      await api.stopAll();
      notify('Every drive acknowledged the stop.');
    } catch (error) {
      // Over the socket as well, in case HTTP is what failed.
      stream.send({ 'stop-all': {} });
      const failed = (error.data?.drives ?? []).filter((d) => !d.ok).map((d) => d.name);
      notify(`Stop-all: ${failed.length ? `no stop acknowledged by ${failed.join(', ')}: ` : ''}${errorText(error)}`, true);
    }
  });
  $('#token-open').addEventListener('click', () => {
    $('#token-form').hidden = false;
    $('#token-input').focus();
  });
  $('#token-cancel').addEventListener('click', () => ($('#token-form').hidden = true));
  $('#token-forget').addEventListener('click', () => {
    saveToken(null);
    lease.release();
    authState = 'none';
    $('#token-form').hidden = true;
    refreshAccess();
    stream.socket?.close(); // a fresh socket carries no authority
  });
  $('#token-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const token = $('#token-input').value.trim();
    $('#token-input').value = '';
    if (!token) return;
    saveToken(token);
    $('#token-form').hidden = true;
    sendAuth();
  });
  $('#lease-take').addEventListener('click', () => lease.take());
  $('#lease-release').addEventListener('click', () => lease.release());
}

// The frame loop: the plot at the display's rate, the cards a few times a second.
let lastCards = 0;
function frame(now) {
  plot.frame();
  if (now - lastCards >= CARD_REFRESH_MS) {
    lastCards = now;
    const shown = cards.update(drives, isStale, selected);
    $('#drive-count').textContent = `${shown} of ${drives.size}`;
    seriesPicker.update();
  }
  requestAnimationFrame(frame);
}

// For the browser's console and the benchmark: the plot and the sample history.
window.nolvikd = { plot, history, drives, info };

loadToken();
bindPage();
refreshAccess();
loadInfo();
refreshDetails();
stream.connect();
requestAnimationFrame(frame);
