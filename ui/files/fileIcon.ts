// The icon of a file by its name: special names first (.env, git files, containers, licences,
// manifests), then the extension table; each with the theme colour it is drawn in.

export type IconKind =
  | "key" | "git" | "container" | "licence" | "package" | "lock" | "build" | "document" | "file"
  | "apple" | "typescript" | "style" | "python" | "c" | "cpp" | "lua" | "markdown" | "model"
  | "javascript" | "json" | "certificate" | "archive" | "react" | "go" | "dart" | "code" | "database"
  | "font" | "schematic" | "vue" | "shell" | "diff" | "table" | "board" | "swift" | "svelte" | "html"
  | "rust" | "java" | "config" | "image" | "astro" | "dotnet" | "kotlin" | "php" | "graphql" | "audio"
  | "video" | "ruby" | "yaml" | "pdf" | "objc" | "text";

export interface FileIcon {
  kind: IconKind;
  colour: string;
}

const GROUPS: [string, IconKind, string][] = [
  ["blue", "apple", "pbxproj xcscheme xcconfig storyboard xib"],
  ["blue", "typescript", "ts mts cts"],
  ["blue", "style", "css"],
  ["blue", "python", "py pyw pyi"],
  ["blue", "c", "c h"],
  ["blue", "cpp", "cc cpp cxx hpp hh hxx"],
  ["blue", "lua", "lua"],
  ["blue", "markdown", "md mdx markdown"],
  ["blue", "model", "stl glb obj stp step igs iges"],
  ["warn", "javascript", "js mjs cjs"],
  ["warn", "json", "json jsonc json5 jsonl geojson"],
  ["warn", "certificate", "pem key crt cer p12"],
  ["warn", "archive", "zip gz tgz bz2 tar xz zst 7z rar dmg"],
  ["cyan", "react", "jsx tsx"],
  ["cyan", "go", "go"],
  ["cyan", "dart", "dart"],
  ["cyan", "code", "xml xhtml less zig ex exs pl r scala"],
  ["cyan", "database", "sql db sqlite sqlite3"],
  ["cyan", "font", "ttf otf woff woff2"],
  ["cyan", "schematic", "kicad_sch kicad_sym net dsn"],
  ["add", "vue", "vue"],
  ["add", "shell", "sh bash zsh fish ps1 cmd bat"],
  ["add", "diff", "diff patch"],
  ["add", "table", "csv tsv xls xlsx"],
  ["add", "board", "kicad_pro kicad_pcb kicad_mod gbr gerber drl"],
  ["file-orange", "swift", "swift swiftinterface"],
  ["file-orange", "svelte", "svelte"],
  ["file-orange", "html", "html htm"],
  ["file-orange", "rust", "rs"],
  ["file-orange", "java", "java"],
  ["file-orange", "config", "toml"],
  ["file-orange", "image", "svg svgz"],
  ["purple", "astro", "astro"],
  ["purple", "dotnet", "cs fs vb csproj"],
  ["purple", "kotlin", "kt kts"],
  ["purple", "php", "php"],
  ["purple", "graphql", "graphql gql"],
  ["purple", "image", "png jpg jpeg gif webp avif ico icns bmp tif tiff heic psd"],
  ["purple", "audio", "mp3 wav m4a flac ogg aac"],
  ["purple", "video", "mp4 mov webm mkv avi m4v"],
  ["del", "style", "scss sass"],
  ["del", "ruby", "rb"],
  ["del", "yaml", "yaml yml"],
  ["del", "pdf", "pdf"],
  ["text-3", "objc", "m mm"],
  ["text-3", "config", "ini cfg conf config properties plist entitlements strings"],
  ["text-3", "lock", "lock"],
  ["text-3", "text", "txt log rst rtf doc docx"],
];

const BY_EXTENSION = new Map<string, FileIcon>();
for (const [colour, kind, extensions] of GROUPS)
  for (const extension of extensions.split(" ")) BY_EXTENSION.set(extension, { kind, colour });

const BY_NAME: Record<string, FileIcon> = {
  "package.json": { kind: "package", colour: "del" },
  "package-lock.json": { kind: "lock", colour: "text-3" },
  "pnpm-lock.yaml": { kind: "lock", colour: "text-3" },
  makefile: { kind: "build", colour: "text-3" },
  "cmakelists.txt": { kind: "build", colour: "text-3" },
  readme: { kind: "document", colour: "blue" },
};

const COMPOSE = new Set(["compose.yml", "compose.yaml", "docker-compose.yml", "docker-compose.yaml"]);

const withSuffix = (name: string, stem: string) => name === stem || name.startsWith(stem + ".");

export function fileIcon(name: string): FileIcon {
  const lower = (name.split("/").pop() ?? name).toLowerCase();
  if (withSuffix(lower, ".env")) return { kind: "key", colour: "warn" };
  if (/^\.git(ignore|attributes|modules|config)$/.test(lower)) return { kind: "git", colour: "file-orange" };
  if (withSuffix(lower, "dockerfile") || COMPOSE.has(lower)) return { kind: "container", colour: "blue" };
  if (["license", "licence", "copying"].some((stem) => withSuffix(lower, stem))) return { kind: "licence", colour: "text-3" };
  const named = BY_NAME[lower];
  if (named) return named;
  const dot = lower.lastIndexOf(".");
  if (dot > 0) {
    const known = BY_EXTENSION.get(lower.slice(dot + 1));
    if (known) return known;
  }
  return { kind: "file", colour: "text-4" };
}
