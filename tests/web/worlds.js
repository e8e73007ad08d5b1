// Worlds for the browser tests: each in a directory of its own, its
// service started with the console by `rsmhost web`, ended and removed
// after the test, so that parallel runs never meet.
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const RSMHOST = process.env.RSMHOST;
if (!RSMHOST) throw new Error('RSMHOST names the rsmhost to drive the worlds with');

// The service stays while the test may leave it alone for a while.
const env = Object.assign({}, process.env, { RSMSIM_IDLE_SECONDS: '300' });

// rsmhost's JSON document for a command; its exit status beside it.
function rsmhost(world, ...args) {
  const run = spawnSync(RSMHOST, ['--world', world, '--json', ...args], { encoding: 'utf8', env, maxBuffer: 64 << 20 });
  if (run.error) throw run.error;
  let document = null;
  try { document = JSON.parse(run.stdout); } catch (_) { document = null; }
  return { status: run.status, document, stdout: run.stdout, stderr: run.stderr };
}

function must(world, ...args) {
  const run = rsmhost(world, ...args);
  if (run.status !== 0) throw new Error('rsmhost ' + args.join(' ') + ' exited ' + run.status + ': ' + run.stderr + run.stdout);
  return run.document;
}

async function openWorld(initArgs = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'rsm-console-'));
  const world = path.join(dir, 'world.db');
  must(world, 'init-world', ...initArgs);
  const address = must(world, 'web').result.address;
  const url = new URL(address);
  return {
    dir,
    world,
    address,
    origin: url.origin,
    port: Number(url.port),
    token: url.searchParams.get('token'),
    rsmhost: (...args) => rsmhost(world, ...args),
    must: (...args) => must(world, ...args),
    close: () => closeWorld(dir, world),
  };
}

// Ends the world's service (its pid is in the lock file) and removes the world.
async function closeWorld(dir, world) {
  try {
    const pid = Number(fs.readFileSync(world + '.lock', 'utf8').trim());
    if (pid > 0) {
      process.kill(pid, 'SIGTERM');
      for (let i = 0; i < 100; i++) {
        try { process.kill(pid, 0); } catch (_) { break; }
        await new Promise((r) => setTimeout(r, 50));
      }
    }
  } catch (_) { /* no service ran */ }
  fs.rmSync(dir, { recursive: true, force: true });
}

const shots = path.join(process.env.WEB_TEST_OUT || path.join(__dirname, 'results'), 'screenshots');
fs.mkdirSync(shots, { recursive: true });
function screenshotPath(name) { return path.join(shots, name + '.png'); }

module.exports = { openWorld, screenshotPath };
