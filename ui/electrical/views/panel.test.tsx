// The panel's views as a person uses them, on a stand-in of the native commands and with the
// design index read in place of its worker: the frame's picks and placeholder, the BOM and Pins
// views on a small board, the Tools view's actions, and a job's result.

import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useEditor } from "../../files/EditorStore";
import { setKeyPlatform } from "../../shell/keys";
import type { ElectricalProfile } from "../../shell/workspace/records";
import { getWorkspace, resetWorkspace, setWorkspace } from "../../shell/workspace/store";
import { eeToolsAnswer } from "../fixtures";
import { indexDesign } from "../index/designIndex";
import { profileOf, resetPanel, sessionOf, updateSession, type PanelJob } from "../panel/store";
import { resetEeToolsState, setEeToolsState } from "../toolsStore";
import { ElectricalPanel } from "./ElectricalPanel";
import { JobResult } from "./JobResult";
import { ToolsView } from "./ToolsView";
import { provideFiles } from "../../files/register";

// The editor's unsaved files, registered as the entry registers the files area.
provideFiles();

const native = vi.hoisted(() => ({
  eeScan: vi.fn(),
  eeRead: vi.fn(),
  eeTools: vi.fn(),
  eeExport: vi.fn(),
  eeStop: vi.fn(async () => null),
  eeRun: vi.fn(),
  eeModel: vi.fn(),
}));
vi.mock("../../shell/native/native", () => ({ directCommands: native, native: { openUrl: vi.fn(), openPath: vi.fn(), reveal: vi.fn(), fsExists: vi.fn() } }));
// The worker's module, read in place: jsdom has no module workers.
vi.mock("../index/indexClient", () => ({
  WORKER_FAILED: "Couldn’t index the design.",
  indexInWorker: async (bytes: ArrayBuffer, csv: boolean) => indexDesign(new Uint8Array(bytes), csv),
}));
vi.mock("./DesignView", () => ({ DesignView: ({ file, mode }: { file: string; mode: string }) => <div data-testid="viewer">{`${mode}:${file}`}</div> }));

const ROOT = "/work/blink";
const BOARD = `(kicad_pcb (version 20241229) (generator "pcbnew")
  (net 0 "") (net 1 "VCC") (net 2 "GND")
  (footprint "Connector:PinHeader_1x02" (layer "F.Cu")
    (property "Reference" "J1") (property "Value" "Conn_01x02")
    (pad "1" thru_hole rect (net 1 "VCC")) (pad "2" thru_hole oval (net 2 "GND")))
  (footprint "Resistor_SMD:R_0603" (layer "F.Cu")
    (property "Reference" "R1") (property "Value" "10k") (property "MPN" "RC0603FR-0710KL")
    (pad "1" smd rect (net 1 "VCC")) (pad "2" smd rect (net 2 "GND")))
  (footprint "Resistor_SMD:R_0603" (layer "B.Cu") (attr smd dnp)
    (property "Reference" "R2") (property "Value" "10k") (property "MPN" "RC0603FR-0710KL")
    (pad "1" smd rect (net 1 "VCC")) (pad "2" smd rect (net 2 "GND"))))`;
const FILES = ["blink.kicad_pcb", "blink.kicad_sch", "bom.csv", "fab/gerbers.zip", "m/case.step"];

const bytes = (text: string) => new TextEncoder().encode(text).buffer;
const setProfile = (electrical: ElectricalProfile) => setWorkspace({ projects: getWorkspace().projects.map((p) => ({ ...p, electrical })) });

beforeEach(() => {
  setKeyPlatform("linux");
  resetWorkspace();
  resetPanel();
  resetEeToolsState();
  useEditor.setState({ open: {} }, true);
  vi.clearAllMocks();
  setWorkspace({ projects: [{ id: "p1", name: "blink", path: ROOT, addedAt: 0 }], activeProjectId: "p1" });
  native.eeScan.mockResolvedValue({ files: FILES.map((path) => ({ path, size: 10, modified: 5 })), truncated: false });
  native.eeTools.mockResolvedValue(eeToolsAnswer({ version: "9.0.8" }));
  native.eeRead.mockImplementation(async (_root: string, path: string) => {
    if (path === "blink.kicad_pcb") return bytes(BOARD);
    throw new Error(`Missing design file: ${path}`);
  });
});
afterEach(cleanup);

