const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { test, expect } = require('./fixtures');

// rsmhost on a world as an operator runs it: its printed text.
function operator(world, ...args) {
  const run = spawnSync(process.env.RSMHOST, ['--world', world, ...args], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error('rsmhost ' + args.join(' ') + ' exited ' + run.status + ': ' + run.stderr);
  return run.stdout;
}

test('the address that service start --web prints opens the console', async ({ page, pageErrors }) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rsm-service-web-'));
  const world = path.join(dir, 'world.db');
  try {
    operator(world, 'init-world');
    const printed = operator(world, 'service', 'start', '--web');
    const address = /open (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)/.exec(printed);
    expect(address, printed).not.toBeNull();

    await page.goto(address[1]);
    await expect(page.locator('#live')).toHaveText('live');
    await expect(page.locator('.slot .cart')).toHaveCount(12);

    const status = operator(world, 'service', 'status');
    const url = new URL(address[1]);
    expect(status).toContain('http://127.0.0.1:' + url.port + '/');
    expect(status).not.toContain(url.searchParams.get('token'));
    await page.goto('about:blank'); // the page lets go of its events before the service ends
  } finally {
    spawnSync(process.env.RSMHOST, ['--world', world, 'service', 'stop']);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
