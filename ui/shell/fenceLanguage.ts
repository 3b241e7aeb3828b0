// The code-fence language of a file, for Markdown that quotes project files.

import { baseName } from "./paths";

const BY_NAME: Record<string, string> = {
  dockerfile: "dockerfile",
  makefile: "makefile",
  gnumakefile: "makefile",
};

const BY_EXTENSION: Record<string, string> = {
  ts: "typescript", mts: "typescript", cts: "typescript", tsx: "tsx",
  js: "javascript", mjs: "javascript", cjs: "javascript", jsx: "jsx",
  json: "json", jsonc: "json", md: "markdown", mdx: "markdown",
  py: "python", rs: "rust", go: "go", rb: "ruby", java: "java", kt: "kotlin", kts: "kotlin",
  swift: "swift", m: "objectivec", mm: "objectivec", c: "c", h: "c",
  cpp: "cpp", cc: "cpp", cxx: "cpp", hpp: "cpp", hh: "cpp", hxx: "cpp", cs: "csharp",
  php: "php", sh: "bash", bash: "bash", zsh: "bash", fish: "fish", ps1: "powershell",
  yml: "yaml", yaml: "yaml", toml: "toml", ini: "ini", html: "html", htm: "html",
  css: "css", scss: "scss", sass: "sass", less: "less", sql: "sql", xml: "xml", svg: "xml",
  vue: "vue", svelte: "svelte", lua: "lua", dart: "dart", scala: "scala", r: "r",
  diff: "diff", patch: "diff", graphql: "graphql", gql: "graphql", proto: "protobuf",
  tf: "hcl", hcl: "hcl", ex: "elixir", exs: "elixir", erl: "erlang", hs: "haskell",
  clj: "clojure", zig: "zig", nim: "nim", pl: "perl", vim: "vim", tex: "latex",
};

export function fenceLanguage(path: string): string | undefined {
  const name = baseName(path).toLowerCase();
  if (Object.hasOwn(BY_NAME, name)) return BY_NAME[name];
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return undefined;
  const extension = name.slice(dot + 1);
  return Object.hasOwn(BY_EXTENSION, extension) ? BY_EXTENSION[extension] : undefined;
}
