const fs = require('fs');
const path = require('path');
const { test, expect } = require('./fixtures');
const { screenshotPath } = require('./worlds');

test('a trace opened in the page shows its calls, and a failed call its steps', async ({ consolePage: page, world, pageErrors }) => {
  const traceDir = path.join(world.dir, 'trace');
  fs.mkdirSync(traceDir);
  world.must('--trace', traceDir, 'build-pool', 'LIB1', 'LTO');
  world.must('fail', 'AllocateNtmsMedia', '--result', '4312');
  expect(world.rsmhost('--trace', traceDir, 'allocate').status).not.toBe(0);
  // A pause between two hosts' calls, long against the work around it.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  world.must('--trace', traceDir, 'allocate');
  const traceFile = path.join(traceDir, 'rsmDllTrace.txt');

  await page.locator('#tabs a[data-view="trace"]').click();
  await page.locator('#trace-file').setInputFiles(traceFile);
  await expect(page.locator('#trace-info')).toContainText('rsmDllTrace.txt');
  const bars = page.locator('#timeline .bar');
  expect(await bars.count()).toBeGreaterThanOrEqual(3);
  // The session open before the pool was built fails too (147), as it should.
  await expect(page.locator('#timeline .bar.failed')).toHaveCount(2);
  await expect(page.locator('#timeline .bar[data-entry="rsmAllocateFromScratch"]')).toHaveCount(2);
  await expect(page.locator('#trace-legend')).toContainText('call that failed');
  await expect(page.locator('#timeline .break')).toHaveCount(1);

  await page.locator('#timeline .bar.failed[data-entry="rsmAllocateFromScratch"]').click();
  await expect(page.locator('#call-title')).toHaveText('rsmAllocateFromScratch \u2014 failed');
  const failedStep = page.locator('#call-steps tr.failed', { hasText: 'AllocateNtmsMedia' });
  await expect(failedStep).toHaveCount(1);
  await expect(failedStep).toContainText('4312');

  // Zoomed in, the bars outside the window are left out; the whole trace brings them back.
  const all = await bars.count();
  for (let i = 0; i < 4; i++) await page.locator('#zoom-in').click();
  expect(await bars.count()).toBeLessThan(all);
  await page.locator('#zoom-reset').click();
  await expect(bars).toHaveCount(all);
  await page.screenshot({ path: screenshotPath('trace'), fullPage: true });

  // A file that is no trace is refused with a reason, and the picture stays.
  const notATrace = path.join(world.dir, 'notes.txt');
  fs.writeFileSync(notATrace, 'shopping list\neggs\n');
  await page.locator('#trace-file').setInputFiles(notATrace);
  await expect(page.locator('#message')).toContainText('not a trace');
  await expect(page.locator('#timeline .bar.failed')).toHaveCount(2);
  pageErrors.expect(400);
});
