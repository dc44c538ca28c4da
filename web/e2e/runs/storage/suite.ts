// Local storage lives in the website-data folder and outlives the process: the runner
// launches the program twice, writing a value in the first run and reading it in the second.
import { args, equal, test } from '../../harness';

interface Args {
  phase: 'write' | 'read';
  value: string;
}

const a = args<Args>();
const KEY = 'e2e_persisted';

if (a.phase === 'write') {
  test('a value is written to local storage', () => {
    equal(localStorage.getItem(KEY), null, 'value before the first run');
    localStorage.setItem(KEY, a.value);
    equal(localStorage.getItem(KEY), a.value, 'value after writing');
  });
} else {
  test('the value written by the previous launch is read back', () => {
    equal(localStorage.getItem(KEY), a.value, 'value from the previous launch');
  });
}
