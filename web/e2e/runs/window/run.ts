// The program as a user sees it, driven through WebKitWebDriver: its window, heading, the window
// facilities, port 3030 answering 404, and closing the window.
import { drive } from '../../runner/drive.js';
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  steps: (run) => drive(run, 'window', { listener: 404 }),
});
