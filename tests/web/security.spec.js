// The console's guard, asked as a browser or a page elsewhere would ask.
const http = require('http');
const { test, expect } = require('./fixtures');

function ask(world, { method = 'GET', path = '/api/libraries', headers = {}, body = null }) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port: world.port, method, path, headers }, (response) => {
      let text = '';
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, text }));
    });
    request.on('error', reject);
    if (body) request.write(body);
    request.end();
  });
}

test('the token admits a browser once, as an HttpOnly SameSite=Strict cookie', async ({ world }) => {
  const admitted = await ask(world, { path: '/?token=' + world.token, headers: { Host: '127.0.0.1:' + world.port } });
  expect(admitted.status).toBe(303);
  expect(admitted.headers.location).toBe('/');
  const cookie = admitted.headers['set-cookie'][0];
  expect(cookie).toContain('HttpOnly');
  expect(cookie).toContain('SameSite=Strict');
  const ok = await ask(world, { headers: { Host: '127.0.0.1:' + world.port, Cookie: cookie.split(';')[0] } });
  expect(ok.status).toBe(200);
});

test('requests without the cookie, for another host or from another origin are refused', async ({ world }) => {
  const host = '127.0.0.1:' + world.port;
  const cookie = 'rsmsim_console=' + world.token;
  const cases = [
    { what: 'no cookie', status: 401, headers: { Host: host } },
    { what: 'a wrong token', status: 401, path: '/api/libraries?token=' + '0'.repeat(32), headers: { Host: host } },
    { what: 'a wrong cookie', status: 401, headers: { Host: host, Cookie: 'rsmsim_console=' + '0'.repeat(32) } },
    { what: 'a foreign Host (DNS rebinding)', status: 403, headers: { Host: 'rebound.example:' + world.port, Cookie: cookie } },
    { what: 'the right name on another port', status: 403, headers: { Host: '127.0.0.1:1', Cookie: cookie } },
    { what: 'a cross-origin POST', status: 403, method: 'POST', path: '/api/faults/clear',
      headers: { Host: host, Cookie: cookie, Origin: 'http://evil.example' } },
    { what: 'a POST without an Origin', status: 403, method: 'POST', path: '/api/faults/clear', headers: { Host: host, Cookie: cookie } },
    { what: 'a same-origin POST', status: 200, method: 'POST', path: '/api/faults/clear',
      headers: { Host: host, Cookie: cookie, Origin: 'http://' + host } },
  ];
  for (const c of cases) {
    const answer = await ask(world, c);
    expect(answer.status, c.what).toBe(c.status);
    if (c.status !== 200) expect(JSON.parse(answer.text).error, c.what).toBeTruthy();
  }
});

test('bad input gets a clear error and changes nothing', async ({ world }) => {
  const before = world.must('export').result.document;
  const host = '127.0.0.1:' + world.port;
  const headers = { Host: host, Cookie: 'rsmsim_console=' + world.token, Origin: 'http://' + host };
  const cases = [
    { path: '/api/requests/{00000000-0000-0000-0000-000000000001}/satisfy', body: '{}', status: 409 },
    { path: '/api/requests/nonsense/refuse', body: '{}', status: 400 },
    { path: '/api/cartridges/{00000000-0000-0000-0000-000000000001}/remove', body: '{}', status: 409 },
    { path: '/api/cartridges/{00000000-0000-0000-0000-000000000001}/move', body: '{"pool":"x"}', status: 404 },
    { path: '/api/libraries/{00000000-0000-0000-0000-000000000001}/inject', body: '{"barCode":"NEW1"}', status: 409 },
    { path: '/api/faults', body: '{"op":"NoSuchOperation"}', status: 400 },
    { path: '/api/faults', body: '{"op":"MountNtmsMedia","nth":-1}', status: 400 },
    { path: '/api/faults', body: 'not json', status: 400 },
    { path: '/api/trace', body: '', status: 400 },
    { path: '/api/trace', body: 'shopping list\neggs\n', status: 400 },
  ];
  for (const c of cases) {
    const answer = await ask(world, { method: 'POST', path: c.path, headers, body: c.body });
    expect(answer.status, c.path + ' ' + c.body).toBe(c.status);
    expect(JSON.parse(answer.text).error, c.path).toMatch(/\w/);
  }
  const views = [
    { path: '/api/pools/{00000000-0000-0000-0000-000000000001}/volumes', status: 404 },
    { path: '/api/libraries/{00000000-0000-0000-0000-000000000001}/slots', status: 404 },
    { path: '/api/offline?offset=abc', status: 400 },
    { path: '/api/nothing-here', status: 404 },
  ];
  for (const v of views) {
    const answer = await ask(world, { path: v.path, headers });
    expect(answer.status, v.path).toBe(v.status);
    expect(JSON.parse(answer.text).error, v.path).toMatch(/\w/);
  }
  // An upload beyond the limit is refused whole.
  const oversized = await ask(world, { method: 'POST', path: '/api/trace', headers, body: Buffer.alloc(65 * 1024 * 1024, 0x41) });
  expect(oversized.status).toBe(413);
  expect(JSON.parse(oversized.text).error).toContain('MB');
  expect(world.must('export').result.document).toEqual(before);
});
