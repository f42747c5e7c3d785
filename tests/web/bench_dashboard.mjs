// The dashboard's cost in headless Chromium at 1280x800: 16 drives streaming four signals
// at 100 Hz, all 16 cards live, 16 series (four drives x four signals) over 60 s plotted.
// Measures animation frames per second and the main thread's busy share (the browser's
// TaskDuration over wall time) after the plot's minute has filled.
// Usage: node bench_dashboard.mjs --nolvikd PATH --sim PATH --cli PATH [--quick] [--json]
// Addresses from the web_dashboard_bench block of tests/support/loopback.def: nolvikd on
// .1 of its net, port 18121; the drives on .11 to .26.

import puppeteer from 'puppeteer-core';
import { Rig, loopbackBlock, parseArgs, sleep } from './harness.mjs';

const args = parseArgs(process.argv.slice(2));
const quick = Boolean(args.quick);
const fillSeconds = Number(args.fill ?? (quick ? 3 : 62));
const measureSeconds = Number(args.measure ?? (quick ? 2 : 10));
const DRIVES = 16;
const PLOTTED_DRIVES = 4;
const RATE = 100;
const TARGET_FPS = 50;
const TARGET_BUSY = 0.3;

const block = loopbackBlock('web_dashboard_bench');
const net = `127.0.${block.net}`;
const drives = Array.from({ length: DRIVES }, (_, i) => ({
  name: `d${String(i + 1).padStart(2, '0')}`,
  address: `${net}.${11 + i}`,
}));
const rig = new Rig({
  nolvikd: args.nolvikd,
  sim: args.sim,
  cli: args.cli,
  host: `${net}.1`,
  port: 18121,
  drives,
  pollHz: RATE,
  firstLocalPort: block.firstPort,
});

async function main() {
  await rig.start();
  const browser = await rig.launchBrowser(puppeteer, { width: 1280, height: 800 });
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(`${rig.base}/`, { waitUntil: 'domcontentloaded' });
  await page.waitForFunction((n) => document.querySelectorAll('.card').length === n, { timeout: 30000 }, DRIVES);
  await page.waitForSelector('#series-list input', { timeout: 30000 });
  // Four drives, every signal, over 60 s.
  const chosen = await page.evaluate((plotted) => {
    const boxes = [...document.querySelectorAll('#series-list input')];
    const wanted = new Set([...new Set(boxes.map((b) => b.dataset.drive))].slice(0, plotted));
    for (const box of boxes) box.checked = wanted.has(box.dataset.drive);
    document.querySelector('#series-list').dispatchEvent(new Event('change', { bubbles: true }));
    const select = document.querySelector('#plot-window');
    select.value = '60';
    select.dispatchEvent(new Event('change', { bubbles: true }));
    return boxes.filter((b) => b.checked).length;
  }, PLOTTED_DRIVES);
  await sleep(fillSeconds * 1000);

  const client = await page.createCDPSession();
  await client.send('Performance.enable', { timeDomain: 'timeTicks' });
  const metric = async () => {
    const { metrics } = await client.send('Performance.getMetrics');
    return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
  };
  await page.evaluate(() => {
    window.benchFrames = 0;
    const count = () => {
      window.benchFrames++;
      requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
  });
  const before = await metric();
  const framesBefore = await page.evaluate(() => window.benchFrames);
  await sleep(measureSeconds * 1000);
  const afterMetrics = await metric();
  const framesAfter = await page.evaluate(() => window.benchFrames);
  const wall = afterMetrics.Timestamp - before.Timestamp;
  const shown = await page.evaluate(() => ({
    live: [...document.querySelectorAll('.card')].filter((c) => c.dataset.state === 'ok').length,
    points: window.nolvikd.plot.pointCount(),
  }));
  const result = {
    drives: DRIVES,
    rate_hz: RATE,
    series: chosen,
    plotted_points: shown.points,
    cards_live: shown.live,
    window_s: 60,
    fill_s: fillSeconds,
    measured_s: Number(wall.toFixed(2)),
    fps: Number(((framesAfter - framesBefore) / wall).toFixed(1)),
    main_thread_busy: Number(((afterMetrics.TaskDuration - before.TaskDuration) / wall).toFixed(3)),
    script_share: Number(((afterMetrics.ScriptDuration - before.ScriptDuration) / wall).toFixed(3)),
    layout_share: Number(((afterMetrics.LayoutDuration - before.LayoutDuration) / wall).toFixed(3)),
    quick,
  };
  result.meets_targets = result.fps >= TARGET_FPS && result.main_thread_busy <= TARGET_BUSY;
  if (args.json) {
    console.log(JSON.stringify(result));
  } else {
    console.log(`dashboard: ${DRIVES} drives at ${RATE} Hz, ${result.cards_live} cards live, ${result.series} series over 60 s` +
      ` (${result.plotted_points ?? '?'} points), measured ${result.measured_s} s${quick ? ' (quick)' : ''}`);
    console.log(`  frames per second  ${result.fps}  (target >= ${TARGET_FPS})`);
    console.log(`  main thread busy   ${(result.main_thread_busy * 100).toFixed(1)} %  (target <= ${TARGET_BUSY * 100} %;` +
      ` script ${(result.script_share * 100).toFixed(1)} %, layout ${(result.layout_share * 100).toFixed(1)} %)`);
  }
  // The short form only shows that the measurement works; the full run judges the targets.
  if (result.cards_live !== DRIVES || result.fps <= 0) return 1;
  return quick || result.meets_targets ? 0 : 1;
}

let code = 1;
const limit = (fillSeconds + measureSeconds + 120) * 1000;
try {
  code = await Promise.race([
    main(),
    sleep(limit).then(() => {
      throw new Error(`no result within ${limit / 1000} s`);
    }),
  ]);
} catch (error) {
  console.error(`bench_dashboard: ${error.message}`);
} finally {
  await rig.stop();
}
process.exit(code);
