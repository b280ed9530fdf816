// The browser pages in headless Chromium against the real server binary: from the login page to
// a new village, back to the login form and into the play page again, then the Ruffle page with
// its self-hosted player; a village's history, restore, download and import; our probe movie as
// the client on both play pages, its batches, the 4:3 stage; the set-up check page; the error
// pages. No request may leave this machine.
//
// Run through `tests/support/own-network --lock node --test tests/browser/pages.test.mjs` with
// TARNHOLM_SERVER_BINARY naming the server and TARNHOLM_PROBE_SWF the probe movie that the build
// made: the server always listens on port 5050, which a network namespace of the test's own
// keeps free of other tests (or, where none can be made, the lock shared with them).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const binary = process.env.TARNHOLM_SERVER_BINARY ?? path.join(repo, 'build/tarnholm-server');
const artifacts = path.join(repo, 'test-artifacts');
const origin = 'http://127.0.0.1:5050';
const staticHost = process.env.TARNHOLM_STATIC_HOST || 'static.tarnholm.local';
const apiHost = process.env.TARNHOLM_API_HOST || 'api.tarnholm.local';
const probeName = 'tarnholm-probe.swf';
// Where a form of the login page leads: the login page with that form's own outcome.
const toldOnLoginPage = new RegExp(`^${origin}/\\?notice=[\\w-]+$`);
const probeSwf = process.env.TARNHOLM_PROBE_SWF ?? path.join(repo, 'resources/assets/probe', probeName);

let workDir;
let server;
let serverOutput = '';

// The server's console lines reach its output through the console's writer thread, a moment
// after the answer they belong to: wait a little for them.
async function assertConsoleShows(pattern) {
  for (let waited = 0; !pattern.test(serverOutput) && waited < 5000; waited += 50) {
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.match(serverOutput, pattern);
}
let context;
let page;
const requests = [];

// The resource root as shipped, without the player's own data, and with the Ruffle files that
// the setup script normally copies in.
function prepareWorkDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnholm-browser-'));
  const resources = path.join(repo, 'resources');
  for (const entry of fs.readdirSync(resources)) {
    if (entry === 'saves' || entry === 'mods') continue;
    fs.cpSync(path.join(resources, entry), path.join(dir, entry), { recursive: true });
  }
  if (!fs.existsSync(probeSwf)) throw new Error(`no probe movie at ${probeSwf}: the build makes it with haxe`);
  fs.mkdirSync(path.join(dir, 'assets/probe'), { recursive: true });
  fs.copyFileSync(probeSwf, path.join(dir, 'assets/probe', probeName));
  const ruffle = path.join(dir, 'assets/ruffle');
  if (!fs.existsSync(path.join(ruffle, 'ruffle.js'))) {
    fs.cpSync(path.join(repo, 'node_modules/@ruffle-rs/ruffle'), ruffle, { recursive: true });
  }
  return dir;
}

async function startServer(dir) {
  serverOutput = '';
  const child = spawn(binary, [], { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.on('data', (d) => { serverOutput += d; });
  child.stderr.on('data', (d) => { serverOutput += d; });
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`server exited early:\n${serverOutput}`);
    if (serverOutput.includes('Running on')) return child;
    await new Promise((r) => setTimeout(r, 50));
  }
  child.kill();
  throw new Error(`server did not start:\n${serverOutput}`);
}

// A movie of one frame with a green background: enough for the player to load and show.
function tinySwf() {
  const bits = [];
  const put = (value, width) => {
    for (let i = width - 1; i >= 0; --i) bits.push((value >> i) & 1);
  };
  const fieldBits = 15;
  put(fieldBits, 5);
  for (const twips of [0, 550 * 20, 0, 400 * 20]) put(twips, fieldBits);
  while (bits.length % 8) bits.push(0);
  const rect = [];
  for (let i = 0; i < bits.length; i += 8) rect.push(parseInt(bits.slice(i, i + 8).join(''), 2));
  const tag = (code, body) => [((code << 6) | body.length) & 0xff, (code << 6 | body.length) >> 8, ...body];
  const body = [
    ...rect,
    0, 24, // 24 frames per second, 8.8 fixed point
    1, 0, // one frame
    ...tag(9, [0x4f, 0x7a, 0x3a]), // background colour
    ...tag(1, []), // show frame
    ...tag(0, []), // end
  ];
  const length = 8 + body.length;
  return Buffer.from([0x46, 0x57, 0x53, 10, length & 0xff, (length >> 8) & 0xff, 0, 0, ...body]);
}

async function screenshot(name) {
  await page.screenshot({ path: path.join(artifacts, `${name}.png`), fullPage: true });
}

before(async () => {
  fs.mkdirSync(artifacts, { recursive: true });
  workDir = prepareWorkDir();
  server = await startServer(workDir);
  context = await chromium.launchPersistentContext(fs.mkdtempSync(path.join(os.tmpdir(), 'tarnholm-chromium-')), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--no-first-run', '--disable-sync', '--disable-quic',
    ],
  });
  context.on('request', (request) => requests.push(request.url()));
  // What the probe movie reports to its page; the check page listens with its own function.
  await context.addInitScript(() => {
    window.probeReports = [];
    window.tarnholmProbe = (text) => window.probeReports.push(JSON.parse(text));
  });
  page = context.pages()[0] ?? (await context.newPage());
});

