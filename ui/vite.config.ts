import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import type { Plugin } from "vite";
// @ts-expect-error: a plain script without type declarations
import { spriteSheet, SPRITE_FILE } from "./scripts/sprites.mjs";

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

// The mock core stands in for the program when the page runs under Vite's own
// servers (development, preview, browser tests without the program).
const mock = process.env.QUORVELLE_MOCK === "1";

export default defineConfig({
  plugins: [react(), tailwindcss(), sprites()],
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
