// The seven skill files as bundled: their front matter, headings and required instructions, the
// prompt that starts a skill, and the expansion of a typed skill command with the real texts.

import { describe, expect, it } from "vitest";
import { expandSkillCommand } from "../../agents/prompt/prompt";
import { ELECTRICAL_SKILLS, readSkillFile, SKILL_FILES, skillPrompt, skillReferences } from "./skills";

const skill = (id: string) => ELECTRICAL_SKILLS.find((entry) => entry.id === id)!;

describe("the skill files", () => {
  it("are the seven commands in their order", () => {
    expect(ELECTRICAL_SKILLS.map((entry) => [entry.id, entry.command])).toEqual([
      ["build", "ee-build"],
      ["board", "ee-board"],
      ["route", "ee-route"],
      ["pinout", "ee-pins"],
      ["sourcing", "ee-bom"],
      ["models", "ee-model"],
      ["fab", "ee-fab"],
    ]);
  });

  it.each(ELECTRICAL_SKILLS.map((entry) => [entry.id, entry] as const))("%s: front matter, heading and references", (id, entry) => {
    const file = SKILL_FILES[id];
    expect(file.name).toBe(`brindlex-${id}`);
    expect(file.description).toBe(id === "build" ? "Design and route a PCB from a hardware brief, then verify and export the KiCad project." : entry.description);
    expect(entry.body).toBe(file.body);
    expect(entry.body).not.toContain("\n---\n");
    expect(entry.body.split("\n")[0]).toBe(`# ${id === "build" ? "Design and route a PCB" : entry.title}`);
    // It ends with the links to its references, its own reference among them.
    const tail = entry.body.slice(entry.body.lastIndexOf("## References"));
    expect(tail).toContain(`(${entry.url})`);
    expect(tail.split("\n").slice(1).filter((line) => line.trim()).every((line) => /^- \[[^\]]+\]\(https:\/\/[^)]+\)$/.test(line))).toBe(true);
  });

  it.each<[string, string[]]>([
    ["build", ["--brindlex-pcb-build", "tools.buildCLI", "--keep-placement --board-rules --no-bus-step", "--schematic-parity --refill-zones --save-board --format json", "Electrical → Tools", "Never order fabrication"]],
    ["board", ["kicad-cli version", "kicad-cli sch erc --help", "kicad-cli pcb drc --help", "--schematic-parity"]],
    ["route", ["KICAD_CLI", "ROUTER_PYTHON", "ROUTER", "BOARD_NAME", "before.json", "after.json", "same_net_pad_clearance", "0.20 mm", "-de", "-do"]],
    ["pinout", ["--format kicadsexpr", "connections.net", "Never flash"]],
    ["sourcing", ["--exclude-dnp", "Never send the whole BOM"]],
    ["models", ["pcb export glb --subst-models", "SnapMagic Search", "Ultra Librarian", "TraceParts"]],
    ["fab", ["--severity-error --exit-code-violations --format json", "Never send files to a manufacturer"]],
  ])("%s names what it must", (id, phrases) => {
    for (const phrase of phrases) expect(skill(id).body).toContain(phrase);
  });

  it("the route recipe refills and saves only when the installed DRC offers it", () => {
    const recipe = /```sh\n([\s\S]*?)```/.exec(skill("route").body)![1].split("\n");
    const guard = recipe.findIndex((line) => line.includes("pcb drc --help"));
    expect(recipe[guard]).toMatch(/grep -q -- '--refill-zones'.*REFILL="--refill-zones --save-board".*else REFILL=""/);
    const checks = recipe.filter((line) => line.includes("pcb drc") && !line.includes("--help"));
    expect(checks).toHaveLength(2);
    for (const line of checks) expect(line).not.toContain("--refill-zones");
    expect(checks[1]).toContain("$REFILL");
    expect(checks[0]).toContain("before.json");
    // On KiCad 9 the text tells the agent to have the zones refilled and saved in KiCad.
    expect(skill("route").body).toMatch(/When `REFILL` is empty \(KiCad 9\)[^\n]*refill zones and save/);
  });

  it("reads a file without front matter as all body, and Windows line ends", () => {
    expect(readSkillFile("# Title\n\nText\n")).toEqual({ name: "", description: "", body: "# Title\n\nText" });
    expect(readSkillFile("---\r\nname: brindlex-x\r\ndescription: A: b\r\n---\r\n\r\n# X\r\n")).toEqual({ name: "brindlex-x", description: "A: b", body: "# X" });
  });
});

describe("the prompt that starts a skill", () => {
  it.each<[string, string | undefined, string]>([
    ["sourcing", undefined, "/ee-bom Review the bill of materials and flag missing order information. "],
    ["pinout", "hw/main.kicad_pcb", '/ee-pins Check the firmware pin definitions against the design. Start with "hw/main.kicad_pcb". '],
    ["fab", 'odd "name"\\x.kicad_pcb', '/ee-fab Check this revision and the fabrication files for discrepancies. Start with "odd \\"name\\"\\\\x.kicad_pcb". '],
    ["nope", "a.kicad_pcb", ""],
  ])("%s with %j", (id, design, want) => {
    expect(skillPrompt(id, design)).toBe(want);
  });
});

describe("expanding a typed command with the real skills", () => {
  it("the BOM command alone takes the brief as the request", () => {
    expect(expandSkillCommand("/ee-bom", ELECTRICAL_SKILLS)).toBe(
      [skill("sourcing").body, "Reference guide: https://www.digikey.com/", "Apply the relevant instructions to my request within the current permissions.", skill("sourcing").brief].join("\n\n"),
    );
  });

  it.each([
    ["/ee-bomx list them", "/ee-bomx list them"],
    ["/ee-bom-extra", "/ee-bom-extra"],
    [" /ee-bom", " /ee-bom"],
  ])("%j is not a skill command", (text, want) => {
    expect(expandSkillCommand(text, ELECTRICAL_SKILLS)).toBe(want);
  });

  it("a command on its own line keeps the rest as the request", () => {
    expect(expandSkillCommand("/ee-fab\n  rev B only  ", ELECTRICAL_SKILLS).endsWith("\n\nrev B only")).toBe(true);
  });
});

describe("the Skills view's references", () => {
  it("name the platform's KiCad download first", () => {
    expect(skillReferences("linux").map((entry) => entry.label)).toEqual([
      "KiCad for Linux", "KiCad libraries", "KiCad Library Conventions", "KiCad IPC API", "Freerouting CLI", "Mouser", "SnapMagic Search", "Ultra Librarian", "TraceParts",
    ]);
    expect(skillReferences("mac")[0].label).toBe("KiCad for macOS");
    expect(skillReferences("linux").every((entry) => entry.url.startsWith("https://"))).toBe(true);
  });
});
