// The samples of the last minute, one ring per drive signal on one shared time axis (the
// period message's time), so that any series can be plotted or exported later without
// having been chosen beforehand. Written per message, read once per drawn frame.

const KEEP_SECONDS = 61;
const FIRST_CAPACITY = 4096;
const MAX_CAPACITY = 1 << 15; // 61 s at 200 Hz and some to spare

export function toNumber(value) {
  if (typeof value === 'number') return value;
  if (typeof value === 'boolean') return value ? 1 : 0;
  if (typeof value === 'string') {
    const text = value.trim();
    if (/^0x[0-9a-f]+$/i.test(text)) return parseInt(text, 16);
    const number = Number(text);
    return text !== '' && Number.isFinite(number) ? number : NaN;
  }
  return NaN;
}

// Seconds since the epoch from a number (seconds or milliseconds) or an ISO text.
export function toSeconds(time) {
  if (typeof time === 'number' && Number.isFinite(time)) return time > 1e11 ? time / 1000 : time;
  if (typeof time === 'string') {
    const parsed = Date.parse(time);
    if (Number.isFinite(parsed)) return parsed / 1000;
  }
  return Date.now() / 1000;
}

export const seriesKey = (drive, signal) => `${drive}\u0000${signal}`;

export class History {
  constructor(capacity = FIRST_CAPACITY) {
    this.capacity = capacity;
    this.times = new Float64Array(capacity);
    this.rings = new Map(); // series key -> Float64Array
    this.head = 0; // next slot to write
    this.count = 0;
  }

  series(key) {
    let ring = this.rings.get(key);
    if (!ring) {
      ring = new Float64Array(this.capacity).fill(NaN);
      this.rings.set(key, ring);
    }
    return ring;
  }

  // One period: its time and every drive's signal values.
  push(seconds, drives) {
    if (this.count > 0 && seconds < this.newest()) seconds = this.newest();
    if (this.count === this.capacity) this.growIfShort(seconds);
    const slot = this.head;
    this.times[slot] = seconds;
    for (const ring of this.rings.values()) ring[slot] = NaN;
    for (const drive of drives) {
      if (!drive || !drive.signals) continue;
      for (const [signal, value] of Object.entries(drive.signals)) {
        this.series(seriesKey(drive.name, signal))[slot] = toNumber(value);
      }
    }
    this.head = (slot + 1) % this.capacity;
    if (this.count < this.capacity) this.count++;
  }

  newest() {
    return this.count ? this.times[(this.head - 1 + this.capacity) % this.capacity] : NaN;
  }

  oldest() {
    return this.count ? this.times[this.slotOf(0)] : NaN;
  }

  slotOf(index) {
    return (this.head - this.count + index + this.capacity) % this.capacity;
  }

  // A full ring that holds less than a minute doubles, keeping its order from slot 0.
  growIfShort(seconds) {
    if (this.capacity >= MAX_CAPACITY || seconds - this.oldest() >= KEEP_SECONDS) return;
    const capacity = this.capacity * 2;
    const unroll = (ring, filler) => {
      const grown = new Float64Array(capacity).fill(filler);
      for (let i = 0; i < this.count; i++) grown[i] = ring[this.slotOf(i)];
      return grown;
    };
    this.times = unroll(this.times, 0);
    for (const [key, ring] of this.rings) this.rings.set(key, unroll(ring, NaN));
    this.head = this.count;
    this.capacity = capacity;
  }

  // The first logical index whose time is at or after `seconds`.
  lowerBound(seconds) {
    let lo = 0;
    let hi = this.count;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (this.times[this.slotOf(mid)] < seconds) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // Copies the samples between two times into plain arrays (uPlot's data shape, null for a
  // gap), reusing the arrays given. Returns the number of points.
  copyRange(from, to, keys, xs, ys) {
    const first = this.lowerBound(from);
    const end = this.lowerBound(to + 1e-9);
    const n = Math.max(0, end - first);
    xs.length = n;
    const rings = keys.map((key) => this.rings.get(key));
    for (let s = 0; s < keys.length; s++) ys[s].length = n;
    for (let i = 0; i < n; i++) {
      const slot = this.slotOf(first + i);
      xs[i] = this.times[slot];
      for (let s = 0; s < rings.length; s++) {
        const v = rings[s] ? rings[s][slot] : NaN;
        ys[s][i] = Number.isNaN(v) ? null : v;
      }
    }
    return n;
  }
}
