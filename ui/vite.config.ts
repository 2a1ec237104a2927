import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import type { Plugin } from "vite";
// @ts-expect-error: a plain script without type declarations
import { spriteSheet, SPRITE_FILE } from "./scripts/sprites.mjs";
// @ts-expect-error: a plain script without type declarations
import { crateDigSounds, crateDigSoundtrack, SOUNDTRACK_FILE } from "./scripts/crateDigAudio.mjs";
// @ts-expect-error: a plain script without type declarations
import { crateModel, MODEL_FILE } from "./scripts/crateModel.mjs";

/** The mini game's sprite sheet, drawn at build time and served in development. */
function sprites(): Plugin {
  return {
    name: "quorvelle-sprites",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: SPRITE_FILE, source: spriteSheet() });
    },
    configureServer(server) {
      server.middlewares.use(`/${SPRITE_FILE}`, (_req, res) => {
        res.setHeader("Content-Type", "image/png");
        res.end(spriteSheet());
      });
    },
  };
}

/**
 * Files made by our own generators at build time (never kept in the
 * repository), emitted under their fixed paths and served in development.
 * Each generator runs once per build, on first need.
 */
function generated(name: string, files: () => Map<string, Uint8Array>, types: Record<string, string>): Plugin {
  let made: Map<string, Uint8Array> | null = null;
  const all = () => (made ??= files());
  return {
    name,
    generateBundle() {
      for (const [fileName, source] of all()) this.emitFile({ type: "asset", fileName, source });
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const key = (req.url ?? "").split("?")[0]!.replace(/^\//, "");
        const bytes = key.includes("/") ? all().get(key) : undefined;
        if (!bytes) return next();
        res.setHeader("Content-Type", types[key.slice(key.lastIndexOf("."))] ?? "application/octet-stream");
        res.end(bytes);
      });
    },
  };
}

/** The Crate Dig sounds, their mix and the cinematic's soundtrack. */
const crateDigAudio = () =>
  generated(
    "quorvelle-crate-dig-audio",
    () => new Map([...crateDigSounds(), [SOUNDTRACK_FILE, crateDigSoundtrack()]]),
    { ".wav": "audio/wav", ".json": "application/json", ".m4a": "audio/mp4" },
  );

/** The crate model of the cinematic's 3D scene. */
const crateDigModel = () => generated("quorvelle-crate-model", () => new Map([[MODEL_FILE, crateModel()]]), { ".glb": "model/gltf-binary" });

// The mock core stands in for the program when the page runs under Vite's own
// servers (development, preview, browser tests without the program).
const mock = process.env.QUORVELLE_MOCK === "1";

export default defineConfig({
  plugins: [react(), tailwindcss(), sprites(), crateDigAudio(), crateDigModel()],
  define: { __QUORVELLE_MOCK__: JSON.stringify(mock) },
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
  preview: { port: 4173, strictPort: false, host: "127.0.0.1" },
  build: { outDir: "dist", target: "es2022", chunkSizeWarningLimit: 2000 },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test-setup.ts"],
    // Component tests render whole pages; on a busy shared machine they need room.
    testTimeout: 30000,
    maxWorkers: 4,
  },
});
