const { test, expect } = require('./fixtures');
const { screenshotPath } = require('./worlds');

test('a fault rehearsed in the page answers the next host call, and the Work view shows it', async ({ consolePage: page, world }) => {
  world.must('build-pool', 'LIB1', 'LTO');
  await page.locator('#tabs a[data-view="faults"]').click();
  await page.locator('#fault-op').selectOption('AllocateNtmsMedia');
  await page.locator('#fault-result').fill('4312');
  await page.locator('#fault-form button[type=submit]').click();
  const pending = page.locator('#faults tr');
  await expect(pending).toHaveCount(1);
  await expect(pending).toContainText('AllocateNtmsMedia');
  await expect(pending).toContainText('4312 (object not found)');
  await page.screenshot({ path: screenshotPath('faults'), fullPage: true });

  const failed = world.rsmhost('allocate');
  expect(failed.status).not.toBe(0);
  expect(JSON.stringify(failed.document.calls)).toContain('4312');
  await expect(pending).toHaveCount(0, { timeout: 1000 });
  // The fault answered once: the next allocation succeeds.
  world.must('allocate');

  await page.locator('#tabs a[data-view="work"]').click();
  const allocations = page.locator('#work tr[data-op="AllocateNtmsMedia"]');
  await expect(allocations).toHaveCount(2);
  await expect(page.locator('#work tr[data-op="OpenNtmsSession"]')).toHaveCount(3);
  await expect(allocations.nth(1)).toContainText('4312 (object not found)');
  await expect(allocations.nth(1)).toHaveClass(/failed/);
  await expect(allocations.nth(0)).toContainText('0 (success)');
  // The client is the application that opened the session.
  await expect(allocations.nth(0).locator('td').last()).not.toHaveText('\u2014');
  await page.screenshot({ path: screenshotPath('work'), fullPage: true });

  // Clear forgets what is pending.
  await page.locator('#tabs a[data-view="faults"]').click();
  await page.locator('#fault-op').selectOption('MountNtmsMedia');
  await page.locator('#fault-nth').fill('0');
  await page.locator('#fault-form button[type=submit]').click();
  await expect(pending).toContainText('every call');
  await page.locator('#fault-clear').click();
  await expect(page.locator('#faults-empty')).toBeVisible();
  expect(world.must('show').result).toBeTruthy();
});
