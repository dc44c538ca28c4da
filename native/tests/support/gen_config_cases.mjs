#!/usr/bin/env node
// Runs the configuration generator over many inputs in one process, for its test (a process
// start per input took minutes on a loaded machine):
//   node gen_config_cases.mjs CASES.json
// CASES.json is [[ARG, ...], ...], each one run's command line. Prints a JSON array with one
// {status, output} per run: status 1 and the "gen-config: ..." lines the program prints when
// it finds problems, else status 0 and no output.
import { readFileSync } from 'node:fs';
import { generate } from '../../tools/gen-config.mjs';

const runs = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const results = runs.map((argv) => {
  const problems = generate(argv);
  return {
    status: problems.length > 0 ? 1 : 0,
    output: problems.map((p) => `gen-config: ${p}\n`).join(''),
  };
});
process.stdout.write(JSON.stringify(results));
