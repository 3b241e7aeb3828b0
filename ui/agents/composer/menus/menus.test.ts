import { describe, expect, it } from "vitest";
import type { ModelOption, ProviderId } from "../../../shell/workspace/records";
import { accessEntries, effortEntries, effortsText, initialHighlight, modelRows, needsFullAccessConfirmation, nextAccess, type ModelMenuInput } from "./menus";

describe("access", () => {
  it.each([["plan", "edits"], ["edits", "auto"], ["auto", "full"], ["full", "plan"]] as const)("%s → %s", (from, to) => expect(nextAccess(from)).toBe(to));
  it.each([["auto", "full", true], ["full", "full", false], ["full", "plan", false]] as const)("%s → %s asks: %s", (from, to, asks) =>
    expect(needsFullAccessConfirmation(from, to)).toBe(asks));

  it("offers the project default except for full access, and clearing it when set", () => {
    const labels = (access: "auto" | "full", defaultAccess?: "edits") =>
      accessEntries({ access, provider: "codex" }, { defaultAccess }).flatMap((e) => (e.kind === "item" ? [e.label] : []));
    expect(labels("auto")).toEqual(["Read only", "Workspace", "Auto", "Full access", "Use Auto for new threads here", "Manage permissions…"]);
    expect(labels("full", "edits")).toEqual(["Read only", "Workspace", "Auto", "Full access", "Use app default", "Manage permissions…"]);
  });
});

describe("efforts", () => {
  const model: ModelOption = { id: "m", label: "M", efforts: ["low", "xhigh"] };
  it("lists Default first except for Antigravity", () => {
    expect(effortEntries("claude", model, "").map((e) => e.kind === "item" && e.label)).toEqual(["Default", "Low", "Extra high"]);
    expect(effortEntries("antigravity", model, "low").map((e) => e.kind === "item" && e.label)).toEqual(["Low", "Extra high"]);
  });
  it.each([[[], ""], [["high"], "High effort"], [["low", "medium", "max"], "Low – Max effort"]])("%j", (efforts, text) => expect(effortsText(efforts)).toBe(text));
});

describe("modelRows", () => {
  const m = (id: string): ModelOption => ({ id, label: id.toUpperCase(), efforts: [] });
  const input: ModelMenuInput = {
    lists: { claude: [m("opus"), m("sonnet")], codex: [m("gpt-5"), m("gpt-5-mini")], antigravity: [m("gemini")] },
    installed: { claude: true, codex: true, antigravity: false },
    favorites: ["codex:gpt-5-mini"],
    current: { provider: "claude", model: "sonnet" },
    query: "",
  };
  const keys = (fields: Partial<ModelMenuInput>) => modelRows({ ...input, ...fields }).map((row) => `${row.group}/${row.model?.id ?? row.label}`);

  it("puts favourites first, then providers in order, and not-installed providers last as Set up", () => {
    expect(keys({})).toEqual(["Favorites/gpt-5-mini", "Claude Code/opus", "Claude Code/sonnet", "Codex/gpt-5", "Not installed/Set up"]);
  });
  it("in review mode other providers come before the current one", () => {
    expect(keys({ favorites: [] }).slice(0, 2)).toEqual(["Claude Code/opus", "Claude Code/sonnet"]);
    expect(keys({ favorites: [], review: true }).slice(0, 2)).toEqual(["Codex/gpt-5", "Codex/gpt-5-mini"]);
  });
  it("ranks a query over label, provider and id, and filters by provider", () => {
    expect(keys({ query: "mini" })[0]).toBe("Favorites/gpt-5-mini");
    expect(keys({ filter: "claude" as ProviderId })).toEqual(["Claude Code/opus", "Claude Code/sonnet"]);
  });
  it("highlights the current model unless searching or filtering", () => {
    const rows = modelRows(input);
    expect(rows[initialHighlight(rows, "", undefined)].model?.id).toBe("sonnet");
    expect(initialHighlight(rows, "o", undefined)).toBe(0);
  });
});
