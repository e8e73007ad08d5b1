const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { test, expect } = require('./fixtures');
const { screenshotPath } = require('./worlds');

function requestStates(world) {
  return world.must('requests', '--all').result.requests.map((r) => r.stateName);
}

test('an eject\'s request arrives live; Satisfy and Refuse answer it for every client', async ({ consolePage: page, world }) => {
  world.must('build-pool', 'LIB1', 'LTO');
  world.must('allocate');
  world.must('label', 'VOL001');
  await page.locator('#tabs a[data-view="requests"]').click();
  await expect(page.locator('#requests-empty')).toBeVisible();

  world.must('eject', 'VOL001');
  const row = page.locator('#requests tr', { hasText: 'Please remove volume VOL001' });
  await expect(row).toHaveCount(1, { timeout: 1000 });
  await expect(row.locator('.state')).toHaveText('submitted');
  await expect(page.locator('#open-count')).toHaveText('1');
  await page.screenshot({ path: screenshotPath('requests'), fullPage: true });

  await row.locator('button.satisfy').click();
  await expect(page.locator('#requests-empty')).toBeVisible();
  expect(requestStates(world)).toEqual(['completed']);

  world.must('eject', 'VOL001');
  await expect(page.locator('#requests tr button.refuse')).toHaveCount(1, { timeout: 1000 });
  await page.locator('#requests tr button.refuse').click();
  await expect(page.locator('#requests-empty')).toBeVisible();
  expect(requestStates(world)).toEqual(['completed', 'refused']);

  await page.locator('#requests-all').check();
  await expect(page.locator('#requests tr .state')).toHaveText(['refused', 'completed']);
});


// A host that ejects VOLUME through the library and waits for the answer
// (waiting_host): its output so far, and its exit.
function waitingHost(world, volume) {
  const env = Object.assign({}, process.env, { RSMSIM_WORLD: world.world, RSMSIM_IDLE_SECONDS: '300' });
  const child = spawn(process.env.WAITING_HOST, [volume, '30000'], { env });
  let out = '';
  child.stdout.on('data', (data) => { out += data; });
  child.stderr.on('data', (data) => { out += data; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return { output: () => out, exited, kill: () => child.kill('SIGKILL') };
}

test('a host waiting on its eject\'s request is released by the answer in the page', async ({ consolePage: page, world }) => {
  world.must('build-pool', 'LIB1', 'LTO');
  world.must('allocate');
  world.must('label', 'VOL001');
  await page.locator('#tabs a[data-view="requests"]').click();

  for (const [button, result] of [['satisfy', 0], ['refuse', 1223]]) {
    const host = waitingHost(world, 'VOL001');
    try {
      await expect.poll(host.output, { timeout: 10000 }).toMatch(/^waiting \{/);
      const answer = page.locator('#requests tr', { hasText: 'Please remove volume VOL001' }).locator('button.' + button);
      await expect(answer).toHaveCount(1, { timeout: 1000 });
      await page.waitForTimeout(300);
      expect(host.output(), 'the host waits until the operator answers').not.toContain('answered');
      const clicked = Date.now();
      await answer.click();
      expect(await host.exited).toBe(0);
      expect(Date.now() - clicked, 'released within a second').toBeLessThan(1000);
      expect(host.output()).toContain('answered ' + result + '\n');
    } finally {
      host.kill();
    }
  }
  expect(requestStates(world)).toEqual(['completed', 'refused']);
});

// Every request object of a world document, wherever it lies.
function requestsIn(document) {
  if (Array.isArray(document)) return document.flatMap(requestsIn);
  if (!document || typeof document !== 'object') return [];
  if (Array.isArray(document.operatorRequests)) return document.operatorRequests;
  return Object.values(document).flatMap(requestsIn);
}

test('a request\'s age runs from its submission, as rsmhost requests tells it', async ({ page, world, pageErrors }) => {
  world.must('build-pool', 'LIB1', 'LTO');
  world.must('allocate');
  world.must('label', 'VOL001');
  world.must('eject', 'VOL001');
  // The world as it would be had the request come 2 h 5 min ago, in a
  // service started afresh: a page that counted from its own first look
  // would say a few seconds.
  const file = path.join(world.dir, 'aged.json');
  world.must('export', file);
  const document = JSON.parse(fs.readFileSync(file, 'utf8'));
  const requests = requestsIn(document);
  expect(requests).toHaveLength(1);
  requests[0].submitted = Date.now() - (2 * 3600 + 5 * 60 + 10) * 1000;
  fs.writeFileSync(file, JSON.stringify(document));
  world.must('init-world', '--force', '--from', file);
  const address = world.must('web').result.address;

  await page.goto(address);
  await expect(page.locator('#live')).toHaveText('live');
  await page.locator('#tabs a[data-view="requests"]').click();
  await expect(page.locator('#requests tr .age')).toHaveText('2 h 5 min');
  const listed = world.must('requests').result.requests;
  expect(listed).toHaveLength(1);
  expect(Math.floor(listed[0].ageSeconds / 60)).toBe(125);
  const table = spawnSync(process.env.RSMHOST, ['--world', world.world, 'requests'], { encoding: 'utf8' }).stdout;
  expect(table).toMatch(/ 2h5m /);
});
