// The page's sample history on its own (no browser): wrap-around, growth to a minute,
// gaps and the value conversions the cards and the plot rely on.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { History, seriesKey, toNumber, toSeconds } from '../../server/web/history.js';

const period = (t, position, extra = {}) => [{ name: 'x', signals: { position, ...extra } }];

function range(history, from, to, keys) {
  const xs = [];
  const ys = keys.map(() => []);
  history.copyRange(from, to, keys, xs, ys);
  return { xs, ys };
}

test('a ring that wraps keeps the newest samples in time order', () => {
  // 20 Hz for 150 s: the ring grows until it holds a minute, then wraps.
  const history = new History(64);
  for (let i = 0; i < 3000; i++) history.push(1000 + i / 20, period(0, i));
  assert.ok(history.capacity >= 61 * 20 && history.capacity < 4 * 61 * 20, `capacity ${history.capacity}`);
  const { xs, ys } = range(history, 1149.95 - 10, 1149.95, [seriesKey('x', 'position')]);
  assert.equal(xs.length, 201);
  assert.equal(ys[0][0], 2799);
  assert.equal(ys[0].at(-1), 2999);
  for (let i = 1; i < xs.length; i++) assert.ok(xs[i] > xs[i - 1]);
  // What was overwritten is gone, what is older than the ring is not invented.
  assert.ok(history.oldest() > 1000);
  assert.equal(range(history, 0, 1001, [seriesKey('x', 'position')]).xs.length, 0);
});

test('missing drives, signals and silent periods are gaps', () => {
  const history = new History(8);
  history.push(1, period(0, 10));
  history.push(2, [{ name: 'y', signals: { position: 5 } }]); // x left out
  history.push(3, period(0, 'garbage'));
  history.push(4, []); // an outage marker
  history.push(5, period(0, 12, { velocity: 1.5 }));
  const { xs, ys } = range(history, 0, 10, [seriesKey('x', 'position'), seriesKey('y', 'position'), seriesKey('x', 'velocity'), seriesKey('z', 'position')]);
  assert.deepEqual(xs, [1, 2, 3, 4, 5]);
  assert.deepEqual(ys[0], [10, null, null, null, 12]);
  assert.deepEqual(ys[1], [null, 5, null, null, null]);
  assert.deepEqual(ys[2], [null, null, null, null, 1.5]); // a signal first seen late
  assert.deepEqual(ys[3], [null, null, null, null, null]); // never seen at all
});

test('a period stamped earlier than the last one does not break the order', () => {
  const history = new History(8);
  history.push(10, period(0, 1));
  history.push(9, period(0, 2)); // a server clock step back
  history.push(11, period(0, 3));
  const { xs, ys } = range(history, 0, 20, [seriesKey('x', 'position')]);
  assert.deepEqual(xs, [10, 10, 11]);
  assert.deepEqual(ys[0], [1, 2, 3]);
});

test('values and times from the wire', () => {
  const numbers = [
    [42, 42], [-1.5, -1.5], ['17', 17], [' 2.5 ', 2.5], ['0x1F', 31], [true, 1], [false, 0],
    ['', NaN], ['abc', NaN], [null, NaN], [undefined, NaN], [{}, NaN], ['1e400', NaN],
  ];
  for (const [input, expected] of numbers) assert.deepEqual(toNumber(input), expected, JSON.stringify(input));
  assert.equal(toSeconds(1700000000.25), 1700000000.25);
  assert.equal(toSeconds(1700000000250), 1700000000.25);
  assert.equal(toSeconds('2023-11-14T22:13:20.250Z'), 1700000000.25);
  assert.ok(Math.abs(toSeconds('not a time') - Date.now() / 1000) < 5);
});