describe("the frame", () => {
  it("opens on the scanned board, switches to its schematic and back, and shows a 3D pick as the asset", async () => {
    render(<ElectricalPanel root={ROOT} />);
    expect(await screen.findByTestId("viewer")).toHaveProperty("textContent", "design:blink.kicad_pcb");
    expect(screen.getByRole("button", { name: "Design file" }).textContent).toBe("blink");
    fireEvent.click(screen.getByRole("button", { name: "SCH" }));
    expect(screen.getByTestId("viewer").textContent).toBe("design:blink.kicad_sch");
    // The panel shown for a project without a profile is its first opening: EE mode on.
    expect(profileOf(ROOT)).toMatchObject({ source: "blink.kicad_sch", enabled: true });
    fireEvent.click(screen.getByRole("button", { name: "PCB" }));
    fireEvent.click(screen.getByText("3D"));
    expect(screen.getByTestId("viewer").textContent).toBe("3d:blink.kicad_pcb");
    act(() => updateSession(ROOT, { asset: "fab/gerbers.zip" }));
    // An asset the 3D view does not list falls back to the board.
    expect(screen.getByTestId("viewer").textContent).toBe("3d:blink.kicad_pcb");
    fireEvent.click(screen.getByText("Gerbers"));
    expect(screen.getByTestId("viewer").textContent).toBe("gerbers:fab/gerbers.zip");
  });

  it("choosing Design after a table shows the last drawing again", async () => {
    render(<ElectricalPanel root={ROOT} />);
    await screen.findByTestId("viewer");
    fireEvent.click(screen.getByText("BOM"));
    act(() => {
      setProfile({ ...profileOf(ROOT), source: "bom.csv" });
    });
    fireEvent.click(screen.getByText("Design"));
    expect(screen.getByTestId("viewer").textContent).toBe("design:blink.kicad_pcb");
    expect(profileOf(ROOT).source).toBe("blink.kicad_pcb");
  });

  it("turns EE mode on and off from the head and names the context in the status bar", async () => {
    setProfile({ enabled: true });
    render(<ElectricalPanel root={ROOT} />);
    await screen.findByTestId("viewer");
    const mode = screen.getByRole("button", { name: "EE on" });
    expect(mode.title).toBe("Include the active design, CLI tools and shared pins in agent context. Click to turn off.");
    expect(screen.getByText("Project context on")).toBeTruthy();
    fireEvent.click(mode);
    expect(profileOf(ROOT).enabled).toBe(false);
    expect(screen.getByText("Context off")).toBeTruthy();
    await waitFor(() => expect(screen.getByText("KiCad 9.0.8")).toBeTruthy());
  });

  it("shows a placeholder that drafts with the view's skill", async () => {
    native.eeScan.mockResolvedValue({ files: [], truncated: false });
    render(<ElectricalPanel root={ROOT} />);
    await waitFor(() => expect(sessionOf(ROOT).rev).toBe(1));
    fireEvent.click(screen.getByText("BOM"));
    expect(screen.getByText("Review a bill of materials")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Draft with agent" }));
    expect(getWorkspace().composerInsert?.text).toBe("/ee-bom Review the bill of materials and flag missing order information. ");
  });
});

describe("BOM and Pins on the board", () => {
  it("groups the board's parts with the DNP badge and exports what the filter shows", async () => {
    native.eeExport.mockResolvedValue("brindlex-exports/data-0123456789/bom.csv");
    setProfile({ enabled: true, source: "blink.kicad_pcb" });
    updateSession(ROOT, { view: "bom" });
    render(<ElectricalPanel root={ROOT} />);
    await screen.findByText("J1");
    const rows = () => [...document.querySelectorAll(".ee-bom tbody tr")].map((row) => [...row.querySelectorAll("td")].map((cell) => cell.textContent));
    expect(rows()).toEqual([
      ["1", "J1", "Conn_01x02", "—", "PinHeader_1x02"],
      ["1", "R1", "10k", "RC0603FR-0710KL", "R_0603"],
      ["DNP", "R2", "10k", "RC0603FR-0710KL", "R_0603"],
    ]);
    expect(screen.getByText("2 fitted · 3 groups")).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "BOM filter" }), { target: { value: "fitted" } });
    expect(rows().map((row) => row[1])).toEqual(["J1", "R1"]);
    fireEvent.click(screen.getByRole("button", { name: "Export filtered BOM as CSV" }));
    await waitFor(() => expect(native.eeExport).toHaveBeenCalled());
    const [root, name, text] = native.eeExport.mock.calls[0];
    expect([root, name]).toEqual([ROOT, "bom.csv"]);
    expect(text.split("\r\n").slice(1, 3)).toEqual([
      '"J1","1","Conn_01x02","Connector:PinHeader_1x02","","","No","",""',
      '"R1","1","10k","Resistor_SMD:R_0603","","RC0603FR-0710KL","No","",""',
    ]);
    fireEvent.click(screen.getByText("R1"));
    fireEvent.click(screen.getByRole("button", { name: "Locate on drawing" }));
    expect(sessionOf(ROOT)).toMatchObject({ view: "design", focus: { kind: "part", value: "R1" } });
  });

  it("maps a pad on its first edit, flags a changed connection and keeps the export back until it is reviewed", async () => {
    setProfile({
      enabled: true,
      source: "blink.kicad_pcb",
      maps: [{ source: "blink.kicad_pcb", modified: 1, pins: [{ ref: "R1", pad: "1", signal: "", net: "OLD", type: "", name: "SENSE", gpio: "4", note: "" }] }],
    });
    updateSession(ROOT, { view: "pins" });
    render(<ElectricalPanel root={ROOT} />);
    await screen.findByText("J1.1");
    expect(screen.getByText("R1.1 changed or disappeared. Review the mapping.")).toBeTruthy();
    expect(screen.getByText("Review 1 changes")).toBeTruthy();
    expect(screen.getByRole("button", { name: /^Export/ }).hasAttribute("disabled")).toBe(true);
    fireEvent.change(screen.getByRole("textbox", { name: "Firmware name of J1.1" }), { target: { value: "VIN" } });
    expect(profileOf(ROOT).maps?.[0].pins.map((pin) => `${pin.ref}.${pin.pad}:${pin.name}`)).toEqual(["R1.1:SENSE", "J1.1:VIN"]);
    expect(profileOf(ROOT).pinSource).toBe("blink.kicad_pcb");
    fireEvent.click(screen.getByRole("button", { name: "Accept change" }));
    expect(profileOf(ROOT).maps?.[0].pins[0]).toMatchObject({ net: "VCC", name: "SENSE", gpio: "4" });
    expect(screen.queryByText(/Review \d+ changes/)).toBeNull();
    expect(screen.getByRole("button", { name: /^Export/ }).hasAttribute("disabled")).toBe(false);
  });
  it("says how many pins chat gets when the map is past the context's budget", async () => {
    const pins = Array.from({ length: 400 }, (_, i) => ({ ref: "U9", pad: String(i), signal: "", net: `N${i}`, type: "", name: i % 2 ? "" : `P${i}`, gpio: i % 2 ? "" : String(i), note: "x".repeat(40) }));
    setProfile({ enabled: true, source: "blink.kicad_pcb", pinSource: "blink.kicad_pcb", maps: [{ source: "blink.kicad_pcb", modified: 1, pins }] });
    updateSession(ROOT, { view: "pins" });
    render(<ElectricalPanel root={ROOT} />);
    const note = await screen.findByText(/^Chat includes \d+ of 400 pins, with named assignments first\. Export JSON to share the entire map\.$/);
    const kept = Number(/includes (\d+)/.exec(note.textContent!)![1]);
    expect(kept).toBeGreaterThan(50);
    expect(kept).toBeLessThan(200);
    cleanup();
    setProfile({ ...profileOf(ROOT), enabled: false });
    render(<ElectricalPanel root={ROOT} />);
    await screen.findByText("J1.1");
    expect(screen.queryByText(/^Chat includes/)).toBeNull();
    expect(screen.getByText("EE context off. Mappings stay local.")).toBeTruthy();
  });
});

