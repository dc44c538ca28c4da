// The stand-ins are linted with the front end's rules (web/eslint.config.js), as Node programs.
import web, { nodeGlobals } from '../web/eslint.config.js';

export default [
  ...web,
  { ignores: ['node_modules/', 'https-fixture/'] },
  { files: ['**/*.{js,mjs,ts}'], languageOptions: { globals: nodeGlobals } },
];
