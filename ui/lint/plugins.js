// The lint tools the interface's ESLint configuration (../eslint.config.js) loads. They live in
// this workspace of their own because typescript-eslint parses with the JavaScript compiler API
// of TypeScript 6, while the interface's type check runs TypeScript 7, which has none: npm keeps
// TypeScript 6 and the packages that load it in lint/node_modules, beside the interface's own.
// One of them, ts-api-utils, would be hoisted beside TypeScript 7; the override in
// ../package.json holds it here.
export { default as js } from "@eslint/js";
export { default as reactHooks } from "eslint-plugin-react-hooks";
export { default as tseslint } from "typescript-eslint";
