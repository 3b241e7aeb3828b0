// @vitest-environment node
// The electrical context of one prompt with a full pin map (2,048 named pins), as the agent
// runtime builds it for every turn in EE mode: the stores read, pins weighed and cut to the
// budget, the JSON escaped. Run by bench/ee_index_bench.py beside the index reader.

import { bench, describe } from "vitest";
import { electricalContext } from "../electrical/agent/context";
import { eeToolsAnswer } from "../electrical/fixtures";
import { updateSession } from "../electrical/panel/store";
import { setEeToolsState } from "../electrical/toolsStore";
import type { Pin, Project, Thread } from "../shell/workspace/records";

const pins: Pin[] = Array.from({ length: 2048 }, (_, i) => ({
  ref: `U${1 + (i >> 7)}`,
  pad: String(1 + (i & 127)),
  signal: `P${String.fromCharCode(65 + (i % 8))}${i % 16}`,
  net: `/mcu/NET_${i}`,
  type: "bidirectional",
  name: `SIGNAL_${i}`,
  gpio: `GPIO${i % 48}`,
  note: i % 3 === 0 ? "pulled up <3.3 V>" : "",
}));
const project: Project = {
  id: "p1", name: "board", path: "/work/board", addedAt: 0,
  electrical: { enabled: true, source: "hw/main.kicad_pcb", pinSource: "hw/main.kicad_pcb", firmware: "fw", maps: [{ source: "hw/main.kicad_pcb", modified: 1, pins }] },
};
const thread: Thread = { id: "t1", projectId: "p1", title: "t", createdAt: 0, updatedAt: 0, provider: "claude", model: "", effort: "", access: "edits", sessions: {}, status: "idle" };
setEeToolsState({ tools: eeToolsAnswer({ version: "10.0.7" }) });
updateSession("/work/board", { files: Array.from({ length: 400 }, (_, i) => ({ path: `hw/sheet${i}.kicad_sch`, size: 1, modified: 1 })) });

describe("the electrical context with 2,048 named pins", () => {
  bench("electricalContext", () => {
    if (!electricalContext(project, thread, false)?.includes("omittedPins")) throw new Error("the pins were not cut");
  }, { time: 1000 });
});