after(async () => {
  await context?.close();
  if (server && server.exitCode === null) {
    server.kill('SIGTERM');
    await new Promise((r) => server.once('exit', r));
  }
  if (workDir) fs.rmSync(workDir, { recursive: true, force: true });
  if (downloaded) fs.rmSync(path.dirname(downloaded), { recursive: true, force: true });
});

test('a new village leads to its play page', async () => {
  await page.goto(`${origin}/`);
  assert.match(await page.locator('h2').first().innerText(), /Choose your village/);
  assert.match(await page.locator('body').innerText(), /alpha 0\.04/);
  await screenshot('login-empty');

  await page.getByRole('button', { name: 'New village' }).click();
  await page.waitForURL(`${origin}/play.html`);
  const name = await page.locator('#village').innerText();
  assert.ok(name.length > 0);
  assert.match(await page.locator('main').innerText(),
    /Tarnholm0926bsec\.swf is not in .*assets\/swf\/\. Copy it there from your own copy of the game, then reload this page\./);
  assert.equal(await page.locator('#stage ruffle-player').count(), 0, 'nothing to play, no player');
  await screenshot('play');
});

test('the saved village can be picked on the login page', async () => {
  await page.goto(`${origin}/`);
  const saves = page.locator('ul.saves li');
  assert.equal(await saves.count(), 1);
  const name = await saves.locator('.name').innerText();
  await screenshot('login');
  await saves.locator('input[name="USERID"]').check();
  assert.equal(await page.inputValue('input[name="GAMEVERSION"]'), 'Tarnholm0926bsec.swf');
  await page.click('button[type="submit"]');
  await page.waitForURL(`${origin}/play.html`);
  assert.equal(await page.locator('#village').innerText(), name);
  await assertConsoleShows(/\[LOGIN\] GAMEVERSION: Tarnholm0926bsec\.swf/);
});

test('without a client file both play pages fit the screen, wide or narrow', async () => {
  for (const [width, height] of [[1280, 800], [390, 844]]) {
    await page.setViewportSize({ width, height });
    for (const name of ['play', 'ruffle']) {
      await page.goto(`${origin}/${name}.html`, { waitUntil: 'load' });
      assert.match(await page.locator('main').innerText(), /The game client is missing/);
      const fits = await page.evaluate(() => {
        const box = document.querySelector('.missing').getBoundingClientRect();
        return {
          pageWidth: document.documentElement.scrollWidth,
          viewport: window.innerWidth,
          left: box.left,
          right: box.right,
        };
      });
      assert.ok(fits.pageWidth <= fits.viewport, `${name} ${width}: page ${fits.pageWidth} px wide`);
      assert.ok(fits.left >= 0 && fits.right <= fits.viewport, `${name} ${width}: message cut off`);
      await screenshot(`${name}-no-client-${width}x${height}`);
    }
  }
  await page.setViewportSize({ width: 1280, height: 800 });
});

test('the Ruffle page creates the self-hosted player and runs the client in it', async () => {
  await page.goto(`${origin}/ruffle.html`, { waitUntil: 'load' });
  assert.ok(requests.includes(`${origin}/${staticHost}/static/tarnholm/ruffle/ruffle.js`));
  assert.match(await page.locator('main').innerText(), /The game client is missing/);
  assert.equal(await page.locator('#stage ruffle-player').count(), 0, 'nothing to play, no player');

  fs.mkdirSync(path.join(workDir, 'assets/swf'), { recursive: true });
  fs.writeFileSync(path.join(workDir, 'assets/swf/Tarnholm0926bsec.swf'), tinySwf());
  const wasm = page.waitForResponse((r) => r.url().endsWith('.wasm'));
  await page.reload();
  const wasmAnswer = await wasm;
  assert.equal(wasmAnswer.status(), 200);
  assert.equal(wasmAnswer.headers()['content-type'], 'application/wasm');
  assert.doesNotMatch(await page.locator('main').innerText(), /The game client is missing/);
  await page.waitForFunction(() => document.getElementById('client')?.ruffle().metadata?.width === 550,
    null, { timeout: 30000 });
  await screenshot('ruffle');
});

async function api(file, form) {
  const answer = await page.request.post(`${origin}/${apiHost}/appsfb/tarnholmdev/srvtarnholm/${file}`,
    { form: { USERID: form.USERID, user_key: 'k', language: 'en', client_id: 'c', ...form } });
  assert.equal(answer.status(), 200, await answer.text());
  return answer.json();
}

async function homeName(userid) {
  const info = await api('get_player_info.php', { USERID: userid });
  return info.playerInfo.map_names[0];
}

// The one village of the login page: its id and its name there.
async function onlyVillage() {
  await page.goto(`${origin}/`);
  const saves = page.locator('ul.saves > li');
  assert.equal(await saves.count(), 1);
  return {
    userid: await saves.locator('input[name="USERID"]').getAttribute('value'),
    name: await saves.locator('.name').innerText(),
  };
}

let downloaded;

