// The editor side of vorn scripts: starts the language server (`vornkit lsp` over stdio),
// provides the compile task, and offers to claim .src files where another extension took them.
import * as fs from 'node:fs';
import * as path from 'node:path';
import * as vscode from 'vscode';
import { LanguageClient, LanguageClientOptions, ServerOptions } from 'vscode-languageclient/node';

const LANGUAGE = 'vorn';
const COMPILER_MATCHERS = ['$vorn', '$vorn-noline'];

let client: LanguageClient | undefined;

function settings(): vscode.WorkspaceConfiguration {
  return vscode.workspace.getConfiguration('vorn');
}

export function activate(context: vscode.ExtensionContext): void {
  context.subscriptions.push(
    vscode.tasks.registerTaskProvider('vorn', new CompileTaskProvider()),
    vscode.commands.registerCommand('vorn.restartServer', restartServer),
    vscode.commands.registerCommand('vorn.claimSrcFiles', claimSrcFiles),
    vscode.workspace.onDidChangeConfiguration((e) => {
      if (['vorn.server', 'vorn.bltinDef', 'files.encoding'].some((s) => e.affectsConfiguration(s))) {
        void restartServer();
      }
    }),
    vscode.workspace.onDidOpenTextDocument((doc) => offerToClaim(context, doc)),
  );
  vscode.workspace.textDocuments.forEach((doc) => offerToClaim(context, doc));
  void startServer();
}

export function deactivate(): Thenable<void> | undefined {
  return client?.stop();
}

// ---------------------------------------------------------------------------------------
// Language server

async function startServer(): Promise<void> {
  if (!settings().get<boolean>('server.enable', true)) return;
  const command = settings().get<string>('server.path', '').trim() || 'vornkit';
  // Checked first so that a missing program gets one plain message, not the client's
  // generic connection error.
  if (!findProgram(command)) {
    showStartFailure(command, 'was not found');
    return;
  }
  // No transport is named: a command's stdio is the default, and naming it would add --stdio.
  const serverOptions: ServerOptions = { command, args: ['lsp'] };
  const clientOptions: LanguageClientOptions = {
    documentSelector: [
      { scheme: 'file', language: LANGUAGE },
      { scheme: 'untitled', language: LANGUAGE },
    ],
    initializationOptions: { encoding: scriptEncoding(), bltinDef: bltinDefPath() },
    synchronize: { fileEvents: vscode.workspace.createFileSystemWatcher('**/{bltin.def,vorn.toml}') },
  };
  const started = new LanguageClient('vorn', 'Vorn language server', serverOptions, clientOptions);
  try {
    await started.start();
    client = started;
  } catch (err) {
    showStartFailure(command, `failed: ${err instanceof Error ? err.message : String(err)}`);
    try {
      await started.dispose();
    } catch {
      // a client that never started has nothing left to stop
    }
  }
}

async function restartServer(): Promise<void> {
  const running = client;
  client = undefined;
  if (running) await running.stop();
  await startServer();
}

function showStartFailure(command: string, what: string): void {
  const open = 'Open Settings';
  const off = 'Turn Server Off';
  const text =
    `The vorn language server could not start: "${command} lsp" ${what}. ` +
    'Set "vorn.server.path" to the vornkit program, or turn the server off with "vorn.server.enable"; ' +
    'highlighting and the compile task work without it.';
  void vscode.window.showErrorMessage(text, open, off).then((choice) => {
    if (choice === open) void vscode.commands.executeCommand('workbench.action.openSettings', 'vorn.server');
    if (choice === off) void settings().update('server.enable', false, vscode.ConfigurationTarget.Global);
  });
}

// A name without a folder is looked up on PATH, as spawning it would.
function findProgram(command: string): string | undefined {
  const isFile = (p: string) => {
    try {
      return fs.statSync(p).isFile();
    } catch {
      return false;
    }
  };
  if (command.includes('/') || command.includes('\\')) return isFile(command) ? command : undefined;
  const suffixes = process.platform === 'win32' ? (process.env.PATHEXT ?? '.EXE').split(';').concat('') : [''];
  for (const dir of (process.env.PATH ?? '').split(path.delimiter).filter(Boolean)) {
    for (const suffix of suffixes) {
      const candidate = path.join(dir, command + suffix);
      if (isFile(candidate)) return candidate;
    }
  }
  return undefined;
}

// The server reads and measures script text in the encoding the editor opens scripts with.
function scriptEncoding(): string {
  return vscode.workspace.getConfiguration('files', { languageId: LANGUAGE }).get<string>('encoding', 'shiftjis');
}

