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
