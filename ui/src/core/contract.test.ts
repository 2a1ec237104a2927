import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, expect, it } from "vitest";
// @ts-expect-error plain script module without types
import { checkContract, typeNameOf } from "../../scripts/contract.mjs";

type Result = { ok: boolean; goldens: number; commands: number; output: string };
const check = checkContract as (appDir?: string, dir?: string) => Result;

function fakeApp(files: Record<string, string>): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "quorvelle-contract-"));
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
  return dir;
}

const appInfo = { name: "Quorvelle", version: "1.0.1", build: "release", os: "linux", arch: "x86_64", shell_version: "1", copyright: null };

describe("transfer-object contract", () => {
  it("holds against the core in this checkout", () => {
    const r = check();
    expect(r.output).toBe("");
    expect(r.ok).toBe(true);
  }, 60000);

  it("catches a member the interface does not know and a reply type that drifted", () => {
    const good = fakeApp({
      "tests/golden/AppInfoDto.json": JSON.stringify(appInfo),
      "src/t.cpp": 't.push_back(sync("app_info", "AppInfoDto", f));',
    });
    const bad = fakeApp({
      "tests/golden/app_info.json": JSON.stringify({ ...appInfo, theme: "dark" }),
      "src/t.cpp": 't.push_back(sync("app_info", "AppInfoDto or null", f));',
    });
    const tmp = (d: string) => path.join(d, ".out");
    expect(check(good, tmp(good)).ok).toBe(true);
    const r = check(bad, tmp(bad));
    expect(r.ok).toBe(false);
    expect(r.output).toMatch(/theme/);
    // One error for the golden file, one for the reply type.
    expect(r.output.match(/error TS/g)).toHaveLength(2);
  }, 60000);

  it("names a golden file's type from its file name", () => {
    expect((typeNameOf as (f: string) => string)("x/golden/project_row.json")).toBe("ProjectRowDto");
    expect((typeNameOf as (f: string) => string)("x/golden/ScanEvent.done.json")).toBe("ScanEvent");
  });
});
