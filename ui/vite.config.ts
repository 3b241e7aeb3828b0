import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The build output is embedded into the executable; BRINDLEX_UI_OUT lets each native build
// folder keep its own copy.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: process.env.BRINDLEX_UI_OUT ?? "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
  },
  test: {
    environment: "jsdom",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
  },
});
