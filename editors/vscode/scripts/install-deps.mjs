// Installs the package's npm dependencies with `npm ci` when node_modules is missing or was
// installed from another package-lock.json. With --always it installs in any case. A
// folder given as argument (holding a package.json and package-lock.json) is installed
// instead of the package: the build's other Node.js tests use it so.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const folder = process.argv.slice(2).find((a) => !a.startsWith('--'));
const dir = folder ? path.resolve(folder) : path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const stamp = path.join(dir, 'node_modules', '.installed-from-lock');
const lock = createHash('sha256').update(fs.readFileSync(path.join(dir, 'package-lock.json'))).digest('hex');

const installed = fs.existsSync(stamp) ? fs.readFileSync(stamp, 'utf8').trim() : '';
if (installed === lock && !process.argv.includes('--always')) process.exit(0);

const npm = spawnSync('npm', ['ci', '--no-audit', '--no-fund'], { cwd: dir, stdio: 'inherit' });
if (npm.error) {
  console.error(`npm ci could not run: ${npm.error.message} (tools/deps installs npm)`);
  process.exit(1);
}
if (npm.status !== 0) process.exit(npm.status ?? 1);
fs.writeFileSync(stamp, lock + '\n');
