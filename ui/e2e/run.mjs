// Runs the end-to-end tests against the engine's --serve mode, bounded in time.
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { engineBin, uiDir } from './engine.mjs';
import { run } from './harness.mjs';
import { tests as appTests } from './app.e2e.mjs';
import { tests as fileTests } from './files.e2e.mjs';
import { tests as editingTests } from './editing.e2e.mjs';
import { tests as inputTests } from './input.e2e.mjs';
import { tests as dialogTests } from './dialogs.e2e.mjs';
import { tests as ribbonTests } from './ribbon.e2e.mjs';
import { tests as keyTests } from './keys.e2e.mjs';
import { tests as printTests } from './print.e2e.mjs';
import { tests as aiTests } from './ai.e2e.mjs';
import { tests as vbaTests } from './vba.e2e.mjs';
import { tests as condfmtTests } from './condfmt.e2e.mjs';
import { tests as filterTests } from './filter.e2e.mjs';
import { tests as findTests } from './find.e2e.mjs';
import { tests as noteTests } from './notes.e2e.mjs';
import { tests as commentTests } from './comments.e2e.mjs';
import { tests as backstageTests } from './backstage.e2e.mjs';
import { tests as optionsTests } from './options.e2e.mjs';
import { tests as recorderTests } from './recorder.e2e.mjs';
import { tests as auditTests } from './audit.e2e.mjs';
import { tests as dataTests } from './data.e2e.mjs';
import { tests as scriptTests } from './script.e2e.mjs';
import { tests as chartTests } from './charts.e2e.mjs';
import { tests as tableTests } from './tables.e2e.mjs';

const TOTAL_MS = 20 * 60 * 1000;
const watchdog = setTimeout(() => {
  console.log('e2e: overall time limit reached');
  process.exit(2);
}, TOTAL_MS);

if (!existsSync(resolve(uiDir, 'dist/index.html'))) {
  console.log('e2e: ui/dist is missing; run `npm run build` first');
  process.exit(1);
}
if (!existsSync(engineBin)) {
  console.log(`e2e: engine not found at ${engineBin} (set TELVO_BIN)`);
  process.exit(1);
}
console.log(`e2e: ${engineBin}`);
const { passed, failed } = await run([...appTests, ...fileTests, ...editingTests, ...inputTests, ...dialogTests, ...ribbonTests, ...keyTests, ...printTests, ...aiTests, ...vbaTests, ...condfmtTests, ...filterTests, ...findTests, ...noteTests, ...backstageTests, ...optionsTests, ...recorderTests, ...auditTests, ...dataTests, ...scriptTests, ...chartTests, ...commentTests, ...tableTests]);
clearTimeout(watchdog);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