test('a village changed by a batch is restored from its history on the login page', async () => {
  const { userid, name } = await onlyVillage();
  assert.equal(await page.locator('details.history').count(), 0, 'no history yet');
  assert.equal(await homeName(userid), name);

  const batch = JSON.stringify({ ts: 1, first_number: 1, accessToken: 't', tries: 0, publishActions: 0,
    commands: [{ cmd: 'name_map', args: [0, 'Changed by a batch'] }] });
  const done = await api('command.php', { USERID: userid, data: `${'0'.repeat(64)};${batch}` });
  assert.equal(done.result, 'success');
  assert.equal(await homeName(userid), 'Changed by a batch');

  await page.goto(`${origin}/`);
  const village = page.locator('ul.saves > li');
  assert.equal(await village.locator('.name').innerText(), 'Changed by a batch');
  await village.locator('details.history summary').click();
  const entries = village.locator('details.history li');
  assert.equal(await entries.count(), 1);
  assert.match(await entries.innerText(), /\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\s+Level \d+\s+\d+ XP/);
  await screenshot('login-history');
  // Asked once, with the village as it is and the version it would get; No changes nothing.
  page.once('dialog', (dialog) => dialog.dismiss());
  await entries.locator('button', { hasText: 'Restore' }).click();
  await page.waitForTimeout(300);
  assert.equal(await homeName(userid), 'Changed by a batch');
  let question;
  page.once('dialog', (dialog) => { question = dialog.message(); dialog.accept(); });
  await entries.locator('button', { hasText: 'Restore' }).click();
  await page.waitForURL(toldOnLoginPage);
  assert.match(question, /^Replace Changed by a batch \(level \d+, \d+ XP\) with the version of \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \(level \d+, \d+ XP\)\? The version you have now is kept in its history\.$/);
  assert.match(await page.locator('.notice.ok').innerText(),
    new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} \\(level .*\\) is back to its version of`));
  assert.equal(await page.locator('ul.saves .name').innerText(), name);
  await screenshot('login-restored');
  assert.equal(await homeName(userid), name, 'player info shows the earlier state');
  await assertConsoleShows(/Saving village at/);

  await page.goto(`${origin}/`);
  assert.equal(await page.locator('.notice').count(), 0, 'the notice is shown once');
  await page.locator('details.history summary').click();
  assert.equal(await page.locator('details.history li').count(), 2, 'the replaced version is kept');
});

test('a downloaded village imports into an empty saves folder', async () => {
  const { userid, name } = await onlyVillage();
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.locator('ul.saves button', { hasText: 'Download' }).click(),
  ]);
  const today = new Date();
  const date = [today.getFullYear(), today.getMonth() + 1, today.getDate()]
    .map((n) => String(n).padStart(2, '0')).join('-');
  assert.equal(download.suggestedFilename(), `${name} ${date}.save.json`);
  downloaded = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tarnholm-download-')),
    download.suggestedFilename());
  await download.saveAs(downloaded);
  assert.deepEqual(fs.readFileSync(downloaded), fs.readFileSync(path.join(workDir, 'saves', `${userid}.save.json`)));

  // Another computer: the same server with an empty saves folder.
  server.kill('SIGTERM');
  await new Promise((r) => server.once('exit', r));
  fs.rmSync(path.join(workDir, 'saves'), { recursive: true, force: true });
  server = await startServer(workDir);
  await page.goto(`${origin}/`);
  assert.equal(await page.locator('ul.saves > li').count(), 0);
  await page.locator('details.import summary').click();
  await page.setInputFiles('#import-file', downloaded);
  await screenshot('login-import');
  await page.locator('#import button[type="submit"]').click();
  await page.waitForURL(toldOnLoginPage);
  assert.match(await page.locator('.notice.ok').innerText(), / was imported\.$/);
  assert.equal((await onlyVillage()).name, name);
  assert.equal(await homeName(userid), name);

  // The same file again asks before it replaces the village.
  await page.locator('details.import summary').click();
  await page.setInputFiles('#import-file', downloaded);
  await page.locator('#import button[type="submit"]').click();
  await page.waitForURL(`${origin}/import`);
  assert.match(await page.locator('#question').innerText(), /already has this village/);
  const asked = Object.fromEntries(await page.locator('form[action="/import"] [name]').evaluateAll(
    (fields) => fields.map((f) => [f.name, f.value])));
  await page.locator('button', { hasText: 'Replace' }).click();
  await page.waitForURL(toldOnLoginPage);
  assert.match(await page.locator('.notice.ok').innerText(), /kept in its history/);

  // The same answer again (Back and Replace, or a second tab) replaces nothing more.
  const replacedOnce = saveOnDisk(userid);
  const again = await page.request.post(`${origin}/import`, { multipart: asked, maxRedirects: 0 });
  assert.equal(again.status(), 302);
  await page.goto(`${origin}${again.headers().location}`);
  assert.match(await page.locator('.notice.problem').innerText(), /^Nothing was imported: the village changed since you were asked/);
  assert.deepEqual(saveOnDisk(userid), replacedOnce);

  // A file that is no save is refused, and nothing is written.
  const bad = path.join(path.dirname(downloaded), 'not a save.json');
  fs.writeFileSync(bad, '{"hello": "world"}');
  await page.locator('details.import summary').click();
  await page.setInputFiles('#import-file', bad);
  // The page already stands on a notice: wait for the next one, not the one shown.
  const shown = page.url();
  await page.locator('#import button[type="submit"]').click();
  await page.waitForURL((url) => toldOnLoginPage.test(url.href) && url.href !== shown);
  assert.match(await page.locator('.notice.problem').innerText(), /^Nothing was imported\. The file is not a village save/);
  assert.equal(await page.locator('ul.saves > li').count(), 1);
  await screenshot('login-import-refused');
});

// The probe's report of `step`, the `count`th of its kind.
async function probeReport(step, count = 1) {
  await page.waitForFunction(([name, n]) => window.probeReports.filter((r) => r.step === name).length >= n,
    [step, count], { timeout: 30000 });
  return page.evaluate(([name, n]) => window.probeReports.filter((r) => r.step === name)[n - 1], [step, count]);
}

let probeVillage;

function saveOnDisk(userid) {
  const file = path.join(workDir, 'saves', `${userid}.save.json`);
  return { bytes: fs.readFileSync(file), mtime: fs.statSync(file).mtimeMs };
}

test('Play plays the probe as the client on the play page, in Ruffle', async () => {
  fs.copyFileSync(probeSwf, path.join(workDir, 'assets/swf', probeName));
  probeVillage = await onlyVillage();
  await page.locator('details.client summary').click();
  await page.fill('input[name="GAMEVERSION"]', probeName);
  await page.click('button[type="submit"]');
  await page.waitForURL(`${origin}/play.html`);
  const flashvars = await probeReport('flashvars');
  assert.equal(flashvars.ok, true, flashvars.text);
  assert.equal(flashvars.USERID, probeVillage.userid);
  const village = await probeReport('village');
  assert.deepEqual([village.ok, village.pid], [true, probeVillage.userid]);
  assert.equal(await page.locator('#stage ruffle-player#client').count(), 1);
  assert.equal(await page.locator('.missing').count(), 0, 'no message over a movie that plays');
  await page.waitForTimeout(300);
  await screenshot('play-probe');
});

test('the probe on the Ruffle page reads its flashvars, the configuration and the village, and sends batches', async () => {
  // Still logged in with the probe as the client file.
  const { userid, name } = probeVillage;
  await page.goto(`${origin}/ruffle.html`);
  const flashvars = await probeReport('flashvars');
  assert.equal(flashvars.ok, true, flashvars.text);
  assert.equal(flashvars.USERID, userid);
  assert.equal(flashvars.GAMEVERSION, probeName);
  assert.match(flashvars.serverTime, /^\d{10}$/);
  assert.equal(flashvars.mode, 'play');

  const configAnswer = await page.request.post(`${origin}/${apiHost}/appsfb/tarnholmdev/srvtarnholm/get_game_config.php`,
    { form: { USERID: userid, user_key: 'k', language: 'en' } });
  const configText = await configAnswer.text();
  const config = await probeReport('config');
  assert.equal(config.ok, true, config.text);
  assert.equal(config.bytes, configText.length);
  assert.equal(config.items, JSON.parse(configText).items.length);
  assert.equal(config.version, String(JSON.parse(configText).version));

  const village = await probeReport('village');
  assert.deepEqual([village.ok, village.pid, village.name], [true, userid, name]);
  assert.match(await page.locator('#village').innerText(), new RegExp(name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));

  // A batch of real commands reaches the save on disk.
  const before = JSON.parse(saveOnDisk(userid).bytes);
  const commands = [
    { cmd: 'name_map', args: [0, 'Probe Village'] },
    { cmd: 'buy', args: [1, 20, 22, 0, 0, 0, 1, 0] },
  ];
  await page.evaluate((text) => document.getElementById('client').probeBatch(text), JSON.stringify(commands));
  const batch = await probeReport('batch');
  assert.deepEqual([batch.ok, batch.result], [true, 'success'], batch.text);
  const after = JSON.parse(saveOnDisk(userid).bytes);
  assert.equal(after.playerInfo.map_names[0], 'Probe Village');
  assert.deepEqual(after.maps[0].items.at(-1).slice(0, 3), [1, 20, 22]);
  assert.equal(after.maps[0].items.length, before.maps[0].items.length + 1);
  assert.equal(after.maps[0].coins, before.maps[0].coins - 50);
  await page.waitForTimeout(300); // the movie draws the line of its last step
  await screenshot('ruffle-probe');

  // A batch the server refuses is reported as failed, and the save stays as it was.
  const kept = saveOnDisk(userid);
  await page.evaluate((text) => document.getElementById('client').probeBatch(text),
    JSON.stringify([{ cmd: 'name_map', args: [99, 'Never written'] }]));
  const refused = await probeReport('batch', 2);
  assert.equal(refused.ok, false, refused.text);
  assert.equal(refused.number, 2);
  assert.deepEqual(saveOnDisk(userid), kept);
  assert.equal(await homeName(userid), 'Probe Village');
});

test('the Ruffle stage is a 4:3 box as wide as the page allows, no taller than the window', async () => {
  // The probe's page from the test before: the box follows the window without a reload.
  assert.match(page.url(), /\/ruffle\.html$/);
  for (const [width, height] of [[1280, 800], [390, 844]]) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(200); // Ruffle redraws after the resize
    const box = await page.evaluate(() => {
      const player = document.querySelector('#stage ruffle-player').getBoundingClientRect();
      const main = document.querySelector('main');
      const padding = parseFloat(getComputedStyle(main).paddingLeft) + parseFloat(getComputedStyle(main).paddingRight);
      return { width: player.width, height: player.height, top: player.top, bottom: player.bottom,
        room: main.clientWidth - padding, viewport: window.innerHeight, pageHeight: document.documentElement.scrollHeight };
    });
    const at = `${width}x${height}: ${JSON.stringify(box)}`;
    assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `not 4:3 at ${at}`);
    assert.ok(box.bottom <= box.viewport && box.pageHeight <= box.viewport, `taller than the window at ${at}`);
    // Either the page's width or the window's height is what stops it.
    assert.ok(box.width >= box.room - 1 || box.height >= box.viewport - 200, `smaller than it may be at ${at}`);
    await screenshot(`ruffle-probe-${width}x${height}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
});