describe("the Tools view", () => {
  it("asks to save an edited board first, but not for the Beacon", async () => {
    native.eeScan.mockResolvedValue({ files: FILES.map((path) => ({ path, size: 10, modified: 5 })), truncated: false });
    setEeToolsState({ tools: eeToolsAnswer() });
    setProfile({ enabled: true, source: "blink.kicad_pcb" });
    updateSession(ROOT, { files: FILES.map((path) => ({ path, size: 10, modified: 5 })) });
    useEditor.setState({ open: { [`${ROOT}/blink.kicad_sch`]: { root: ROOT, path: `${ROOT}/blink.kicad_sch`, dirty: true } as never } });
    render(<ToolsView root={ROOT} />);
    const subtitle = (title: string) => screen.getByText(title).closest("button")!;
    expect(subtitle("Check board").textContent).toBe("Check boardSave the open file first.");
    expect(subtitle("Check board").hasAttribute("disabled")).toBe(true);
    expect(subtitle("Mechanical model").hasAttribute("disabled")).toBe(false);
    expect(subtitle("Check schematic").textContent).toBe("Check schematicSave the open file first.");
    expect(subtitle("Build Beacon").hasAttribute("disabled")).toBe(false);
    expect(screen.getByText("For Freerouting, export a Specctra DSN from KiCad’s PCB Editor and rescan the project.")).toBeTruthy();
  });

  it("shows a job's reports, folds more than six outputs and hides Stop while its setup runs", async () => {
    const folder = "brindlex-exports/build-0123456789";
    const files = ["Beacon.kicad_pcb", "Beacon.kicad_sch", "before-drc.json", "drc.json", "erc.json", "assembly.glb", "gerbers.zip"].map((name) => `${folder}/${name}`);
    const reports: Record<string, unknown> = {
      [`${folder}/before-drc.json`]: { violations: [], unconnected_items: [{}, {}, {}] },
      [`${folder}/drc.json`]: { violations: [{ description: "Clearance", severity: "error", items: [{ description: "Pad 1" }] }], unconnected_items: [], schematic_parity: [] },
      [`${folder}/erc.json`]: { sheets: [{ violations: [{ type: "pin_not_driven" }] }] },
    };
    native.eeRead.mockImplementation(async (_root: string, path: string) => {
      if (path in reports) return bytes(JSON.stringify(reports[path]));
      throw new Error("no picture");
    });
    const job: PanelJob = { id: "j1", task: "beacon", source: "Beacon.kicad_pcb", report: { directory: folder, ok: true, log: "Exit 0\n", files } };
    render(<JobResult root={ROOT} job={job} />);
    expect(await screen.findByText("2 reported issues · 1 error")).toBeTruthy();
    expect(screen.getByText("Open connections 3 → 0")).toBeTruthy();
    expect(screen.getByText("ERC 1")).toBeTruthy();
    expect(screen.getByText("Mismatches 0")).toBeTruthy();
    expect(screen.getByText("7 output files")).toBeTruthy();
    expect(screen.getByText("Finished")).toBeTruthy();
    cleanup();

    // A check that could not read its board saved no report: it counts nothing, rather than
    // reading as a clean board; nor does an export that makes no report.
    for (const ended of [
      { id: "j3", task: "drc", source: "broken.kicad_pcb", report: { directory: "brindlex-exports/drc-1", ok: false, log: "Failed to load board\n\nExit 3\n", files: [] } },
      { id: "j4", task: "bom", source: "blink.kicad_sch", report: { directory: "brindlex-exports/bom-1", ok: true, log: "Exit 0\n", files: ["brindlex-exports/bom-1/bom.csv"] } },
    ] satisfies PanelJob[]) {
      render(<JobResult root={ROOT} job={ended} />);
      await act(async () => undefined);
      expect(screen.getByText("Command log")).toBeTruthy();
      expect(screen.queryByText(/reported issues/)).toBeNull();
      cleanup();
    }

    setEeToolsState({ setup: { owner: "j2", tool: "router", stage: "Downloading", bytes: 0, total: 0, stopping: false } });
    render(<JobResult root={ROOT} job={{ id: "j2", task: "router", source: "blink.kicad_pcb" }} />);
    expect(screen.getByText("Waiting for setup…")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Stop" })).toBeNull();
  });

  it("a job that ends under the pointer reads as failed, and ignores the click meant for Stop", async () => {
    const now = vi.spyOn(performance, "now").mockReturnValue(1_000);
    const { reveal } = (await import("../../shell/native/native")).native as unknown as { reveal: ReturnType<typeof vi.fn> };
    reveal.mockResolvedValue(null);
    setEeToolsState({ tools: eeToolsAnswer({ modelLibrary: null }) });
    const running: PanelJob = { id: "j5", task: "glb", source: "video.kicad_pcb", progress: { index: 1, total: 1, label: "Building the 3D preview", command: "/usr/bin/kicad-cli pcb export glb" } };
    const { rerender } = render(<JobResult root={ROOT} job={running} />);
    expect(screen.getByRole("button", { name: "Stop" })).toBeTruthy();
    const log = [
      "$ /usr/bin/kicad-cli pcb export glb --subst-models --no-dnp --output /w/x/assembly.glb /w/video.kicad_pcb",
      "File not found: ${KICAD6_3DMODEL_DIR}/Resistor_SMD.3dshapes/R_1206_3216Metric.wrl",
      "Could not add 3D model for C38.",
      "Binary GLTF file '/w/x/assembly.glb' created.",
      "No model for filename '/w/libs/subclick_horiz.wrl'.",
      "",
      "Exit 2",
      "",
    ].join("\n");
    rerender(<JobResult root={ROOT} job={{ ...running, report: { directory: "brindlex-exports/glb-1", ok: false, log, files: ["brindlex-exports/glb-1/assembly.glb"] } }} />);
    expect(screen.getByText("Failed")).toBeTruthy();
    expect(screen.queryByText("Stopped")).toBeNull();
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toBe(
      "Building the 3D preview failed with exit status 2.No model for filename '/w/libs/subclick_horiz.wrl'.KiCad’s standard 3D models are missing: install the kicad-packages3d package.",
    );
    // The button that took Stop's place does nothing for the moment after the end...
    const outputs = screen.getByRole("button", { name: "Show outputs in File Manager" });
    now.mockReturnValue(1_300);
    fireEvent.click(outputs);
    expect(reveal).not.toHaveBeenCalled();
    // ...and works once the person can have seen it.
    now.mockReturnValue(2_000);
    fireEvent.click(outputs);
    expect(reveal).toHaveBeenCalledWith(`${ROOT}/brindlex-exports/glb-1`);
    now.mockRestore();
  });

  it("the saved builds' selector keeps its place while a job runs, so the result stays under the pointer", () => {
    const build = "brindlex-exports/beacon-0123456789";
    const saved = ["Beacon.kicad_pcb", "Beacon.kicad_sch", "drc.json", "erc.json", "assembly.glb", "gerbers.zip"].map((name) => ({ path: `${build}/${name}`, size: 10, modified: 5 }));
    setEeToolsState({ tools: eeToolsAnswer() });
    updateSession(ROOT, { files: [...FILES.map((path) => ({ path, size: 10, modified: 5 })), ...saved], job: { id: "j7", task: "drc", source: "blink.kicad_pcb" } });
    render(<ToolsView root={ROOT} />);
    const selector = () => document.querySelector<HTMLSelectElement>('[aria-label="Saved builds"]');
    expect(selector()).not.toBeNull();
    expect(selector()!.disabled).toBe(true);
    expect(selector()!.className).toBe("ee-held-place");
    act(() => updateSession(ROOT, { job: { ...sessionOf(ROOT).job!, report: { directory: "brindlex-exports/drc-1", ok: true, log: "", files: [] } } }));
    expect(selector()!.disabled).toBe(false);
    expect(selector()!.className).toBe("");
    expect([...selector()!.options].map((option) => option.textContent)[0]).toBe("Latest run");
  });

  it("a stopped Beacon build counts no issue it did not reach", async () => {
    const folder = "brindlex-exports/beacon-0123456789";
    native.eeRead.mockImplementation(async (_root: string, path: string) => {
      if (path.endsWith("before-drc.json")) return bytes(JSON.stringify({ violations: [], unconnected_items: [{}, {}, {}, {}] }));
      throw new Error("no file");
    });
    const job: PanelJob = {
      id: "j6",
      task: "beacon",
      source: "Beacon.kicad_pcb",
      report: { directory: folder, ok: false, log: "$ /usr/bin/python3.15 -I autoroute.py a b\nStopped", files: [`${folder}/before-drc.json`, `${folder}/Beacon.kicad_pcb`] },
    };
    render(<JobResult root={ROOT} job={job} />);
    expect(screen.getByText("Stopped")).toBeTruthy();
    await act(async () => undefined);
    expect(screen.queryByText(/reported issue/)).toBeNull();
    expect(screen.queryByText(/Open connections/)).toBeNull();
  });
});
