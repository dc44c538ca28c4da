// The page probe, run from its source text in a context of its own as the page gets it: what
// it counts as live, and what it lets go.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { createContext, runInContext, type Context } from 'node:vm';
import { grownOrigins, INSTALL_PROBE, READ_PROBE, type ProbeReading } from './probe.js';

function page(): Context & { read: () => ProbeReading } {
  // Subclasses, so that the probe's wraps stay on them and off this process's own EventTarget.
  class Target extends EventTarget {}
  class FakeNode extends Target {
    isConnected = true;
  }
  const ctx = createContext({
    setTimeout,
    setInterval,
    clearTimeout,
    clearInterval,
    EventTarget: Target,
    Node: FakeNode,
    AbortController,
    Event,
    WeakRef,
  });
  runInContext('window = this;', ctx);
  assert.equal(runInContext(`(function () { ${INSTALL_PROBE} })()`, ctx), 'installed');
  return Object.assign(ctx, {
    read: () => runInContext(`(function () { ${READ_PROBE} })()`, ctx) as ProbeReading,
  });
}

const tick = (ms = 5) => new Promise((r) => setTimeout(r, ms));

test('timers: pending ones count; fired, cleared (by either clear) and ended intervals do not', async () => {
  const p = page();
  runInContext(
    `
    t1 = setTimeout(() => {}, 1);          // fires
    t2 = setTimeout(() => {}, 60000);      // stays
    t3 = setTimeout(() => {}, 60000); clearInterval(t3);   // ids are one list
    i1 = setInterval(() => {}, 60000);     // stays
    i2 = setInterval(() => {}, 1); clearTimeout(i2);
  `,
    p,
  );
  await tick(30);
  const r = p.read();
  assert.equal(r.timers, 2);
  assert.deepEqual(
    Object.keys(r.origins)
      .map((o) => o.split(' ')[0])
      .sort(),
    ['interval', 'timeout'],
  );
  runInContext('clearTimeout(t2); clearInterval(i1);', p);
  assert.equal(p.read().timers, 0);
});

test('listeners: added once per (type, phase, function); removed, once, aborted and detached go', () => {
  const p = page();
  runInContext(
    `
    w = new EventTarget();
    f = () => {};
    w.addEventListener('resize', f);
    w.addEventListener('resize', f);                   // a repeat is no new listener
    w.addEventListener('resize', f, true);             // the capture phase is another
    w.addEventListener('resize', f, { capture: true }); // ... the same one again
    w.addEventListener('blur', f, { once: true });
    ac = new AbortController();
    w.addEventListener('focus', f, { signal: ac.signal });
    done = new AbortController(); done.abort();
    w.addEventListener('focus', () => {}, { signal: done.signal }); // never attached
    w.addEventListener('x', null);
    el = new Node();
    el.addEventListener('click', f);
  `,
    p,
  );
  assert.equal(p.read().listeners, 5);
  runInContext('w.removeEventListener("resize", f, false);', p);
  assert.equal(p.read().listeners, 4);
  runInContext('w.removeEventListener("resize", f);', p); // already gone: nothing more
  assert.equal(p.read().listeners, 4);
  runInContext('w.dispatchEvent(new Event("blur")); ac.abort();', p);
  assert.equal(p.read().listeners, 2);
  runInContext('el.isConnected = false;', p);
  const r = p.read();
  assert.equal(r.listeners, 1);
  assert.deepEqual(
    Object.keys(r.origins).map((o) => o.split(' ').slice(0, 2).join(' ')),
    ['listener resize'],
  );
});

test('a second install leaves the first in place', () => {
  const p = page();
  runInContext('setTimeout(() => {}, 60000);', p);
  assert.equal(runInContext(`(function () { ${INSTALL_PROBE} })()`, p), 'already');
  runInContext('setTimeout(() => {}, 60000);', p);
  assert.equal(p.read().timers, 2);
});

test('grownOrigins names what grew, most first, and nothing that shrank', () => {
  const a = {
    timers: 0,
    listeners: 0,
    origins: { 'timeout a': 1, 'listener b': 3, 'timeout c': 2 },
  };
  const b = {
    timers: 0,
    listeners: 0,
    origins: { 'timeout a': 2, 'listener b': 1, 'listener d': 4 },
  };
  assert.deepEqual(grownOrigins(a, b), ['+4 listener d', '+1 timeout a']);
});