test('the set-up check page passes every step with the client present, and writes nothing', async () => {
  const { userid, name } = await onlyVillage();
  const kept = saveOnDisk(userid);
  const historyBefore = fs.readdirSync(path.join(workDir, 'saves'), { recursive: true }).sort();
  const requestsBefore = requests.length;
  await page.click('text=Check my set-up');
  await page.waitForURL(new RegExp(`^${origin}/check\\.html\\?USERID=${userid}&GAMEVERSION=Tarnholm0926bsec\\.swf$`));
  await page.waitForFunction(() => document.querySelectorAll('.steps li.waiting').length === 0, null, { timeout: 40000 });
  const steps = await page.evaluate(() => [...document.querySelectorAll('.steps li')].map((li) => ({
    step: li.dataset.step, result: li.querySelector('.result').innerText, detail: li.querySelector('.detail').innerText,
  })));
  await screenshot('check-client-present');
  await page.setViewportSize({ width: 390, height: 844 });
  const narrow = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(narrow[0] <= narrow[1], `the check page is ${narrow[0]} px wide in a 390 px window`);
  await screenshot('check-client-present-390x844');
  await page.setViewportSize({ width: 1280, height: 800 });
  for (const step of steps) assert.equal(step.result, 'Passed', JSON.stringify(step));
  const detail = Object.fromEntries(steps.map((s) => [s.step, s.detail]));
  assert.match(detail.browser, /Ruffle plays Flash movies in this browser/);
  assert.match(detail.server, /game configuration \(\d+ bytes\)/);
  assert.equal(detail.village, `The movie read your village "${name}".`);
  assert.equal(detail.client, `Tarnholm0926bsec.swf is in ${path.join(workDir, 'assets/swf')}/ and is a Flash movie.`);

  assert.deepEqual(saveOnDisk(userid), kept, 'the save is untouched');
  assert.deepEqual(fs.readdirSync(path.join(workDir, 'saves'), { recursive: true }).sort(), historyBefore);
  const sent = requests.slice(requestsBefore);
  assert.ok(sent.some((url) => url.endsWith('/get_player_info.php')));
  assert.ok(!sent.some((url) => url.endsWith('/command.php')), 'no batch was sent');
});

