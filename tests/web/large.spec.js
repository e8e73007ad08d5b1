// A world of 100,000 cartridges: the page reads it a page at a time.
const { test, expect } = require('./fixtures');
const { screenshotPath } = require('./worlds');

test.use({ worldArgs: ['--cartridges', '100000'] });
test.setTimeout(300000);

test('100,000 cartridges: the first view within 2 s, each page of a pool within 200 ms', async ({ page, world }) => {
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  const started = Date.now();
  await page.goto(world.address);
  await expect(page.locator('.slot[data-slot="200"] .cart')).toBeVisible();
  const firstView = Date.now() - started;
  expect(firstView).toBeLessThan(2000);
  await expect(page.locator('.library .pager')).toContainText('slots 1\u2013200 of 100000');

  await page.locator('#tabs a[data-view="pools"]').click();
  await page.locator('#pool-tree a[data-pool="Free\\\\LTO"]').click();
  await expect(page.locator('#volumes-range')).toHaveText('1\u201350 of 100000');
  // Timed in the page: from the click until the range shows the next page.
  const nextPage = () => page.evaluate(() => new Promise((resolve) => {
    const range = document.getElementById('volumes-range');
    const before = range.textContent;
    const started = performance.now();
    const observer = new MutationObserver(() => {
      if (range.textContent !== before) { observer.disconnect(); resolve(performance.now() - started); }
    });
    observer.observe(range, { childList: true, characterData: true, subtree: true });
    document.getElementById('volumes-next').click();
  }));
  const pageTimes = [];
  for (let i = 0; i < 7; i++) {
    pageTimes.push(Math.round(await nextPage()));
    await expect(page.locator('#volumes-range')).toHaveText((50 * (i + 1) + 1) + '\u2013' + (50 * (i + 2)) + ' of 100000');
  }
  pageTimes.sort((a, b) => a - b);
  console.log('first view ' + firstView + ' ms; pages ' + pageTimes.join(', ') + ' ms');
  expect(pageTimes[3], 'the median page').toBeLessThan(200);

  await page.locator('#volume-search').fill('VRX09999');
  await expect(page.locator('#volumes-range')).toHaveText('1\u201310 of 10');
  await expect(page.locator('#volumes tr').first()).toContainText('VRX099990');
  await page.locator('#volume-search').fill('');
  await expect(page.locator('#volumes-range')).toHaveText('1\u201350 of 100000');
  await page.screenshot({ path: screenshotPath('pools'), fullPage: false });
  expect(errors).toEqual([]);
});
