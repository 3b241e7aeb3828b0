// The worker model pairs a head may give its workers.

import { describe, expect, it } from "vitest";
import { defaultSettings } from "../../shell/workspace/defaults";
import type { ToolProbe } from "../../shell/native/nativeTypes";
import type { ProviderId } from "../../shell/workspace/records";
import { offeredWorkerPairs } from "./team";

const probe = (name: ToolProbe["name"], path: string | null): ToolProbe => ({ name, path, version: null, promptSuggestions: false });

function context(fields: { tools?: ToolProbe[]; modelErrors?: Partial<Record<ProviderId, string>> } = {}) {
  return {
    settings: { ...defaultSettings(), claudeModel: "", customModels: { claude: ["my-claude"] } },
    claudeModels: [{ id: "opus", label: "Opus", efforts: [] }, { id: "sonnet", label: "Sonnet", efforts: [] }],
    codexModels: [{ id: "gpt-6", label: "GPT-6", efforts: [] }],
    agyModels: [{ id: "gemini-3-pro", label: "Gemini 3 Pro", efforts: [] }],
    tools: fields.tools ?? [probe("claude", "/bin/claude"), probe("codex", "/bin/codex"), probe("agy", "/bin/agy")],
    modelErrors: fields.modelErrors ?? {},
  };
}

const ids = (pairs: { provider: string; model: string }[]) => pairs.map((pair) => `${pair.provider}:${pair.model}`);

describe("worker model pairs", () => {
  it.each([
    { name: "every provider's listed models when context is shared", fields: {}, sharing: true, pairs: ["claude:opus", "claude:sonnet", "codex:gpt-6", "antigravity:gemini-3-pro"] },
    { name: "only the head's own provider without shared context", fields: {}, sharing: false, pairs: ["claude:opus", "claude:sonnet"] },
    { name: "no provider whose model list failed", fields: { modelErrors: { codex: "boom" } }, sharing: true, pairs: ["claude:opus", "claude:sonnet", "antigravity:gemini-3-pro"] },
    { name: "no provider whose tool is missing", fields: { tools: [probe("claude", "/bin/claude"), probe("codex", null)] }, sharing: true, pairs: ["claude:opus", "claude:sonnet"] },
  ])("$name", ({ fields, sharing, pairs }) => {
    expect(ids(offeredWorkerPairs(context(fields), "claude", sharing))).toEqual(pairs);
  });
});
