// The glyph of each file icon kind, drawn in the theme colour `fileIcon` chose. A tree row shows
// its glyph as one masked element rather than an SVG of its own: each glyph's SVG is drawn once
// (from the same icon set the rest of the interface uses) into a style rule, so a folder of
// thousands of files builds and lays out one element per icon instead of several.

import {
  Archive, Box, Braces, Code, Container, Cpu, Database, Diff, File, FileCode, FileImage, FileJson, FileLock,
  FileMusic, FileSpreadsheet, FileText, FileVideo, Folder, FolderOpen, GitBranch, Hammer, KeyRound, Package,
  Scale, Settings2, ShieldCheck, Terminal, Type, Zap,
} from "lucide-react";
import type { ComponentType } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { fileIcon, type IconKind } from "./fileIcon";

type Glyph = ComponentType<{ size?: number }>;

const GLYPHS: Partial<Record<IconKind, Glyph>> = {
  key: KeyRound, git: GitBranch, container: Container, licence: Scale, package: Package, lock: FileLock,
  build: Hammer, document: FileText, markdown: FileText, text: FileText, pdf: FileText, json: FileJson,
  certificate: ShieldCheck, archive: Archive, database: Database, font: Type, schematic: Zap, board: Cpu,
  shell: Terminal, diff: Diff, table: FileSpreadsheet, config: Settings2, image: FileImage, audio: FileMusic,
  video: FileVideo, model: Box, javascript: Braces, typescript: Braces, react: Code,
};

const ALL: Glyph[] = [...new Set([...Object.values(GLYPHS), File, FileCode, Folder, FolderOpen])];

/** Draws every glyph once, with the icon set's own components, into one style rule each. */
function glyphRules(): Map<Glyph, string> {
  const classes = new Map<Glyph, string>();
  const host = document.createElement("div");
  const root = createRoot(host);
  flushSync(() => root.render(ALL.map((Each, index) => <Each key={index} size={24} />)));
  const rules: string[] = [];
  [...host.children].forEach((svg, index) => {
    const name = `file-glyph-${index}`;
    const image = `url("data:image/svg+xml,${encodeURIComponent(svg.outerHTML)}")`;
    rules.push(`.${name} { -webkit-mask-image: ${image}; mask-image: ${image}; }`);
    classes.set(ALL[index], name);
  });
  root.unmount();
  const style = document.createElement("style");
  style.dataset.glyphs = "files";
  style.textContent = rules.join("\n");
  document.head.append(style);
  return classes;
}

// Drawn when this module loads, never during a render (a render cannot flush another root).
const CLASSES = glyphRules();

function GlyphMark({ glyph, size, colour }: { glyph: Glyph; size: number; colour: string }) {
  return <span className={`file-glyph ${CLASSES.get(glyph) ?? ""}`} aria-hidden style={{ width: size, height: size, color: `var(--${colour})` }} />;
}

export function FileGlyph({ name, size = 14 }: { name: string; size?: number }) {
  const icon = fileIcon(name);
  return <GlyphMark glyph={GLYPHS[icon.kind] ?? (icon.kind === "file" ? File : FileCode)} size={size} colour={icon.colour} />;
}

export function FolderGlyph({ open, size = 14 }: { open: boolean; size?: number }) {
  return <GlyphMark glyph={open ? FolderOpen : Folder} size={size} colour="text-3" />;
}