function bltinDefPath(): string | null {
  const value = settings().get<string>('bltinDef', '').trim();
  if (!value) return null;
  const folder = vscode.workspace.workspaceFolders?.[0];
  return path.isAbsolute(value) || !folder ? value : path.join(folder.uri.fsPath, value);
}

// ---------------------------------------------------------------------------------------
// Compile task

interface CompileTaskDefinition extends vscode.TaskDefinition {
  file?: string;
  flags?: string[];
  restricted?: boolean;
}

class CompileTaskProvider implements vscode.TaskProvider {
  provideTasks(): vscode.Task[] {
    return [compileTask({ type: 'vorn' }, vscode.TaskScope.Workspace)];
  }

  resolveTask(task: vscode.Task): vscode.Task | undefined {
    const scope = task.scope ?? vscode.TaskScope.Workspace;
    return task.definition.type === 'vorn' ? compileTask(task.definition as CompileTaskDefinition, scope) : undefined;
  }
}

function compileTask(def: CompileTaskDefinition, scope: vscode.WorkspaceFolder | vscode.TaskScope): vscode.Task {
  let file = def.file ?? '${file}';
  if (def.file && !def.file.startsWith('${') && !path.isAbsolute(def.file) && typeof scope === 'object') {
    file = path.join(scope.uri.fsPath, def.file);
  }
  // The compiler reads bltin.def from its current folder, so it runs in the script's folder.
  // It gets the script's full path, which it repeats in its error lines, so the problem
  // matchers find the file whatever folder the task started in.
  const cwd = def.file ? path.dirname(file) : '${fileDirname}';
  // Full mode needs the program name to be exactly vorn_d: the configured folder goes on
  // PATH instead of into the command.
  const dir = settings().get<string>('compiler.directory', '').trim();
  const env = dir ? { PATH: dir + path.delimiter + (process.env.PATH ?? '') } : undefined;
  const program = def.restricted ? 'vorn' : 'vorn_d';
  const execution = new vscode.ShellExecution(program, [...(def.flags ?? []), file], { cwd, env });
  const name = def.file ? `compile ${path.basename(def.file)}` : 'compile current script';
  const task = new vscode.Task(def, scope, name, 'vorn', execution, COMPILER_MATCHERS);
  task.group = vscode.TaskGroup.Build;
  return task;
}

// ---------------------------------------------------------------------------------------
// Claiming .src files

const NEVER_ASK = 'vorn.neverOfferToClaim';
let offered = false;

// A .src file with a bltin.def beside it is almost surely a script (the compiler needs that
// file in the script's folder). If another extension took it, ask once per session.
function offerToClaim(context: vscode.ExtensionContext, doc: vscode.TextDocument): void {
  if (offered || doc.uri.scheme !== 'file' || doc.languageId === LANGUAGE) return;
  if (!doc.fileName.toLowerCase().endsWith('.src') || context.workspaceState.get<boolean>(NEVER_ASK)) return;
  if (!fs.existsSync(path.join(path.dirname(doc.fileName), 'bltin.def'))) return;
  offered = true;
  const yes = 'Open as Scripts';
  const never = 'Never in This Workspace';
  void vscode.window
    .showInformationMessage(
      `${path.basename(doc.fileName)} has a bltin.def beside it but opened as "${doc.languageId}". ` +
        'Open .src files in this workspace as vorn scripts?',
      yes,
      never,
    )
    .then((choice) => {
      if (choice === yes) void claimSrcFiles();
      if (choice === never) void context.workspaceState.update(NEVER_ASK, true);
    });
}

// Writes "*.src": "vorn" into the workspace's files.associations, which outranks any
// extension's claim, and switches the .src files already open.
async function claimSrcFiles(): Promise<void> {
  const files = vscode.workspace.getConfiguration('files');
  const inWorkspace = vscode.workspace.workspaceFolders !== undefined;
  const target = inWorkspace ? vscode.ConfigurationTarget.Workspace : vscode.ConfigurationTarget.Global;
  const inspected = files.inspect<Record<string, string>>('associations');
  const current = (inWorkspace ? inspected?.workspaceValue : inspected?.globalValue) ?? {};
  await files.update('associations', { ...current, '*.src': LANGUAGE }, target);
  for (const doc of vscode.workspace.textDocuments) {
    if (doc.fileName.toLowerCase().endsWith('.src') && doc.languageId !== LANGUAGE) {
      await vscode.languages.setTextDocumentLanguage(doc, LANGUAGE);
    }
  }
}
