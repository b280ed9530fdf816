// The browser pages in headless Chromium against the real server binary: from the login page to
// a new village, back to the login form and into the play page again, then the Ruffle page with
// its self-hosted player; a village's history, restore, download and import; the error pages.
// No request may leave this machine.
//
// Run through `flock /tmp/tarnholm-5050.lock node --test tests/browser/pages.test.mjs` with
// TARNHOLM_SERVER_BINARY naming the server: the server always listens on port 5050.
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

let workDir;
let server;
let serverOutput = '';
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

  await page.click('text=New village');
  await page.waitForURL(`${origin}/play.html`);
  const name = await page.locator('#village').innerText();
  assert.ok(name.length > 0);
  assert.match(await page.locator('main').innerText(), /Put Tarnholm0926bsec\.swf in .*assets\/swf\//);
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
  assert.match(serverOutput, /\[LOGIN\] GAMEVERSION: Tarnholm0926bsec\.swf/);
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
  assert.match(await entries.innerText(), /\d{4}-\d{2}-\d{2} \d{2}:\d{2}\s+Level \d+\s+\d+ XP/);
  await screenshot('login-history');
  await entries.locator('button', { hasText: 'Restore' }).click();
  await page.waitForURL(`${origin}/`);
  assert.match(await page.locator('.notice.ok').innerText(),
    new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} \\(level .*\\) is back to its version of`));
  assert.equal(await page.locator('ul.saves .name').innerText(), name);
  await screenshot('login-restored');
  assert.equal(await homeName(userid), name, 'player info shows the earlier state');
  assert.match(serverOutput, /Saving village at/);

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
  await page.waitForURL(`${origin}/`);
  assert.match(await page.locator('.notice.ok').innerText(), / was imported\.$/);
  assert.equal((await onlyVillage()).name, name);
  assert.equal(await homeName(userid), name);

  // The same file again asks before it replaces the village.
  await page.locator('details.import summary').click();
  await page.setInputFiles('#import-file', downloaded);
  await page.locator('#import button[type="submit"]').click();
  await page.waitForURL(`${origin}/import`);
  assert.match(await page.locator('#question').innerText(), /already has this village/);
  await page.locator('button', { hasText: 'Replace' }).click();
  await page.waitForURL(`${origin}/`);
  assert.match(await page.locator('.notice.ok').innerText(), /kept in its history/);

  // A file that is no save is refused, and nothing is written.
  const bad = path.join(path.dirname(downloaded), 'not a save.json');
  fs.writeFileSync(bad, '{"hello": "world"}');
  await page.locator('details.import summary').click();
  await page.setInputFiles('#import-file', bad);
  await page.locator('#import button[type="submit"]').click();
  await page.waitForURL(`${origin}/`);
  assert.match(await page.locator('.notice.problem').innerText(), /^Nothing was imported\. The file is not a village save/);
  assert.equal(await page.locator('ul.saves > li').count(), 1);
  await screenshot('login-import-refused');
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