test('the set-up check page says where a missing client goes, and which file is no movie', async () => {
  const { userid } = await onlyVillage();
  await page.locator('details.client summary').click();
  await page.fill('input[name="GAMEVERSION"]', 'Missing0926.swf');
  await page.click('text=Check my set-up');
  await page.waitForURL(`${origin}/check.html?USERID=${userid}&GAMEVERSION=Missing0926.swf`);
  const client = page.locator('li[data-step="client"]');
  assert.equal(await client.locator('.result').innerText(), 'Failed');
  assert.equal(await client.locator('.detail').innerText(),
    `Missing0926.swf is not in ${path.join(workDir, 'assets/swf')}/. Copy it there from your own copy of the game, then check again.`);
  await page.waitForFunction(() => document.querySelectorAll('.steps li.waiting').length === 0, null, { timeout: 40000 });
  assert.equal(await page.locator('.steps li.passed').count(), 3, 'the rest of the set-up is fine');
  await screenshot('check-client-missing');

  fs.writeFileSync(path.join(workDir, 'assets/swf/NotAMovie.swf'), '<html>a saved web page</html>');
  await page.goto(`${origin}/check.html?USERID=${userid}&GAMEVERSION=NotAMovie.swf`);
  assert.match(await client.locator('.detail').innerText(), /^NotAMovie\.swf is in .* but is not a Flash movie/);
});

test('the set-up check page says when the browser forbids WebAssembly', async () => {
  const { userid } = await onlyVillage();
  const strict = await context.newPage();
  try {
    await strict.addInitScript(() => { delete window.WebAssembly; });
    await strict.goto(`${origin}/check.html?USERID=${userid}&GAMEVERSION=Tarnholm0926bsec.swf`);
    const steps = await strict.evaluate(() => [...document.querySelectorAll('.steps li')].map((li) =>
      [li.dataset.step, li.className, li.querySelector('.detail').innerText]));
    assert.deepEqual(steps.map(([step, state]) => `${step} ${state}`),
      ['browser failed', 'server skipped', 'village skipped', 'client passed']);
    assert.match(steps[0][2], /^This browser does not let pages run WebAssembly, which Ruffle needs\./);
    assert.equal(steps[1][2], 'Ruffle cannot run in this browser.');
    assert.equal(await strict.locator('li[data-step="server"] .result').innerText(), 'Not checked yet');
  } finally {
    await strict.close();
  }
});

