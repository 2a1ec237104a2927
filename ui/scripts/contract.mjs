// Holds the interface's transfer-object types against the core: every golden
// JSON file the core's tests keep (one per transfer object, under a "golden"
// folder of app/) must be assignable, as a literal, to the type of the same
// name, with no member missing or left over; and every command of the core's
// table must have the reply type the interface expects for it. Writes a
// TypeScript file of such assignments and type checks it.
// Usage: node scripts/contract.mjs  (exit 0 when the two sides agree)

import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const repo = path.resolve(ui, "..");
const app = path.join(repo, "app");
const outDir = path.join(ui, ".contract");

function walk(dir, pick, out = []) {
  if (!fs.existsSync(dir)) return out;
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p, pick, out);
    else if (pick(p)) out.push(p);
  }
  return out;
}

/** "project_row" or "ProjectRowDto" → "ProjectRowDto". */
export function typeNameOf(file) {
  const base = path.basename(file).split(".")[0];
  if (/^[A-Z]/.test(base)) return base;
  const pascal = base.replace(/(^|_)([a-z0-9])/g, (_, __, c) => c.toUpperCase());
  return pascal.endsWith("Dto") ? pascal : `${pascal}Dto`;
}

/** A reply type as the core's table writes it → TypeScript. */
export function replyType(text) {
  const t = text.trim();
  let m;
  if ((m = /^(.*) or null$/.exec(t))) return `(${replyType(m[1])}) | null`;
  if ((m = /^array of (.*)$/.exec(t))) return `(${replyType(m[1])})[]`;
  if (t === "null") return "null";
  if (/^(integer|unsigned integer|number|i64|u64)$/.test(t)) return "number";
  if (t === "string") return "string";
  if (t === "boolean") return "boolean";
  return `D.${t}`;
}

export function buildCheck(appDir = app) {
  const lines = [
    'import type * as D from "../src/core/dto";',
    "type Equal<A, B> = (<T>() => T extends A ? 1 : 2) extends <T>() => T extends B ? 1 : 2 ? true : false;",
    "function same<_T extends true>() {}",
    "void same;",
  ];
  const goldens = walk(appDir, (p) => p.endsWith(".json") && p.split(path.sep).includes("golden"));
  for (const file of goldens) {
    const name = typeNameOf(file);
    const rel = path.relative(appDir, file);
    lines.push(`// ${rel}`, `export const golden_${lines.length}: D.${name} = ${fs.readFileSync(file, "utf8").trim()};`);
  }
  const sources = walk(path.join(appDir, "src"), (p) => p.endsWith(".cpp"));
  let commands = 0;
  for (const file of sources) {
    const text = fs.readFileSync(file, "utf8");
    for (const m of text.matchAll(/\b(?:sync|async)\(\s*"([a-z_0-9]+)",\s*"([^"]+)"/g)) {
      commands++;
      lines.push(`same<Equal<D.Replies["${m[1]}"], ${replyType(m[2])}>>(); // ${m[1]}: ${m[2]}`);
    }
  }
  return { text: lines.join("\n") + "\n", goldens: goldens.length, commands };
}

/** Writes the check and type checks it; answers whether the two sides agree. */
export function checkContract(appDir = app, dir = outDir) {
  const { text, goldens, commands } = buildCheck(appDir);
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, "check.ts"), text.replace("../src/core/dto", path.join(ui, "src/core/dto").replaceAll("\\", "/")));
  fs.writeFileSync(
    path.join(dir, "tsconfig.json"),
    JSON.stringify({
      compilerOptions: { strict: true, noEmit: true, target: "ES2022", module: "ESNext", moduleResolution: "bundler", skipLibCheck: true, types: [] },
      files: ["check.ts"],
    }),
  );
  try {
    execFileSync(path.join(ui, "node_modules/.bin/tsc"), ["-p", path.join(dir, "tsconfig.json")], { encoding: "utf8", stdio: "pipe" });
    return { ok: true, goldens, commands, output: "" };
  } catch (e) {
    return { ok: false, goldens, commands, output: String(e.stdout ?? e) };
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const r = checkContract();
  if (!r.ok) {
    console.error(r.output);
    console.error(`contract: the interface's types and the core disagree (${r.goldens} golden files, ${r.commands} commands checked)`);
    process.exit(1);
  }
  console.log(`contract: ${r.goldens} golden files and ${r.commands} command replies agree`);
}
