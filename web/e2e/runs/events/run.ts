// Native events delivered to the page as data, in the event test host.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({ shape: 'single', timeLimit: 900, program: 'host' });
