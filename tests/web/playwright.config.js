// The console's browser tests: the system's Chromium, headless, driven by
// Playwright.  RSMHOST names the rsmhost to drive worlds with, and
// WEB_TEST_OUT where the run leaves its results and screenshots (both set
// by the ctest entry).
const { defineConfig } = require('@playwright/test');
const path = require('path');

const out = process.env.WEB_TEST_OUT || path.join(__dirname, 'results');

module.exports = defineConfig({
  testDir: __dirname,
  testMatch: '*.spec.js',
  outputDir: path.join(out, 'artifacts'),
  timeout: 120000,
  workers: 3,
  reporter: [['list']],
  use: {
    browserName: 'chromium',
    headless: true,
    actionTimeout: 10000,
    viewport: { width: 1280, height: 860 },
    launchOptions: {
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      // As root the browser's sandbox cannot start; the pages are our own.
      args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
    },
  },
});
