// The test fixture: a fresh world with its console open in the page, and
// the page's console errors gathered, of which there must be none.
const base = require('@playwright/test');
const { openWorld } = require('./worlds');

const test = base.test.extend({
  worldArgs: [[], { option: true }],
  world: async ({ worldArgs }, use) => {
    const world = await openWorld(worldArgs);
    await use(world);
    await world.close();
  },
  // The page's console errors.  The browser logs every refused request,
  // so a test that makes the service refuse one says so (expect(status)).
  pageErrors: async ({ page }, use) => {
    const errors = [];
    page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
    page.on('pageerror', (error) => errors.push(String(error)));
    const expected = [];
    await use({ expect: (status) => expected.push(status) });
    const refusal = (status) => new RegExp('the server responded with a status of ' + status + '\\b');
    const unexpected = errors.filter((text) => {
      const at = expected.findIndex((status) => refusal(status).test(text));
      if (at < 0) return true;
      expected.splice(at, 1);
      return false;
    });
    base.expect(unexpected, 'the page logs no console error').toEqual([]);
  },
  consolePage: async ({ page, world, pageErrors }, use) => {
    await page.goto(world.address);
    await base.expect(page.locator('#live')).toHaveText('live');
    await use(page);
  },
});

module.exports = { test, expect: base.expect };
