// The dashboard in headless Chromium against nolvikd and four simulated drives.
// Usage: node dashboard_test.mjs --nolvikd PATH --sim PATH --cli PATH --out DIR
// Addresses from the web_dashboard block of tests/support/loopback.def: nolvikd on .1 of
// its net, port 18120; the drives on .11 to .14.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import puppeteer from 'puppeteer-core';
import { Rig, loopbackBlock, parseArgs, sleep, waitFor } from './harness.mjs';

const args = parseArgs(process.argv.slice(2));
const out = path.resolve(args.out ?? 'build/web-test');
fs.mkdirSync(out, { recursive: true });

const block = loopbackBlock('web_dashboard');
const net = `127.0.${block.net}`;
const names = ['axis-1', 'axis-2', 'axis-3', 'axis-4'];
const drives = names.map((name, i) => ({
  name,
  address: `${net}.${11 + i}`,
  max_jog_velocity: 20,
  position_min: -50000000,
  position_max: 50000000,
}));
const rig = new Rig({
  nolvikd: args.nolvikd,
  sim: args.sim,
  cli: args.cli,
  host: `${net}.1`,
  port: 18120,
  drives,
  pollHz: 50,
  firstLocalPort: block.firstPort,
});

let browser;
let page; // holds the token
const pageErrors = [];
const screenshot = (target, name) => target.screenshot({ path: path.join(out, `${name}.png`) });

async function openPage(context, hash = '') {
  const tab = await context.newPage();
  tab.on('pageerror', (error) => pageErrors.push(error.message));
  // A load the server's content policy blocks is a fault of the page.
  tab.on('console', (message) => {
    if (/Content.Security.Policy/i.test(message.text())) pageErrors.push(message.text());
  });
  await tab.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      console.error(`Content Security Policy violation: ${event.violatedDirective} ${event.blockedURI}`);
    });
  });
  const response = await tab.goto(`${rig.base}/${hash}`, { waitUntil: 'domcontentloaded' });
  assert.match(response.headers()['content-security-policy'] ?? '', /default-src 'self'/);
  await tab.waitForSelector('.card', { timeout: 10000 });
  return tab;
}

const modeText = (tab) => tab.$eval('#mode', (e) => e.textContent);
const cardValue = (tab, drive, signal) =>
  tab.$eval(`.card[data-drive="${drive}"] .value-${signal}`, (e) => e.textContent).catch(() => null);
const velocityOf = async (name) => Number((await rig.drive(name)).signals.velocity);
const positionOf = async (name) => Number((await rig.drive(name)).signals.position);

async function selectDrive(tab, name) {
  await tab.evaluate(() => window.scrollTo(0, 0)); // the cards, clear of the sticky bar
  await tab.click(`.card[data-drive="${name}"] .card-name`);
  await tab.waitForFunction((n) => document.querySelector('#detail-title').textContent.endsWith(n), {}, name);
}

// Waits until a drive stands still: velocity 0 and two equal positions in a row.
async function standsStill(name, ms) {
  let last = NaN;
  return waitFor(
    `${name} to stand still`,
    async () => {
      const drive = await rig.drive(name);
      const position = Number(drive.signals.position);
      const still = Number(drive.signals.velocity) === 0 && position === last;
      last = position;
      return still;
    },
    { ms, every: 60 },
  );
}

before(async () => {
  await rig.start();
  browser = await rig.launchBrowser(puppeteer);
  page = await openPage(browser.defaultBrowserContext(), `#token=${rig.token}`);
  await waitFor('the token to be accepted', async () => (await modeText(page)) === 'control', { ms: 5000 });
});

after(async () => {
  await rig.stop();
});

test('the page shows four drives with live values and keeps the token out of the address', async () => {
  assert.equal(new URL(page.url()).hash, '');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('nolvikd-token')), rig.token);
  await page.waitForFunction(() => document.querySelectorAll('.card:not([hidden])').length === 4);
  // Cards may show before the stream's first period, or a loaded machine may hold the
  // page back for longer than the stale mark's floor: every card must turn ok soon.
  const cardStates = () => page.$$eval('.card', (cards) => cards.map((c) => [c.dataset.drive, c.dataset.state]));
  let shown = await cardStates();
  await waitFor('every card to show ok', async () => {
    shown = await cardStates();
    return shown.length === 4 && shown.every(([, state]) => state === 'ok');
  }, { ms: 5000 }).catch(() => assert.fail(JSON.stringify(shown)));
  assert.deepEqual(shown.map(([name]) => name).sort(), names);
  for (const name of names) {
    const text = await cardValue(page, name, 'position');
    assert.match(text ?? '', /^-?\d/, `${name} shows a position`);
  }
  // The values follow the drive: a write through the API shows on the card.
  const moved = await rig.request('POST', '/api/v1/drives/axis-1/commands/move-relative', { position: 4000 });
  assert.equal(moved.status, 200, JSON.stringify(moved.data));
  await waitFor('axis-1 to arrive', async () => (await positionOf('axis-1')) === 4000 && (await velocityOf('axis-1')) === 0, { ms: 10000 });
  await page.waitForFunction(() => document.querySelector('.card[data-drive="axis-1"] .value-position').textContent === '4000', { timeout: 2000 });
  await screenshot(page, 'four-drives');
});