test('error pages carry the site style, an icon and a way back', async () => {
  const answer = await page.goto(`${origin}/no/such/page`);
  assert.equal(answer.status(), 404);
  assert.equal(await page.locator('h2').innerText(), '404 Not Found');
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(background, 'rgb(246, 239, 225)', 'the stylesheet applies');
  await screenshot('error-404');
  await page.click('text=Back to your villages');
  await page.waitForURL(`${origin}/`);
  assert.ok(!requests.includes(`${origin}/favicon.ico`), 'the browser found the icon on the pages');
});

// The login form's choice, as the browser would post it.
async function choose(userid, gameversion) {
  const answer = await page.request.post(`${origin}/`, { form: { USERID: userid, GAMEVERSION: gameversion }, maxRedirects: 0 });
  assert.equal(answer.status(), 302);
}

test('both play pages say what is wrong with the client file, and start no player', async () => {
  const { userid } = await onlyVillage();
  const swf = path.join(workDir, 'assets/swf');
  fs.writeFileSync(path.join(swf, 'Empty.swf'), '');
  fs.writeFileSync(path.join(swf, 'Page.swf'), '<html>a saved web page</html>');
  fs.mkdirSync(path.join(swf, 'Folder.swf'), { recursive: true });
  const folder = `${swf}/`;
  const cases = [
    ['Missing0926.swf', 'The game client is missing',
      `Missing0926.swf is not in ${folder}. Copy it there from your own copy of the game, then reload this page.`],
    ['Empty.swf', 'The game client file is empty', `Empty.swf is in ${folder} but is empty (0 bytes)`],
    ['Page.swf', 'The game client is not a Flash movie', `Page.swf is in ${folder} but is not a Flash movie`],
    ['Folder.swf', 'The game client is a folder', `Folder.swf in ${folder} is a folder, not the movie file.`],
    ['C:\\Games\\Tarnholm\\Tarnholm0926bsec.swf', 'The client file name is a path',
      'write only its file name, such as Tarnholm0926bsec.swf.'],
    ['http://example.com/x.swf', 'The client file name is a web address', 'such as x.swf.'],
  ];
  for (const [gameversion, title, words] of cases) {
    await choose(userid, gameversion);
    for (const name of ['play', 'ruffle']) {
      await page.goto(`${origin}/${name}.html`);
      const problem = page.locator('#problem');
      assert.equal(await problem.locator('h2').innerText(), title, `${name} ${gameversion}`);
      assert.ok((await problem.locator('p').innerText()).includes(words), `${name} ${gameversion}: ${await problem.innerText()}`);
      assert.doesNotMatch(await problem.innerText(), /Put .*[\/\\:]/, 'no impossible instruction');
      assert.equal(await page.locator('#stage ruffle-player').count(), 0, `${name} ${gameversion}: no player`);
    }
    await screenshot(`play-client-${title.replace(/\W+/g, '-').toLowerCase()}`);
  }
  // A blank typed after the name finds the file, as on Windows.
  await choose(userid, 'Tarnholm0926bsec.swf  ');
  await page.goto(`${origin}/play.html`);
  assert.equal(await page.locator('#problem').count(), 0);
  await page.waitForFunction(() => document.getElementById('client')?.ruffle().metadata?.width === 550,
    null, { timeout: 30000 });
});

test('the play page says when the browser forbids WebAssembly, and the pages speak when JavaScript is off', async () => {
  const { userid } = await onlyVillage();
  await choose(userid, probeName);
  const strict = await context.newPage();
  try {
    await strict.addInitScript(() => { delete window.WebAssembly; });
    await strict.goto(`${origin}/play.html`);
    const problem = strict.locator('#problem');
    assert.equal(await problem.locator('h2').innerText(), 'This browser does not run WebAssembly');
    assert.match(await problem.locator('p').innerText(), /WebAssembly, which Ruffle needs\. .* then reload this page\./);
    assert.equal(await strict.locator('#stage ruffle-player').count(), 0);
    await strict.screenshot({ path: path.join(artifacts, 'play-no-webassembly.png') });
  } finally {
    await strict.close();
  }
  const off = await context.newPage();
  try {
    const cdp = await context.newCDPSession(off);
    await cdp.send('Emulation.setScriptExecutionDisabled', { value: true });
    await off.goto(`${origin}/play.html`);
    assert.match(await off.locator('main').innerText(), /JavaScript is off\s+The game starts its Flash player with JavaScript\./);
    await off.screenshot({ path: path.join(artifacts, 'play-no-javascript.png') });
    await off.goto(`${origin}/check.html?USERID=${userid}&GAMEVERSION=${probeName}`);
    assert.match(await off.locator('main').innerText(), /This check, and the game, need JavaScript\./);
    assert.deepEqual(await off.locator('.steps .result').allInnerTexts(),
      ['Not checked yet', 'Not checked yet', 'Not checked yet', 'Passed']);
  } finally {
    await off.close();
  }
});

// A game tab of `village` playing the probe, with the probe's reports.
async function gameTab(village) {
  await choose(village.userid, probeName);
  const tab = await context.newPage();
  await tab.goto(`${origin}/play.html`);
  await tab.waitForFunction(() => window.probeReports.some((r) => r.step === 'village'), null, { timeout: 30000 });
  return tab;
}

