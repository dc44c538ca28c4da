// --dev-server: the page comes from the development server, and the bridge serves that origin.
import { equal, ok, test } from '../../harness';

test('the page comes from http://localhost:5173/ with the bridge', async () => {
  equal(window.location.origin, 'http://localhost:5173', 'origin');
  equal(window.__BERTHLARK_SHELL__, true, '__BERTHLARK_SHELL__');
  ok(window.__BERTHLARK_IPC__, 'no __BERTHLARK_IPC__');
  equal(
    await window.__BERTHLARK_IPC__.invoke('plugin:app|version'),
    '1.0.98',
    'plugin:app|version',
  );
});

test('a frame of the same server gets no bridge', async () => {
  const frame = document.createElement('iframe');
  frame.src = '/index.html';
  const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
  document.body.append(frame);
  await loaded;
  equal((frame.contentWindow as Window).__BERTHLARK_IPC__, undefined, "the frame's bridge");
  frame.remove();
});
