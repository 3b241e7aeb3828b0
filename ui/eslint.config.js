// ESLint over the interface, for faults rather than form: the JavaScript and TypeScript
// recommended rules and the two React hooks rules (hooks called in the same order on every
// render; effect, memo and callback dependencies complete). Layout and other matters of style
// are left alone. Runs as the CTest test ui_lint (and `npm run lint`); any finding fails it.
import { defineConfig, globalIgnores } from "eslint/config";
import { js, reactHooks, tseslint } from "./lint/plugins.js";

export default defineConfig(
  globalIgnores(["dist/"]),
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    rules: {
      // A leading underscore marks a name kept on purpose (an argument a signature needs, a
      // field left out of a spread), as TypeScript's own unused checks read it.
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrorsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_" },
      ],
      // The interface strips terminal escapes and refuses control characters in names and
      // paths: every control character in its patterns is written out as an escape on purpose.
      "no-control-regex": "off",
      // Style: `let` where `const` would do, and a first value that a try block and its catch
      // both overwrite.
      "prefer-const": "off",
      "no-useless-assignment": "off",
    },
  },
  {
    // The CAD reader runs as a classic worker script.
    files: ["public/**/*.js"],
    languageOptions: { sourceType: "script", globals: { self: "readonly", fetch: "readonly" } },
  },
  {
    linterOptions: { reportUnusedDisableDirectives: "error" },
  },
);
