// The system opener through its binding, and the page's new-window requests. The run's
// desktop sends http, https and mailto links to a recorder (a .desktop handler that appends
// each URL to a file); the runner compares the file with what should have been opened, and
// counts the windows when the page says so.
import { open } from '../../../src/bridge/shell/opener';
import { equal, note, rejection, sleep, test } from '../../harness';

const LINKS_TEXT = 'plugin:opener|open: only http, https and mailto links can be opened';
const PROGRAM_TEXT = 'plugin:opener|open: choosing the program is not supported';

test('an https URL and a mailto link are handed to the system handler', async () => {
  equal(await open('https://example.test/a?b=c#d'), undefined, 'https');
  equal(await open('mailto:crew@example.test'), undefined, 'mailto');
});

for (const path of [
  '/etc/passwd',
  'file:///etc/passwd',
  'javascript:alert(1)',
  'smb://host/share',
]) {
  test(`${path} is refused`, async () => {
    equal(await rejection(open(path)), LINKS_TEXT, 'rejection');
  });
}

test('choosing the program is refused', async () => {
  equal(
    await rejection(open('https://example.test/with', 'other-browser')),
    PROGRAM_TEXT,
    'rejection',
  );
});

// A real click (the runner's xdotool) on an element that covers the page: popups need a
// user gesture. `act` runs inside the click's handler, within that gesture.
async function clicked(step: number, element: HTMLElement, act?: () => void): Promise<void> {
  Object.assign(element.style, { position: 'fixed', inset: '0', zIndex: '1000', display: 'block' });
  document.body.append(element);
  const click = new Promise<void>((resolve) => {
    element.addEventListener('click', () => {
      act?.();
      resolve();
    });
  });
  note(`opener: click ${step}`);
  await Promise.race([
    click,
    sleep(15000).then(() => {
      throw new Error(`no click ${step} arrived`);
    }),
  ]);
  element.remove();
}

test(
  'new-window requests go to the opener when they pass its check',
  async () => {
    const link = document.createElement('a');
    link.href = 'https://example.test/blank';
    link.target = '_blank';
    link.textContent = 'chart';
    await clicked(1, link);
    const opened: unknown[] = [];
    await clicked(2, document.createElement('button'), () => {
      opened.push(window.open('https://example.test/w'));
    });
    await clicked(3, document.createElement('button'), () => {
      opened.push(window.open('file:///etc/passwd'));
    });
    equal(opened.length, 2, 'window.open calls');
    equal(opened[0], null, 'window.open of an https URL');
    equal(opened[1], null, 'window.open of a file URL');
    await sleep(500);
    // The runner counts the program's windows now.
    note('opener: count the windows');
    // Long enough for the runner's count on a busy machine; the count needs the window.
    await sleep(10_000);
  },
  { timeoutMs: 60000 },
);
