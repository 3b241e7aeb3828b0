// The records of the electrical commands: the tools and their located paths, a project's design
// files, and one job with the report it answers.

import type { EeToolPaths } from "../../workspace/records";

/** A tool the electrical setup can locate and install. */
export type EeTool = "kicad" | "router" | "freerouting";

/** The task words of `ee_run`'s job. */
export type EeTask = "drc" | "erc" | "bom" | "netlist" | "glb" | "step" | "fabrication" | "router" | "freerouting" | "build" | "beacon";

/** The answer of `ee_tools`. */
export interface EeTools {
  paths: EeToolPaths;
  version: string | null;
  buildCLI: string | null;
  routerVersion: string | null;
  freeroutingVersion: string | null;
  modelLibrary: string | null;
  python: boolean;
  pythonPath: string | null;
  homebrew: boolean;
  systemPython: boolean;
  java: boolean;
  /** The tools a setup can install with this build: every download each needs is in the checked release list. */
  installable: EeTool[];
  /** The folder the router and Freerouting are installed into, as the app uses it. */
  electricalFolder: string | null;
}

/** One design file of `ee_scan`, relative to the project folder; `modified` in milliseconds since 1970 (0: unknown). */
export interface EeScanFile {
  path: string;
  size: number;
  modified: number;
}

/** The answer of `ee_scan`. */
export interface EeScan {
  files: EeScanFile[];
  truncated: boolean;
}

/** The single argument of `ee_run`; `id` is the job's key in progress events and `ee_stop`. */
export interface EeJob {
  id: string;
  task: EeTask;
  /** The design, relative to the root (unused by "beacon"). */
  source: string;
  root: string;
  config: EeToolPaths;
}

/** The answer of `ee_run`. */
export interface JobReport {
  /** The export folder, relative to the root. */
  directory: string;
  log: string;
  ok: boolean;
  files: string[];
}
