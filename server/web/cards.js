// A card per drive: live values, lamps, alarm text, state and a stale mark. Cards are
// refreshed from the drive model a few times a second by the frame loop, and a text is
// written only when it changed, so the page does no layout work per message.

import { toNumber } from './history.js';

const WORD_SIGNALS = new Set(['status', 'alarm']);
const STATE_ORDER = { alarm: 0, silent: 1, stale: 2, ok: 3 };

export function formatValue(signal, value) {
  if (value === null || value === undefined) return '—';
  const number = toNumber(value);
  if (!Number.isFinite(number)) return String(value);
  if (WORD_SIGNALS.has(signal)) return `0x${(number >>> 0).toString(16).toUpperCase().padStart(4, '0')}`;
  if (Number.isInteger(number)) return String(number);
  return number.toFixed(Math.abs(number) >= 1000 ? 1 : 3);
}

// What a card shows as its state: an alarm wins over a silence, a silence over a stale mark.
export function shownState(drive, stale) {
  if (drive.state === 'silent') return 'silent';
  if (drive.alarmBits.length || toNumber(drive.signals.alarm) > 0) return 'alarm';
  if (stale) return 'stale';
  return drive.state || 'ok';
}

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

class Card {
  constructor(drive, onSelect, units, order) {
    this.units = units;
    this.order = order;
    this.orderShown = '';
    this.root = element('article', 'card');
    this.root.dataset.drive = drive.name;
    const head = element('div', 'card-head');
    this.title = element('button', 'card-name', drive.name);
    this.title.type = 'button';
    this.title.title = `Controls and parameters of ${drive.name}`;
    this.title.addEventListener('click', () => onSelect(drive.name));
    this.state = element('span', 'state');
    this.stale = element('span', 'stale-mark', 'stale');
    this.stale.hidden = true;
    this.address = element('span', 'card-address');
    head.append(this.title, this.state, this.stale, this.address);
    this.values = element('dl', 'values');
    this.valueNodes = new Map();
    this.lamps = element('div', 'lamps');
    this.alarm = element('div', 'alarm-text');
    this.root.append(head, this.values, this.lamps, this.alarm);
    this.lampText = '';
  }

  valueNode(signal) {
    let node = this.valueNodes.get(signal);
    if (!node) {
      const pair = element('div', 'pair');
      node = element('dd', `value value-${signal}`);
      node.dataset.signal = signal;
      const term = element('dt', null, signal);
      const unit = this.units[signal];
      if (unit) term.title = unit;
      pair.append(term, node);
      this.values.append(pair);
      this.valueNodes.set(signal, node);
    }
    return node;
  }

  update(drive, stale, selected) {
    const state = shownState(drive, stale);
    setText(this.state, state);
    if (this.root.dataset.state !== state) this.root.dataset.state = state;
    this.stale.hidden = !(stale || drive.state === 'silent');
    this.root.classList.toggle('selected', selected);
    setText(this.address, drive.address ?? '');
    if (drive.node) this.address.title = `node ${drive.node}`;
    for (const [signal, value] of Object.entries(drive.signals)) {
      setText(this.valueNode(signal), formatValue(signal, value));
    }
    // The values in the server's order of its signals, once it is known.
    const order = this.order.join('\u0000');
    if (order !== this.orderShown && this.order.length) {
      this.orderShown = order;
      for (const signal of this.order) {
        const node = this.valueNodes.get(signal);
        if (node) this.values.append(node.parentNode);
      }
    }
    const lampText = drive.statusBits.join('\u0000');
    if (lampText !== this.lampText) {
      this.lampText = lampText;
      this.lamps.replaceChildren(...drive.statusBits.map((bit) => element('span', 'lamp on', bit)));
    }
    const alarms = drive.alarmTexts?.length ? drive.alarmTexts : drive.alarmBits;
    setText(this.alarm, alarms.join(', '));
  }
}

export class Cards {
  constructor(container, onSelect, units = {}, order = []) {
    this.container = container;
    this.onSelect = onSelect;
    this.units = units;
    this.signalOrder = order;
    this.cards = new Map();
    this.filter = '';
    this.sort = 'node';
    this.orderKey = '';
  }

  setFilter(text) {
    this.filter = text.trim().toLowerCase();
    this.orderKey = '';
  }

  setSort(sort) {
    this.sort = sort;
    this.orderKey = '';
  }

  matches(drive, state) {
    if (!this.filter) return true;
    const haystack = [drive.name, drive.address, state, ...drive.alarmBits, ...(drive.alarmTexts ?? [])]
      .join(' ')
      .toLowerCase();
    return this.filter.split(/\s+/).every((word) => haystack.includes(word));
  }

  // Refreshes every card; `isStale(drive)` says whether its samples stopped coming.
  update(drives, isStale, selected) {
    const rows = [];
    for (const drive of drives.values()) {
      let card = this.cards.get(drive.name);
      if (!card) {
        card = new Card(drive, this.onSelect, this.units, this.signalOrder);
        this.cards.set(drive.name, card);
        this.orderKey = '';
      }
      const stale = isStale(drive);
      card.update(drive, stale, drive.name === selected);
      const state = shownState(drive, stale);
      rows.push({ drive, card, state, shown: this.matches(drive, state) });
    }
    for (const [name, card] of this.cards) {
      if (!drives.has(name)) {
        card.root.remove();
        this.cards.delete(name);
        this.orderKey = '';
      }
    }
    this.order(rows);
    return rows.filter((row) => row.shown).length;
  }

  order(rows) {
    const compare = {
      node: (a, b) => (a.drive.node ?? 0) - (b.drive.node ?? 0) || a.drive.name.localeCompare(b.drive.name),
      name: (a, b) => a.drive.name.localeCompare(b.drive.name, undefined, { numeric: true }),
      address: (a, b) =>
        String(a.drive.address).localeCompare(String(b.drive.address), undefined, { numeric: true }),
      state: (a, b) =>
        STATE_ORDER[a.state] - STATE_ORDER[b.state] || a.drive.name.localeCompare(b.drive.name),
    }[this.sort];
    rows.sort(compare);
    const key = rows.map((row) => `${row.drive.name}:${row.shown ? 1 : 0}`).join('|');
    if (key === this.orderKey) return;
    this.orderKey = key;
    for (const row of rows) {
      row.card.root.hidden = !row.shown;
      this.container.append(row.card.root);
    }
  }
}
