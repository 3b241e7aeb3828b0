// The friendly label of a job step: the native side reports each step by its command line; the
// panel shows what that step does and keeps the command line as the tooltip. The first
// matching row wins.

import { keyPlatform, type KeyPlatform } from "../../shell/keys";

/** The program that packs a build's fabrication folder into its ZIP. */
const PACK_PROGRAM: Record<KeyPlatform, string> = { mac: "/usr/bin/ditto", linux: "/usr/bin/zip" };

type Rule = [test: (command: string, on: KeyPlatform) => boolean, label: string | ((command: string) => string)];

const has = (part: string) => (command: string) => command.includes(part);

const RULES: readonly Rule[] = [
  [(command) => command.endsWith(" < design_beacon.py"), "Creating the schematic and placing parts"],
  [(command) => /(^|\s)sch erc(\s|$)/.test(command), "Checking the schematic"],
  [has("sch export netlist"), "Reading connections"],
  [has("sch export bom"), "Writing the parts list"],
  [has("sch export pdf"), "Plotting the schematic"],
  [has("pcb drc"), (command) => (command.includes("/before-drc.json") ? "Checking the unrouted board" : "Checking the board")],
  [has("autoroute.py"), "Routing traces"],
  [has("pcb render"), "Rendering the assembly"],
  [has("pcb export glb"), "Building the 3D preview"],
  [has("pcb export step"), "Exporting the STEP model"],
  [has("pcb export pdf"), "Plotting the layers"],
  [has("pcb export gerbers"), "Writing Gerbers"],
  [has("pcb export drill"), "Writing drill files"],
  [has("pcb export pos"), "Writing placement data"],
  [(command, on) => command.startsWith(`${PACK_PROGRAM[on]} `), "Packaging fabrication files"],
  [(command) => command.toLowerCase().includes("freerouting"), "Routing the DSN"],
];

export function stepLabel(command: string, on: KeyPlatform = keyPlatform()): string {
  for (const [test, label] of RULES) {
    if (test(command, on)) return typeof label === "string" ? label : label(command);
  }
  return "Running local tools";
}
