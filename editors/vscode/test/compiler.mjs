// Runs the built compiler the way the compile task does: in the script's folder, which holds
// bltin.def, with the script named by its full path.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { packageDir } from './textmate.mjs';

export const repoDir = path.resolve(packageDir, '..', '..');
// CTest names the build's bin folder; run by hand, the normal build's is used.
export const binDir = process.env.VORN_BIN ?? path.join(repoDir, 'build', 'bin');
export const examplesDir = path.join(repoDir, 'examples');

export function scratchDir(t, name = 'vorn-editor-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), name));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// source: a string, or a Buffer of the exact bytes. Returns { status, stdout, stderr, script }.
export function compile(dir, source, { name = 'prog.src', bltin = '', args = [], program = 'vorn_d' } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  const script = path.join(dir, name);
  fs.writeFileSync(script, source);
  fs.writeFileSync(path.join(dir, 'bltin.def'), bltin);
  // Full mode needs the program name to be exactly vorn_d, so it is found on PATH.
  const env = { ...process.env, PATH: binDir + path.delimiter + process.env.PATH };
  const run = spawnSync(program, [...args, script], { cwd: dir, env, encoding: 'latin1' });
  if (run.error) throw run.error;
  return { status: run.status, stdout: run.stdout, stderr: run.stderr, script };
}
