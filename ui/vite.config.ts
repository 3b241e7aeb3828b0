import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { entryPagePlugin } from "./build/entryPage.ts";

// The CAD reader (public/step-worker.js) loads Open CASCADE's engine as /occt-import-js.js and
// /occt-import-js.wasm. They come from the locked package, with its two licences, into the build
// output under the same names (and are served under them by the development server).
const OCCT_DIST = fileURLToPath(new URL("./node_modules/occt-import-js/dist/", import.meta.url));
const OCCT_FILES = ["occt-import-js.js", "occt-import-js.wasm", "license.occt-import-js.txt", "license.occt.txt"];

function occtEngine(): Plugin {
  return {
    name: "brindlex-occt-engine",
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const name = request.url?.split("?")[0].slice(1) ?? "";
        if (!OCCT_FILES.includes(name)) return next();
        response.setHeader("Content-Type", name.endsWith(".wasm") ? "application/wasm" : name.endsWith(".js") ? "text/javascript" : "text/plain");
        response.end(readFileSync(OCCT_DIST + name));
      });
    },
    generateBundle() {
      for (const name of OCCT_FILES) this.emitFile({ type: "asset", fileName: name, source: readFileSync(OCCT_DIST + name) });
    },
  };
}

// The build output is embedded into the executable; BRINDLEX_UI_OUT lets each native build
// folder keep its own copy. BRINDLEX_ACCOUNT_ORIGIN is the build's account service origin, the
// same value the native side puts in the content security policy (cmake/app_settings.cmake).
// The built page starts its entry once it has loaded (build/entryPage).
export default defineConfig({
  plugins: [react(), entryPagePlugin(), occtEngine()],
  define: { __BRINDLEX_ACCOUNT_ORIGIN__: JSON.stringify(process.env.BRINDLEX_ACCOUNT_ORIGIN ?? "https://auth.brindlex.dev") },
  base: "/",
  // `npm run dev`: the development server a development build's window loads (cmake
  // -DBRINDLEX_DEV_SERVER=ON); the native side admits exactly this origin there.
  server: { host: "127.0.0.1", port: 1430, strictPort: true },
  build: {
    outDir: process.env.BRINDLEX_UI_OUT ?? "dist",
    emptyOutDir: true,
    target: "es2022",
    // No preload links for a chunk's imports: the view keeps no memory cache, so each would be
    // fetched and decoded twice, once for the link and once for the import.
    modulePreload: false,
    sourcemap: false,
    // Scripts in plain ASCII: WebKit keeps a script that holds any character past Latin-1 as
    // UTF-16, twice its size, beside the bytes it was served as; an ASCII one is used as served.
    rolldownOptions: { output: { charset: "ascii" } },
  },
  test: {
    environment: "jsdom",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["**/node_modules/**", "dist/**"],
    setupFiles: ["shell/testing/vitestSetup.ts"],
    // The suite runs beside the native and window tests: on a loaded machine the heavier cases
    // (real board plots, large fixtures) take several seconds; a hang still ends the test.
    testTimeout: 30_000,
  },
});
