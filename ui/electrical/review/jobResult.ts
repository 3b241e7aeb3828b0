// The Tools view's job result: the issues of a job's DRC and ERC reports, the counts shown above
// them, the texts that follow a job's end, what each output file opens with, and the chat text
// that asks for a review.

import { baseName } from "../../shell/paths";
import { viewOfFile } from "../panel/files";
import type { PanelJob } from "../panel/store";
import { actionOf } from "./actions";

export const ISSUES_SHOWN = 60;
export const MORE_ISSUES = "Open the report to see all issues.";
export const FOLD_AFTER = 6;
export const ROUTED_NOTE = "Review the routed copy in KiCad and check its design rules.";
export const SES_NOTE = "Import the SES into a copy of the original board in KiCad. Refill zones and run DRC before using the result.";
export const REPORTS = ["before-drc.json", "drc.json", "erc.json"] as const;
export type ReportName = (typeof REPORTS)[number];

export interface Issue {
  description: string;
  severity: string;
  items: string[];
}

type Json = Record<string, unknown>;

const list = (value: unknown): Json[] => (Array.isArray(value) ? value.filter((entry): entry is Json => typeof entry === "object" && entry !== null) : []);
const textOf = (value: unknown) => (typeof value === "string" && value ? value : undefined);

function issueOf(entry: Json): Issue {
  return {
    description: textOf(entry.description) ?? textOf(entry.type) ?? "Check design",
    severity: textOf(entry.severity) ?? "warning",
    items: list(entry.items).map((item) => textOf(item.description)).filter((text): text is string => text !== undefined),
  };
}

const ercSheets = (erc: Json) => list(erc.sheets);

export interface ResultFigures {
  issues: Issue[];
  errors: number;
  /** Unconnected items before and after routing, when both reports count them. */
  connections?: { before: number; after: number };
  erc?: number;
  mismatches?: number;
}

/** What the reports say: their issues and the counts of the routed comparison. */
export function resultFigures(reports: Partial<Record<ReportName, Json>>, task: PanelJob["task"]): ResultFigures {
  const drc = reports["drc.json"] ?? reports["before-drc.json"];
  const issues: Issue[] = [];
  if (drc) for (const key of ["violations", "unconnected_items", "schematic_parity"]) issues.push(...list(drc[key]).map(issueOf));
  const erc = reports["erc.json"];
  const ercIssues = erc ? ercSheets(erc).flatMap((sheet) => list(sheet.violations).map(issueOf)) : [];
  issues.push(...ercIssues);
  const figures: ResultFigures = { issues, errors: issues.filter((issue) => issue.severity === "error").length };
  const unconnected = (report: Json | undefined) => (report && Array.isArray(report.unconnected_items) ? report.unconnected_items.length : undefined);
  const before = unconnected(reports["before-drc.json"]);
  const after = unconnected(reports["drc.json"]);
  if (before !== undefined && after !== undefined) {
    figures.connections = { before, after };
    if (erc) figures.erc = ercIssues.length;
    const parity = reports["drc.json"]?.schematic_parity;
    if ((task === "build" || task === "beacon") && Array.isArray(parity)) figures.mismatches = parity.length;
  }
  return figures;
}

const counted = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

export const issueCountText = (figures: ResultFigures) => `${counted(figures.issues.length, "reported issue", "reported issues")} · ${counted(figures.errors, "error", "errors")}`;

/**
 * The report files among a job's outputs, by name. The unrouted board's report stands in for the
 * final one only after a job that finished: a stopped or failed build never reached its last
 * check, and the count before routing is not its result.
 */
export function reportFiles(files: readonly string[], finished = true): Partial<Record<ReportName, string>> {
  const found: Partial<Record<ReportName, string>> = {};
  for (const file of files) {
    const name = baseName(file) as ReportName;
    if ((REPORTS as readonly string[]).includes(name) && !found[name]) found[name] = file;
  }
  if (!finished && !found["drc.json"]) delete found["before-drc.json"];
  return found;
}

export type Opener = "system" | "panel" | "preview";

/** How an output opens: pictures and PDFs with the system, files with a view in the panel
 * (not the placement table), others in the text preview. */
export function openerOf(path: string): Opener {
  if (/\.(png|pdf)$/i.test(path)) return "system";
  if (baseName(path).toLowerCase() !== "positions.csv" && viewOfFile(path) !== undefined) return "panel";
  return "preview";
}

/** The note after a finished routing job, if any. */
export function afterNote(job: PanelJob): string | undefined {
  if (!job.report?.ok) return undefined;
  if (job.task === "freerouting") return SES_NOTE;
  if (job.task === "router" && Object.keys(reportFiles(job.report.files)).length === 0) return ROUTED_NOTE;
  return undefined;
}

export function reviewText(job: PanelJob): string {
  const folder = job.report?.directory ?? "";
  return `Review the ${job.task} output for ${JSON.stringify(job.source)}. Inspect ${JSON.stringify(folder)} locally. Explain remaining issues and propose fixes.\n`;
}

/** The title of the job's task. */
export const jobTitle = (job: PanelJob) => actionOf(job.task).title;

/** A build's own files in its folder, for its links. */
export function buildLinks(job: PanelJob): { label: string; path: string }[] {
  const files = job.report?.files ?? [];
  const find = (test: (path: string) => boolean) => files.find(test);
  const links: { label: string; path: string | undefined }[] = [
    { label: "Board", path: find((path) => /\.kicad_pcb$/i.test(path)) },
    { label: "Schematic", path: find((path) => /\.kicad_sch$/i.test(path)) },
    { label: "3D", path: find((path) => baseName(path) === "assembly.glb") },
    { label: "Gerbers", path: find((path) => baseName(path) === "gerbers.zip") },
  ];
  return links.filter((link): link is { label: string; path: string } => link.path !== undefined);
}

/** The rendered assembly beside a finished build's outputs. */
export function assemblyPicture(job: PanelJob): string | undefined {
  const folder = job.report?.directory;
  if (!folder || !job.report?.ok || (job.task !== "build" && job.task !== "beacon")) return undefined;
  return `${folder}/assembly.png`;
}
