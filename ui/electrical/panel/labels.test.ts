// The friendly labels of job steps, from the command lines the native side reports: the steps of
// each plan as they are written, and the "$ " lines of real job logs (kicad-cli 9.0.8 and the
// test root's 10.0.7, captured from the window: testing/job-logs.txt).

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { stepLabel } from "./labels";

const X = "/work/board/brindlex-exports/build-0a1b2c3d4e";
const CLI = "/usr/bin/kicad-cli";

describe("step labels", () => {
  it.each([
    [`/usr/bin/python3 -I -S - input --libraries /usr/share/kicad < design_beacon.py`, "Creating the schematic and placing parts"],
    [`${CLI} sch erc --format json --output ${X}/erc.json ${X}/input/blink.kicad_sch`, "Checking the schematic"],
    [`${CLI} sch export netlist --format kicadsexpr --output ${X}/connections.net ${X}/input/blink.kicad_sch`, "Reading connections"],
    [`${CLI} sch export bom --exclude-dnp --fields Reference,Value --output ${X}/bom.csv ${X}/input/blink.kicad_sch`, "Writing the parts list"],
    [`${CLI} sch export pdf --output ${X}/schematic.pdf ${X}/input/blink.kicad_sch`, "Plotting the schematic"],
    [`${CLI} pcb drc --format json --schematic-parity --output ${X}/before-drc.json ${X}/input/blink.kicad_pcb`, "Checking the unrouted board"],
    [`${CLI} pcb drc --format json --schematic-parity --refill-zones --save-board --output ${X}/drc.json ${X}/blink.kicad_pcb`, "Checking the board"],
    [`${X}/env/bin/python3.15 -I /data/KiCadRoutingTools-0.24.18/plugins/py_router/autoroute.py ${X}/.routing/source/blink.kicad_pcb ${X}/.routing/blink.kicad_pcb --keep-placement --board-rules --no-bus-step`, "Routing traces"],
    [`${CLI} pcb render --width 1440 --height 1040 --output ${X}/assembly.png ${X}/blink.kicad_pcb`, "Rendering the assembly"],
    [`${CLI} pcb export glb --subst-models --no-dnp --output ${X}/assembly.glb ${X}/blink.kicad_pcb`, "Building the 3D preview"],
    [`${CLI} pcb export step --subst-models --no-dnp --output ${X}/assembly.step ${X}/blink.kicad_pcb`, "Exporting the STEP model"],
    [`${CLI} pcb export pdf --mode-multipage --layers F.Cu,B.Cu --output ${X}/layout.pdf ${X}/blink.kicad_pcb`, "Plotting the layers"],
    [`${CLI} pcb export gerbers --check-zones --no-protel-ext --layers "F.Cu,B.Cu" --output ${X}/fabrication/ ${X}/blink.kicad_pcb`, "Writing Gerbers"],
    [`${CLI} pcb export drill --excellon-separate-th --output ${X}/fabrication/ ${X}/blink.kicad_pcb`, "Writing drill files"],
    [`${CLI} pcb export pos --format csv --units mm --exclude-dnp --output ${X}/positions.csv ${X}/blink.kicad_pcb`, "Writing placement data"],
    // The Linux packing step: the system's zip, flat, links stored as links.
    [`/usr/bin/zip -q -X -D -j -r -y ${X}/gerbers.zip ${X}/fabrication`, "Packaging fabrication files"],
    [`/opt/Freerouting-2.6.0/freerouting-cli -de ${X}/input/blink.dsn -do ${X}/blink.ses`, "Routing the DSN"],
    [`/usr/bin/java -jar /opt/FreeRouting.jar -de a.dsn -do b.ses`, "Routing the DSN"],
    [`/bin/cp a b`, "Running local tools"],
    // zip only as the program itself, with its space: not a path that merely holds it.
    [`/usr/bin/zipcloak x`, "Running local tools"],
    // A design folder named like a step does not make the step: the first matching row wins.
    [`${CLI} sch erc --format json --output /work/freerouting/erc.json /work/freerouting/a.kicad_sch`, "Checking the schematic"],
    [`${CLI} schxerc`, "Running local tools"],
  ])("%s", (command, label) => {
    expect(stepLabel(command, "linux")).toBe(label);
  });

  it("the Mac packs with ditto, so zip there is no packing step", () => {
    expect(stepLabel(`/usr/bin/ditto -c -k --sequesterRsrc ${X}/fabrication ${X}/gerbers.zip`, "mac")).toBe("Packaging fabrication files");
    expect(stepLabel(`/usr/bin/zip -q ${X}/gerbers.zip ${X}/fabrication`, "mac")).toBe("Running local tools");
  });
});

describe("a real job log's command lines", () => {
  // Blocks of "## <kicad version> <task>" followed by the job's "$ " lines.
  const text = readFileSync(join(__dirname, "testing", "job-logs.txt"), "utf8");
  // What comes before the first block is the file's own comment.
  const jobs = text.split(/^## /m).slice(1).map((block) => {
    const [head, ...lines] = block.split("\n");
    return { head, commands: lines.filter((line) => line.startsWith("$ ")).map((line) => line.slice(2)) };
  });
  const expected: Record<string, string[]> = {
    drc: ["Checking the board"],
    erc: ["Checking the schematic"],
    bom: ["Writing the parts list"],
    netlist: ["Reading connections"],
    glb: ["Building the 3D preview"],
    step: ["Exporting the STEP model"],
    fabrication: ["Checking the board", "Writing Gerbers", "Writing drill files", "Writing placement data"],
  };

  it("holds the jobs of both KiCad versions", () => {
    expect(jobs.map((job) => job.head).sort()).toEqual(
      Object.keys(expected).flatMap((task) => [`10.0.7 ${task}`, `9.0.8 ${task}`]).sort(),
    );
  });

  it.each(Object.keys(expected).flatMap((task) => ["9.0.8", "10.0.7"].map((version) => [`${version} ${task}`, task] as const)))("%s", (head, task) => {
    const job = jobs.find((entry) => entry.head === head)!;
    expect(job.commands.map((command) => stepLabel(command, "linux"))).toEqual(expected[task]);
  });
});
