// The runs' report: one case per recorded case, a failure marked as such.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { junit } from './junit.js';

test('one case per step, a failure marked as such', () => {
  const xml = junit([
    {
      run: 'burst-pipe',
      cases: [
        { name: '1. Sign up', seconds: 3.21 },
        { name: '2. Sign "in" <again>', seconds: 1, failure: 'a & b' },
        { name: '3. Later', seconds: 0, failure: 'not reached' },
      ],
    },
    { run: 'window', cases: [{ name: 'window: closing\u0001 the window' }] },
  ]);
  assert.equal((xml.match(/<testcase /g) ?? []).length, 4);
  assert.equal((xml.match(/<failure /g) ?? []).length, 2);
  assert.match(xml, /name="2\. Sign &quot;in&quot; &lt;again&gt;"/);
  assert.match(xml, /message="a &amp; b"/);
  assert.match(xml, /classname="shell\.burst-pipe" name="1\. Sign up" time="3\.2"\/>/);
  assert.match(xml, /classname="shell\.window" name="window: closing\? the window"\/>/);
});
