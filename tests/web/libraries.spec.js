const { test, expect } = require('./fixtures');
const { screenshotPath } = require('./worlds');

test('the library picture shows the world and follows a host without a reload', async ({ consolePage: page, world }) => {
  const slots = page.locator('.library[data-library="LIB1"] .slot');
  await expect(slots).toHaveCount(20);
  await expect(page.locator('.slot .cart')).toHaveCount(12);
  await expect(page.locator('.slot[data-slot="1"] .cart')).toHaveText('VRX001');
  await expect(page.locator('.drive')).toHaveCount(4);
  await expect(page.locator('.cart.allocated')).toHaveCount(0);

  world.must('build-pool', 'LIB1', 'LTO');
  world.must('allocate');
  // The host's allocation reaches the page through the events stream.
  await expect(page.locator('.cart.allocated')).toHaveCount(1, { timeout: 1000 });
  await expect(page.locator('#pool-legend')).toContainText('Pools\\Main\\LIB1');
  world.must('mount');
  await expect(page.locator('.drive .cart')).toHaveText(['VRX001'], { timeout: 1000 });
  await expect(page.locator('.slot[data-slot="1"] .cart')).toHaveCount(0);

  await page.locator('.slot[data-slot="5"] .cart').hover();
  await expect(page.locator('#tooltip')).toContainText('Bar code VRX005');
  await expect(page.locator('#tooltip')).toContainText('Pool Free\\LTO');
  await page.screenshot({ path: screenshotPath('libraries'), fullPage: true });
});

test('remove and inject go through the operator calls, and a refusal changes nothing', async ({ consolePage: page, world, pageErrors }) => {
  await page.locator('.slot[data-slot="3"] .cart').click();
  await page.locator('#cp-remove').click();
  await expect(page.locator('.slot[data-slot="3"] .cart')).toHaveCount(0);
  await expect(page.locator('.library[data-library="(offline)"] .cart', { hasText: 'VRX003' })).toHaveCount(1);
  const shown = world.must('show', '--map');
  expect(JSON.stringify(shown.result)).toContain('VRX003');

  // A slot that is taken refuses the cartridge: the page says why, the world stays.
  const lib = page.locator('.library[data-library="LIB1"]');
  await lib.locator('.inject-barcode').fill('VRX003');
  await lib.locator('.inject-slot').fill('1');
  await lib.locator('button[type=submit]').click();
  await expect(page.locator('#message')).toBeVisible();
  await expect(page.locator('.slot[data-slot="1"] .cart')).toHaveText('VRX001');
  pageErrors.expect(409);

  await lib.locator('.inject-slot').fill('3');
  await lib.locator('button[type=submit]').click();
  await expect(page.locator('.slot[data-slot="3"] .cart')).toHaveText('VRX003');
  await expect(page.locator('#message')).toBeHidden();
});