test('the plot draws a moving drive', async () => {
  // Rows of the plot's canvas that hold axis-4's colour (the fourth series, drawn on top):
  // one flat line while the drive stands still, many once it moves.
  const rowsOfSeries = () =>
    page.$eval('#plot canvas', (canvas) => {
      const { data, width, height } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      let rows = 0;
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          const i = (y * width + x) * 4;
          if (Math.abs(data[i] - 255) < 25 && Math.abs(data[i + 1] - 127) < 25 && Math.abs(data[i + 2] - 14) < 25) {
            rows++;
            break;
          }
        }
      }
      return rows;
    });
  await page.select('#plot-window', '10');
  await page.evaluate(() => document.querySelector('#plot').scrollIntoView());
  await standsStill('axis-4', 5000);
  await sleep(300);
  const still = await rowsOfSeries();
  assert.ok(still > 0 && still <= 4, `a flat line before the move (${still} rows)`);
  const before = await page.$eval('#plot canvas', (c) => c.toDataURL());
  const moved = await rig.request('POST', '/api/v1/drives/axis-4/commands/move-relative', { position: -200000 });
  assert.equal(moved.status, 200, JSON.stringify(moved.data));
  await waitFor('the plot to draw the move', async () => (await rowsOfSeries()) > still + 20, { ms: 5000 });
  assert.notEqual(await page.$eval('#plot canvas', (c) => c.toDataURL()), before);
  await page.evaluate(() => window.scrollTo(0, 0));
  await sleep(300);
  await screenshot(page, 'dashboard'); // docs/images/dashboard.png is one of these
  await standsStill('axis-4', 10000);
});

test('holding the jog button moves the drive; releasing it or hiding the page stops it', async () => {
  await selectDrive(page, 'axis-2');
  await page.$eval('#jog-speed', (input) => (input.value = '5'));
  const button = await page.$('#jog-plus');
  const box = await button.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const start = await positionOf('axis-2');
  await page.mouse.down();
  await waitFor('axis-2 to jog', async () => (await velocityOf('axis-2')) > 0, { ms: 2000 });
  await sleep(700); // well past the server's dead-man limit: the page renews the jog
  assert.ok((await velocityOf('axis-2')) > 0, 'still jogging while held');
  assert.ok((await positionOf('axis-2')) > start, 'moved forward');
  await screenshot(page, 'jogging');
  const released = Date.now();
  await page.mouse.up();
  await standsStill('axis-2', 3000);
  assert.ok(Date.now() - released < 2500, `stopped ${Date.now() - released} ms after the release`);

  await page.mouse.down();
  await waitFor('axis-2 to jog again', async () => (await velocityOf('axis-2')) > 0, { ms: 2000 });
  const other = await browser.defaultBrowserContext().newPage();
  await other.bringToFront();
  const hidden = await page.evaluate(() => document.visibilityState);
  if (hidden !== 'hidden') {
    // This Chromium keeps a background tab visible: tell the page as the browser would.
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
  }
  await standsStill('axis-2', 3000);
  await page.mouse.up();
  await other.close();
  await page.bringToFront();
  if (hidden !== 'hidden') {
    await page.evaluate(() => {
      delete document.visibilityState;
      document.dispatchEvent(new Event('visibilitychange'));
    });
  }
});

test('read-only mode refuses control, and Stop-all still works without a token', async () => {
  const context = await browser.createBrowserContext();
  const viewer = await openPage(context);
  try {
    await viewer.waitForFunction(() => document.querySelector('#mode').textContent.startsWith('read-only'));
    assert.ok(await viewer.$eval('body', (b) => b.classList.contains('read-only')));
    await selectDrive(viewer, 'axis-3');
    assert.ok(await viewer.$eval('#jog-plus', (b) => b.disabled), 'jog is disabled');
    assert.ok(await viewer.$eval('button[data-command="enable"]', (b) => b.disabled), 'enable is disabled');
    assert.ok(!(await viewer.$eval('#stop-all', (b) => b.disabled)), 'stop-all is usable');
    // The server refuses the page's control messages too, not only its buttons.
    const refused = await viewer.evaluate(async () => {
      const response = await fetch('/api/v1/drives/axis-3/commands/enable', { method: 'POST' });
      return response.status;
    });
    assert.equal(refused, 401);
    await screenshot(viewer, 'read-only');

    const moving = await rig.request('POST', '/api/v1/drives/axis-3/commands/move-relative', { position: 5000000 });
    assert.equal(moving.status, 200, JSON.stringify(moving.data));
    await waitFor('axis-3 to move', async () => (await velocityOf('axis-3')) !== 0, { ms: 3000 });
    await viewer.click('#stop-all');
    await standsStill('axis-3', 3000);
    const distance = Math.abs(await positionOf('axis-3'));
    assert.ok(distance < 5000000, `stopped short of the target (at ${distance})`);
  } finally {
    await context.close();
  }
});

