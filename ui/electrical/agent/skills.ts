// The seven electrical skills: Markdown instructions behind slash commands, bundled as text
// from ui/skills/brindlex-<id>/SKILL, offered in the composer's command menu and the panel's
// Skills view; the prompt that starts one; and the reference pages the Skills view lists.

import { keyPlatform, type KeyPlatform } from "../../shell/keys";
import type { ElectricalSkill } from "../../shell/serviceTypes";
import boardText from "../../skills/brindlex-board/SKILL?raw";
import buildText from "../../skills/brindlex-build/SKILL?raw";
import fabText from "../../skills/brindlex-fab/SKILL?raw";
import modelsText from "../../skills/brindlex-models/SKILL?raw";
import pinoutText from "../../skills/brindlex-pinout/SKILL?raw";
import routeText from "../../skills/brindlex-route/SKILL?raw";
import sourcingText from "../../skills/brindlex-sourcing/SKILL?raw";

export type { ElectricalSkill };

export interface SkillFile {
  /** The front matter's `name` and `description`. */
  name: string;
  description: string;
  /** The text after the front matter, trimmed. */
  body: string;
}

/** Splits a skill file into its front matter and body; a file without front matter is all body. */
export function readSkillFile(text: string): SkillFile {
  const normalised = text.replace(/\r\n/g, "\n");
  const match = /^---\n([\s\S]*?)\n---\n?/.exec(normalised);
  const fields: Record<string, string> = {};
  for (const line of (match?.[1] ?? "").split("\n")) {
    const colon = line.indexOf(":");
    if (colon > 0) fields[line.slice(0, colon).trim()] = line.slice(colon + 1).trim();
  }
  return { name: fields.name ?? "", description: fields.description ?? "", body: normalised.slice(match?.[0].length ?? 0).trim() };
}

const KICAD_CLI = { source: "KiCad CLI", url: "https://docs.kicad.org/9.0/en/cli/cli.html" };

type SkillRow = Omit<ElectricalSkill, "body"> & { text: string };

const ROWS: readonly SkillRow[] = [
  {
    id: "build",
    command: "ee-build",
    title: "Design and route",
    brief: "Design and route a KiCad board, check it and export the project.",
    description: "Build a PCB from a brief with a schematic, checked layout and fabrication files.",
    ...KICAD_CLI,
    text: buildText,
  },
  {
    id: "board",
    command: "ee-board",
    title: "PCB design",
    brief: "Design a KiCad PCB from this brief.",
    description: "Develop a KiCad board from a brief, schematic or existing layout.",
    source: "PCB Editor",
    url: "https://docs.kicad.org/9.0/en/pcbnew/pcbnew.html",
    text: boardText,
  },
  {
    id: "route",
    command: "ee-route",
    title: "Route a board",
    brief: "Route a copy of the board and compare DRC before and after.",
    description: "Route a review copy and check the result against the original.",
    source: "KiCad Routing Tools",
    url: "https://github.com/search?q=KiCadRoutingTools&type=repositories",
    text: routeText,
  },
  {
    id: "pinout",
    command: "ee-pins",
    title: "Firmware handoff",
    brief: "Check the firmware pin definitions against the design.",
    description: "Compare board nets, pin functions and firmware definitions.",
    ...KICAD_CLI,
    text: pinoutText,
  },
  {
    id: "sourcing",
    command: "ee-bom",
    title: "BOM review",
    brief: "Review the bill of materials and flag missing order information.",
    description: "Group fitted parts and check purchasing details and possible substitutes.",
    source: "DigiKey",
    url: "https://www.digikey.com/",
    text: sourcingText,
  },
  {
    id: "models",
    command: "ee-model",
    title: "Find a 3D model",
    brief: "Find a matching 3D model and verify it against the package drawing.",
    description: "Source and verify STEP files beyond the KiCad libraries.",
    source: "3D model conventions",
    url: "https://klc.kicad.org/",
    text: modelsText,
  },
  {
    id: "fab",
    command: "ee-fab",
    title: "Fabrication review",
    brief: "Check this revision and the fabrication files for discrepancies.",
    description: "Compare Gerbers, drill files and assembly outputs to the saved revision.",
    source: "Gerber specification",
    url: "https://www.ucamco.com/en/gerber/downloads",
    text: fabText,
  },
];

export const ELECTRICAL_SKILLS: readonly ElectricalSkill[] = ROWS.map(({ text, ...row }) => ({ ...row, body: readSkillFile(text).body }));

/** The skill files as bundled, by id (their front matter included). */
export const SKILL_FILES: Readonly<Record<string, SkillFile>> = Object.fromEntries(ROWS.map((row) => [row.id, readSkillFile(row.text)]));

/**
 * The prompt that starts a skill: its command and brief, with the design to start from, and a
 * final space for the user's own words.
 */
export function skillPrompt(id: string, design?: string): string {
  const skill = ELECTRICAL_SKILLS.find((entry) => entry.id === id);
  if (!skill) return "";
  const start = design ? ` Start with ${JSON.stringify(design)}.` : "";
  return `/${skill.command} ${skill.brief}${start} `;
}

export interface SkillReference {
  label: string;
  url: string;
}

const KICAD_DOWNLOADS: Record<KeyPlatform, SkillReference> = {
  mac: { label: "KiCad for macOS", url: "https://www.kicad.org/download/macos/" },
  linux: { label: "KiCad for Linux", url: "https://www.kicad.org/download/linux/" },
};

/** The Skills view's list of reference pages, in order. */
export function skillReferences(on: KeyPlatform = keyPlatform()): readonly SkillReference[] {
  return [
    KICAD_DOWNLOADS[on],
    { label: "KiCad libraries", url: "https://www.kicad.org/libraries/" },
    { label: "KiCad Library Conventions", url: "https://klc.kicad.org/" },
    { label: "KiCad IPC API", url: "https://dev-docs.kicad.org/en/apis-and-binding/ipc-api/" },
    { label: "Freerouting CLI", url: "https://github.com/freerouting/freerouting" },
    { label: "Mouser", url: "https://www.mouser.com/" },
    { label: "SnapMagic Search", url: "https://www.snapeda.com/" },
    { label: "Ultra Librarian", url: "https://www.ultralibrarian.com/" },
    { label: "TraceParts", url: "https://www.traceparts.com/" },
  ];
}