function staleBatch(userid, name) {
  const batch = JSON.stringify({ ts: 1, first_number: 1, accessToken: 't', tries: 0, publishActions: 0,
    commands: [{ cmd: 'name_map', args: [0, name] }] });
  return page.request.post(`${origin}/${apiHost}/appsfb/tarnholmdev/srvtarnholm/command.php`,
    { form: { USERID: userid, user_key: 'k', language: 'en', client_id: 'c', data: `${'0'.repeat(64)};${batch}` } });
}

async function restoreOldest() {
  await page.goto(`${origin}/`);
  await page.locator('details.history summary').click();
  page.once('dialog', (dialog) => dialog.accept());
  await page.locator('details.history li').last().locator('button', { hasText: 'Restore' }).click();
  await page.waitForURL(toldOnLoginPage);
  assert.match(await page.locator('.notice.ok').innerText(), /is back to its version of/);
}

async function assertStopped(tab, reason) {
  await tab.locator('#stopped').waitFor({ timeout: 10000 });
  assert.equal(await tab.locator('#stopped h2').innerText(), 'This game stopped');
  assert.match(await tab.locator('#stopped p').innerText(), reason);
  assert.equal(await tab.locator('#stage ruffle-player').count(), 0, 'its movie is gone');
  assert.equal(await tab.locator('#stopped button').innerText(), 'Reload this tab');
}

test('one game tab per village: a newer tab and a restore stop the older ones', async () => {
  const village = await onlyVillage();
  const older = await gameTab(village);
  const newer = await gameTab(village);
  try {
    await assertStopped(older, /opened in a newer tab/);
    assert.equal(await newer.locator('#stopped').count(), 0, 'the newer tab plays on');
    await older.screenshot({ path: path.join(artifacts, 'play-stopped-newer-tab.png') });

    await restoreOldest();
    await assertStopped(newer, /restored to an earlier version in another tab/);
    const kept = saveOnDisk(village.userid);
    const refused = await staleBatch(village.userid, 'Stale tab');
    assert.equal(refused.status(), 500);
    assert.deepEqual(saveOnDisk(village.userid), kept, 'the restored village is unchanged on disk');
    await assertConsoleShows(new RegExp(` \\* Batch for ${village.userid} refused: the village was replaced since this game loaded it\\n`));
    assert.doesNotMatch(serverOutput, /Error while answering POST .*replaced/);

    // A reload plays the restored village, and its moves count again.
    await newer.locator('#stopped button').click();
    await newer.waitForFunction(() => window.probeReports.some((r) => r.step === 'village'), null, { timeout: 30000 });
    assert.equal((await staleBatch(village.userid, 'After the reload')).status(), 200);

    // Back in the tab, the header shows the village as it is now.
    const refreshed = newer.waitForResponse((r) => r.url().includes('/village.json?USERID='));
    await newer.evaluate(() => window.dispatchEvent(new Event('focus')));
    const now = await (await refreshed).json();
    await newer.waitForFunction((xp) => document.getElementById('xp').textContent === `${xp} XP`, now.xp);
    assert.equal(await newer.locator('#level').innerText(), `Level ${now.level}`);
    assert.equal(now.name, 'After the reload');
  } finally {
    await older.close();
    await newer.close();
  }
});

test('an old game tab stays refused across a restart of the server', async () => {
  const village = await onlyVillage();
  const old = await gameTab(village);
  try {
    await restoreOldest();
    await assertStopped(old, /restored/);
    server.kill('SIGTERM');
    await new Promise((r) => server.once('exit', r));
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(workDir, 'saves/.replaced-villages.json'), 'utf8')), [village.userid]);
    server = await startServer(workDir);
    const kept = saveOnDisk(village.userid);
    const refused = await staleBatch(village.userid, 'Stale after restart');
    assert.equal(refused.status(), 500);
    assert.deepEqual(saveOnDisk(village.userid), kept, 'the restored village is unchanged on disk');
    await assertConsoleShows(/refused: the village was replaced since this game loaded it/);
  } finally {
    await old.close();
  }
});

