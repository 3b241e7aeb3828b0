// @vitest-environment node
// Model references: the standard library references a board names, a footprint's model found
// among the project's files, and the asset a linked model loads from.

import { describe, expect, it } from "vitest";
import { MODEL_LIMITS, modelAsset, resolveModelReference, standardModelRefs } from "./models";

const PROJECT = ["hw/models/Relay.STEP", "hw/models/Switch.wrl", "hw/board.kicad_pcb", "models/Relay.step", "lib/Package_SO.3dshapes/SOIC-8.step", "hw/sub/Box.stp"];

describe("resolveModelReference", () => {
  it.each([
    ["${KIPRJMOD}/models/Switch.wrl", "hw/board.kicad_pcb", "hw/models/Switch.wrl"],
    ["${KIPRJMOD}\\models\\Switch.wrl", "hw/board.kicad_pcb", "hw/models/Switch.wrl"],
    ["models/./Switch.wrl", "hw/board.kicad_pcb", "hw/models/Switch.wrl"],
    ["sub/../models/Switch.wrl", "hw/board.kicad_pcb", "hw/models/Switch.wrl"],
    ["../models/Relay.step", "hw/board.kicad_pcb", "models/Relay.step"],
    ["../../models/Relay.step", "hw/board.kicad_pcb", undefined],
    // Case and the step/stp/wrl/vrml family are one name.
    ["models/relay.step", "hw/board.kicad_pcb", "hw/models/Relay.STEP"],
    ["models/Switch.step", "hw/board.kicad_pcb", "hw/models/Switch.wrl"],
    ["models/Switch.vrml", "hw/board.kicad_pcb", "hw/models/Switch.wrl"],
    // A bare name anywhere in the project, when only one file has it.
    ["Box.step", "hw/board.kicad_pcb", "hw/sub/Box.stp"],
    ["Relay.step", "x/board.kicad_pcb", undefined],
    // Folders or variables that did not resolve find nothing.
    ["missing/Box.step", "hw/board.kicad_pcb", undefined],
    ["${KICAD9_3DMODEL_DIR}/Package_SO.3dshapes/SOIC-8.step", "hw/board.kicad_pcb", undefined],
    ["/usr/share/kicad/3dmodels/Switch.wrl", "hw/board.kicad_pcb", undefined],
    ["", "hw/board.kicad_pcb", undefined],
  ])("%s from %s", (reference, design, expected) => {
    expect(resolveModelReference(reference, design, PROJECT)).toBe(expected);
  });
});

describe("standardModelRefs", () => {
  const board = (...paths: string[]) => `(kicad_pcb ${paths.map((p) => `(footprint "x" (model "${p}" (offset (xyz 0 0 0))))`).join(" ")})`;

  it.each([
    ["${KICAD9_3DMODEL_DIR}/Resistor_SMD.3dshapes/R_0603_1608Metric.step", ["@kicad/Resistor_SMD.3dshapes/R_0603_1608Metric.step"]],
    ["${KICAD10_3DMODEL_DIR}/LED_SMD.3dshapes/LED_0603.wrl", ["@kicad/LED_SMD.3dshapes/LED_0603.wrl"]],
    ["${KISYS3DMOD}/Connector.3dshapes/J.VRML", ["@kicad/Connector.3dshapes/J.VRML"]],
    ["${KICAD_3DMODEL_DIR}/Resistor_SMD.3dshapes/R.step", []],
    ["${KICAD9_3DMODEL_DIR}/Resistor_SMD/R.step", []],
    ["${KICAD9_3DMODEL_DIR}/My Lib.3dshapes/R.step", []],
    ["${KICAD9_3DMODEL_DIR}/Lib.3dshapes/sub/R.step", []],
    ["${KICAD9_3DMODEL_DIR}/Lib.3dshapes/R.glb", []],
    ["${KIPRJMOD}/models/Relay.step", []],
  ])("%s", (path, expected) => {
    expect(standardModelRefs(board(path), [])).toEqual(expected);
  });

  it("leaves out references a project copy stands in for, and repeats", () => {
    const text = board("${KICAD9_3DMODEL_DIR}/Package_SO.3dshapes/SOIC-8.wrl", "${KICAD9_3DMODEL_DIR}/R.3dshapes/R.step", "${KICAD9_3DMODEL_DIR}/R.3dshapes/R.step");
    expect(standardModelRefs(text, PROJECT)).toEqual(["@kicad/R.3dshapes/R.step"]);
  });

  it("stops at 512 references, below 1,999 with the project's models, and reads no huge board", () => {
    const many = board(...Array.from({ length: 600 }, (_, i) => `\${KICAD9_3DMODEL_DIR}/L.3dshapes/M${i}.step`));
    expect(standardModelRefs(many, [])).toHaveLength(MODEL_LIMITS.standard);
    const project = Array.from({ length: 1990 }, (_, i) => `m/${i}.step`);
    expect(standardModelRefs(many, project)).toHaveLength(1999 - 1990);
    expect(standardModelRefs(many + " ".repeat(MODEL_LIMITS.boardText), [])).toEqual([]);
  });
});

describe("modelAsset", () => {
  const assets = ["@kicad/Resistor_SMD.3dshapes/R_0603_1608Metric.step", "hw/models/Switch.wrl", "lib/Package_SO.3dshapes/SOIC-8.step"];
  it.each([
    ["${KICAD9_3DMODEL_DIR}/Resistor_SMD.3dshapes/R_0603_1608Metric.step", "@kicad/Resistor_SMD.3dshapes/R_0603_1608Metric.step"],
    ["${KICAD9_3DMODEL_DIR}/Resistor_SMD.3dshapes/R_0805.step", undefined],
    ["${KICAD9_3DMODEL_DIR}/Package_SO.3dshapes/SOIC-8.wrl", "lib/Package_SO.3dshapes/SOIC-8.step"],
    ["${KIPRJMOD}/models/Switch.wrl", "hw/models/Switch.wrl"],
    ["models/Missing.wrl", undefined],
  ])("%s", (reference, expected) => {
    expect(modelAsset(reference, "hw/board.kicad_pcb", assets)).toBe(expected);
  });
});
