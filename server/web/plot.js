// The plot: any drive signals over the last 10, 30 or 60 s, drawn by uPlot at most once per
// frame and only when a new period arrived; pause, drag to zoom (double click or the
// button resets it), the legend as the cursor's read-out, and CSV of what is shown.

import uPlot from './uPlot.esm.js';
import { seriesKey } from './history.js';
import { formatValue } from './cards.js';

const COLOURS = [
  '#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2', '#17becf',
  '#7f7f7f', '#bcbd22', '#003f5c', '#a05195', '#665191', '#f95d6a', '#2f4b7c', '#00a383',
];

export class Plot {
  constructor(container, history, units, onZoomChange) {
    this.container = container;
    this.units = units;
    this.history = history;
    this.onZoomChange = onZoomChange;
    this.windowSeconds = 30;
    this.paused = false;
    this.zoomed = false;
    this.chosen = []; // [{drive, signal}]
    this.xs = [];
    this.ys = [];
    this.drawnNewest = NaN;
    this.ownScaleChange = false;
    this.chart = null;
    this.resize = new ResizeObserver(() => this.fit());
    this.resize.observe(container);
    this.build();
  }

  size() {
    const width = Math.max(240, Math.floor(this.container.clientWidth));
    const height = window.matchMedia('(max-width: 600px)').matches ? 220 : 300;
    return { width, height };
  }

  fit() {
    if (!this.chart) return;
    const { width, height } = this.size();
    if (width !== this.chart.width || height !== this.chart.height) {
      this.quietly(() => this.chart.setSize({ width, height }));
    }
  }

  // Scale changes of our own (data, size, a new chart) are not the user's zoom.
  quietly(action) {
    this.ownScaleChange = true;
    try {
      return action();
    } finally {
      this.ownScaleChange = false;
    }
  }

  choose(chosen) {
    this.chosen = chosen.slice();
    this.build();
  }

  isChosen(drive, signal) {
    return this.chosen.some((c) => c.drive === drive && c.signal === signal);
  }

  build() {
    this.chart?.destroy();
    this.xs = [];
    this.ys = this.chosen.map(() => []);
    const signals = [...new Set(this.chosen.map((c) => c.signal))];
    const axes = [{ stroke: 'currentColor', grid: { stroke: 'rgba(128,128,128,0.2)' } }];
    signals.forEach((signal, i) => {
      axes.push({
        scale: signal,
        label: this.units[signal] ? `${signal} (${this.units[signal]})` : signal,
        side: i % 2 ? 1 : 3,
        stroke: 'currentColor',
        grid: { show: i === 0, stroke: 'rgba(128,128,128,0.2)' },
        size: 60,
      });
    });
    const scales = { x: { time: true } };
    for (const signal of signals) scales[signal] = { auto: true };
    const series = [{ label: 'time' }];
    this.chosen.forEach((c, i) => {
      series.push({
        label: `${c.drive} ${c.signal}`,
        scale: c.signal,
        stroke: COLOURS[i % COLOURS.length],
        width: 1.25,
        points: { show: false },
        value: (u, v) => formatValue(c.signal, v),
      });
    });
    const opts = {
      ...this.size(),
      scales,
      axes,
      series,
      cursor: { drag: { x: true, y: false, setScale: true }, points: { show: false } },
      legend: { live: true },
      hooks: {
        setScale: [
          (u, key) => {
            if (key === 'x' && !this.ownScaleChange) this.setZoomed(true);
          },
        ],
      },
    };
    this.chart = this.quietly(() => new uPlot(opts, [this.xs, ...this.ys], this.container));
    this.chart.over.addEventListener('dblclick', () => setTimeout(() => this.unzoom(), 0));
    this.drawnNewest = NaN;
  }

  setZoomed(zoomed) {
    if (this.zoomed === zoomed) return;
    this.zoomed = zoomed;
    this.onZoomChange?.(zoomed);
  }

  unzoom() {
    this.setZoomed(false);
    this.drawnNewest = NaN;
  }

  setWindow(seconds) {
    this.windowSeconds = seconds;
    this.unzoom();
  }

  setPaused(paused) {
    this.paused = paused;
    this.drawnNewest = NaN;
  }

  // Called once per animation frame.
  frame() {
    if (!this.chart || this.paused || this.zoomed) return false;
    const newest = this.history.newest();
    if (!Number.isFinite(newest) || newest === this.drawnNewest) return false;
    // A redraw that would scroll the lines by less than a pixel shows nothing new: over a
    // minute on a wide screen that skips two frames in three.
    const secondsPerPixel = this.windowSeconds / Math.max(1, this.chart.bbox.width / devicePixelRatio);
    if (newest - this.drawnNewest < secondsPerPixel) return false;
    this.drawnNewest = newest;
    const from = newest - this.windowSeconds;
    const keys = this.chosen.map((c) => seriesKey(c.drive, c.signal));
    this.history.copyRange(from, newest, keys, this.xs, this.ys);
    this.quietly(() =>
      this.chart.batch(() => {
        this.chart.setData([this.xs, ...this.ys], false);
        this.chart.setScale('x', { min: from, max: newest });
      }),
    );
    return true;
  }

  pointCount() {
    return this.xs.length * this.chosen.length;
  }

  // CSV of the plotted series between the edges of the x axis as shown.
  csv() {
    const chart = this.chart;
    if (!chart) return '';
    const min = chart.scales.x.min ?? -Infinity;
    const max = chart.scales.x.max ?? Infinity;
    const quote = (text) => (/[",\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text);
    const lines = [['time', ...this.chosen.map((c) => `${c.drive}.${c.signal}`)].map(quote).join(',')];
    const [xs, ...ys] = chart.data;
    for (let i = 0; i < xs.length; i++) {
      if (xs[i] < min || xs[i] > max) continue;
      const row = [new Date(xs[i] * 1000).toISOString()];
      for (const y of ys) row.push(y[i] === null || y[i] === undefined ? '' : String(y[i]));
      lines.push(row.join(','));
    }
    return `${lines.join('\n')}\n`;
  }
}