// axe-core in the page: every finding of serious or critical impact, with where it is.
async function accessibilityProblems(tab) {
  await tab.addScriptTag({ path: path.join(repo, 'node_modules/axe-core/axe.min.js') });
  const found = await tab.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    // A node inside a shadow root is the Flash player's own markup, not our page's: axe names it
    // by more than one selector, or by one entry that is itself a list (host, then the node
    // inside), as the player's virtual keyboard shows as ["#probe", "#virtual-keyboard"].
    const inPage = (n) => n.target.length === 1 && typeof n.target[0] === 'string';
    return result.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({ ...v, nodes: v.nodes.filter(inPage) }))
      .filter((v) => v.nodes.length > 0)
      .map((v) => `${v.id}: ${v.help} at ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  return found;
}

test('every page passes an accessibility check with no serious finding, wide and narrow', async () => {
  const { userid } = await onlyVillage();
  await choose(userid, probeName);
  const pages = [
    ['login', `${origin}/`, async (tab) => {
      await tab.locator('details.history summary').click();
      await tab.locator('details.import summary').click();
    }],
    ['play', `${origin}/play.html`],
    ['ruffle', `${origin}/ruffle.html`],
    ['check', `${origin}/check.html?USERID=${userid}&GAMEVERSION=${probeName}`],
    ['404', `${origin}/no/such/page`],
  ];
  const problems = [];
  for (const [width, height] of [[1280, 800], [390, 844]]) {
    for (const [name, url, prepare] of pages) {
      const tab = await context.newPage();
      try {
        await tab.setViewportSize({ width, height });
        await tab.goto(url);
        if (prepare) await prepare(tab);
        await tab.waitForTimeout(300);
        for (const problem of await accessibilityProblems(tab)) problems.push(`${name} ${width}: ${problem}`);
      } finally {
        await tab.close();
      }
    }
  }
  // The refusal of another site's page, as the browser shows it.
  const refused = await context.newPage();
  try {
    const answer = await page.request.get(`${origin}/new.html`, { headers: { 'Sec-Fetch-Site': 'cross-site' } });
    assert.equal(answer.status(), 403);
    await refused.setContent(await answer.text());
    assert.match(await refused.locator('main').innerText(), /Another website tried to use this game server from your browser.*none of your villages was read or changed\./s);
    await refused.screenshot({ path: path.join(artifacts, 'refused-403.png') });
    for (const problem of await accessibilityProblems(refused)) problems.push(`403: ${problem}`);
  } finally {
    await refused.close();
  }
  assert.deepEqual(problems, []);
});

test('a new village takes the name given, and a village is renamed on the login page with a version kept', async () => {
  await page.goto(`${origin}/`);
  const nameField = page.getByLabel('Name of the new village (optional)');
  assert.equal(await nameField.getAttribute('placeholder'), await (async () => {
    const template = JSON.parse(fs.readFileSync(path.join(workDir, 'villages/initial.json'), 'utf8'));
    return template.playerInfo.map_names[template.playerInfo.default_map];
  })(), 'the template name is the default');
  await nameField.fill('  Mühlental an der langen Straße  ');
  await page.getByRole('button', { name: 'New village' }).click();
  await page.waitForURL(`${origin}/play.html`);
  assert.equal(await page.locator('#village').innerText(), 'Mühlental an der langen Straße');

  await page.goto(`${origin}/`);
  const row = page.locator('ul.saves > li', { hasText: 'Mühlental an der langen Straße' });
  assert.match(await row.locator('.played').innerText(), /^Last played \d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
  await row.locator('details.rename summary').click();
  await row.getByLabel('New name').fill('Eastwatch');
  await row.locator('details.rename button').click();
  await page.waitForURL(toldOnLoginPage);
  assert.equal(await page.locator('.notice.ok').innerText(),
    'Mühlental an der langen Straße is now called Eastwatch. Its version before is kept in its history.');
  await assertConsoleShows(/\[\+\] COMMAND: name_map/);
  const renamed = page.locator('ul.saves > li', { hasText: 'Eastwatch' });
  await renamed.locator('details.history summary').click();
  assert.equal(await renamed.locator('details.history li').count(), 1, 'the version before the rename');
  await screenshot('login-renamed');

  // Names wrap between words on a phone.
  await page.setViewportSize({ width: 390, height: 844 });
  const wrapped = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(wrapped[0] <= wrapped[1]);
  await screenshot('login-renamed-390x844');
  await page.setViewportSize({ width: 1280, height: 800 });
});

test('on a first run the check page says to make a village first, and marks no step failed for it', async () => {
  server.kill('SIGTERM');
  await new Promise((r) => server.once('exit', r));
  const saves = path.join(workDir, 'saves');
  fs.renameSync(saves, `${saves}-kept`);
  try {
    server = await startServer(workDir);
    await page.goto(`${origin}/`);
    await page.getByRole('link', { name: 'Check my set-up' }).click();
    await page.waitForURL(`${origin}/check.html`);
    await page.waitForFunction(() => document.querySelectorAll('.steps li.waiting').length === 0, null, { timeout: 40000 });
    const steps = await page.evaluate(() => [...document.querySelectorAll('.steps li')].map((li) =>
      [li.dataset.step, li.className, li.querySelector('.result').innerText, li.querySelector('.detail').innerText]));
    await screenshot('check-first-run');
    assert.deepEqual(steps.slice(0, 3).map(([step, state, result]) => `${step} ${state} ${result}`), [
      'browser passed Passed', 'server skipped Not checked yet', 'village skipped Not checked yet']);
    assert.equal(steps[2][3], 'You have no village yet. Make one first with "New village" on the login page, then check again.');
  } finally {
    server.kill('SIGTERM');
    await new Promise((r) => server.once('exit', r));
    fs.rmSync(saves, { recursive: true, force: true });
    fs.renameSync(`${saves}-kept`, saves);
    server = await startServer(workDir);
  }
});

test('no request left this machine', () => {
  const foreign = requests.filter((url) => {
    const { protocol, host } = new URL(url);
    return (protocol === 'http:' || protocol === 'https:' || protocol === 'ws:' || protocol === 'wss:')
      ? host !== '127.0.0.1:5050'
      : !['data:', 'blob:', 'about:'].includes(protocol);
  });
  assert.deepEqual(foreign, []);
  assert.ok(requests.length > 5);
});
