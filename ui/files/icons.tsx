// The glyph of each file icon kind, drawn in the theme colour `fileIcon` chose.

import {
  Archive, Box, Braces, Code, Container, Cpu, Database, Diff, File, FileCode, FileImage, FileJson, FileLock,
  FileMusic, FileSpreadsheet, FileText, FileVideo, Folder, FolderOpen, GitBranch, Hammer, KeyRound, Package,
  Scale, Settings2, ShieldCheck, Terminal, Type, Zap,
} from "lucide-react";
import type { ComponentType } from "react";
import { fileIcon, type IconKind } from "./fileIcon";

type Glyph = ComponentType<{ size?: number; style?: React.CSSProperties; "aria-hidden"?: boolean }>;

const GLYPHS: Partial<Record<IconKind, Glyph>> = {
  key: KeyRound, git: GitBranch, container: Container, licence: Scale, package: Package, lock: FileLock,
  build: Hammer, document: FileText, markdown: FileText, text: FileText, pdf: FileText, json: FileJson,
  certificate: ShieldCheck, archive: Archive, database: Database, font: Type, schematic: Zap, board: Cpu,
  shell: Terminal, diff: Diff, table: FileSpreadsheet, config: Settings2, image: FileImage, audio: FileMusic,
  video: FileVideo, model: Box, javascript: Braces, typescript: Braces, react: Code,
};

export function FileGlyph({ name, size = 14 }: { name: string; size?: number }) {
  const icon = fileIcon(name);
  const Glyph = GLYPHS[icon.kind] ?? (icon.kind === "file" ? File : FileCode);
  return <Glyph size={size} aria-hidden style={{ color: `var(--${icon.colour})`, flexShrink: 0 }} />;
}

export function FolderGlyph({ open, size = 14 }: { open: boolean; size?: number }) {
  const Glyph = open ? FolderOpen : Folder;
  return <Glyph size={size} aria-hidden style={{ color: "var(--text-3)", flexShrink: 0 }} />;
}