test('control is taken explicitly; another page sees who holds it and may take it over', async () => {
  const context = await browser.createBrowserContext();
  const other = await openPage(context, `#token=${rig.token}`);
  const leaseText = (tab) => tab.$eval('#lease', (e) => e.textContent);
  try {
    await other.waitForFunction(() => document.querySelector('#mode').textContent === 'control');
    await page.click('#lease-take');
    await page.waitForFunction(() => document.querySelector('#lease').textContent.startsWith('control: this page'));
    const holder = (await leaseText(page)).match(/\((.+)\)/)[1];
    await other.waitForFunction((h) => document.querySelector('#lease').textContent === `control: ${h}`, {}, holder);
    assert.match(await modeText(other), /another client holds control/);
    assert.equal(await other.$eval('#lease-take', (b) => b.textContent), 'Take over control');
    await other.click('#lease-take');
    await page.waitForFunction(() => document.querySelector('#mode').textContent.startsWith('read-only'));
    assert.match(await page.$eval('#notice', (e) => e.textContent), /taken over/);
    await other.click('#lease-release');
    await page.waitForFunction(() => document.querySelector('#mode').textContent === 'control');
  } finally {
    await context.close();
  }
});

test('a parameter edit reaches the drive', async () => {
  await selectDrive(page, 'axis-3');
  const row = 'tr[data-parameter="AccelerationRate"]';
  await page.waitForSelector(row, { timeout: 10000 });
  await page.$eval(`${row} input`, (input) => (input.value = ''));
  await page.type(`${row} input`, '37.5');
  await page.click(`${row} button.needs-control`);
  await page.waitForFunction((r) => document.querySelector(`${r} .param-message`).textContent === 'written', { timeout: 5000 }, row);
  const read = await rig.cliGet(drives[2].address, 'AC', block.firstPort + 10);
  assert.match(read, /37\.5/, read);

  // A refused value is shown in words and nothing is written.
  await page.$eval(`${row} input`, (input) => (input.value = 'fast'));
  await page.click(`${row} button.needs-control`);
  const message = await page.$eval(`${row} .param-message`, (e) => e.textContent);
  assert.match(message, /not a number/);
  assert.match(await rig.cliGet(drives[2].address, 'AC', block.firstPort + 11), /37\.5/);
});

test('a silent drive shows within a second', async () => {
  const sim = rig.sims.get(drives[3].address);
  const stopped = Date.now();
  sim.signal('SIGSTOP');
  try {
    await page.waitForFunction(
      () => {
        const card = document.querySelector('.card[data-drive="axis-4"]');
        return ['silent', 'stale'].includes(card.dataset.state) && !card.querySelector('.stale-mark').hidden;
      },
      { timeout: 3000, polling: 20 },
    );
    const shownAfter = Date.now() - stopped;
    assert.ok(shownAfter < 1000, `shown after ${shownAfter} ms`);
    await page.waitForFunction(() => document.querySelector('.card[data-drive="axis-4"]').dataset.state === 'silent', { timeout: 3000 });
    await screenshot(page, 'silent-drive');
  } finally {
    sim.signal('SIGCONT');
  }
  await page.waitForFunction(() => document.querySelector('.card[data-drive="axis-4"]').dataset.state === 'ok', { timeout: 10000 });
});

test('the page reconnects after the server restarts', async () => {
  await rig.server.stop();
  await page.waitForFunction(() => !document.querySelector('#away').hidden, { timeout: 5000 });
  await screenshot(page, 'server-away');
  await rig.startServer();
  await page.waitForFunction(() => document.querySelector('#away').hidden, { timeout: 10000 });
  await waitFor('the token to be accepted again', async () => (await modeText(page)) === 'control', { ms: 5000 });
  await page.waitForFunction(() => document.querySelector('.card[data-drive="axis-1"]').dataset.state === 'ok', { timeout: 5000 });
  const events = await page.$eval('#events', (e) => e.textContent);
  assert.match(events, /server unreachable/);
  assert.match(events, /server reachable again/);
});

test('the page ran without a script error', () => {
  assert.deepEqual(pageErrors, []);
});
