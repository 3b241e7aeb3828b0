import { describe, expect, it, vi } from "vitest";
import type { Thread } from "../../shell/workspace/records";
import type { Turn } from "../../shell/workspace/turnRecords";
import { BUSY_NOTE, forgetHelperFollowUps, handoffBar, helperFollowUp, suggestedFollowUp, suggestedReplies, type SuggestionState } from "./followUps";

const thread: Thread = {
  id: "t1", projectId: "p1", title: "T", createdAt: 0, updatedAt: 0, provider: "codex", model: "", effort: "", access: "auto", sessions: {}, status: "idle",
};
const turn = (id: string, fields: Partial<Turn> = {}): Turn =>
  ({ id, prompt: `ask ${id}`, provider: "claude", model: "", effort: "", access: "auto", startedAt: 0, status: "done", items: [{ kind: "text", id: `${id}x`, text: "Reply." }], ...fields }) as Turn;

describe("handoffBar", () => {
  it("offers another provider's history and toggles to skipped", () => {
    const turns = [turn("a"), turn("b")];
    expect(handoffBar(thread, turns, true, false)).toMatchObject({ text: "Share 2 turns with Codex", toggle: "Skip this time", preview: { title: "Context for the next message" } });
    expect(handoffBar({ ...thread, skipContext: true }, turns, true, false)).toMatchObject({ text: "Context skipped", toggle: "Include" });
  });
  it.each<[string, Thread, Turn[], boolean, boolean]>([
    ["sharing off", thread, [turn("a")], false, false],
    ["shell mode", thread, [turn("a")], true, true],
    ["nothing to hand off", thread, [], true, false],
  ])("shows nothing with %s", (_n, t, turns, share, shell) => expect(handoffBar(t, turns, share, shell)).toBeUndefined());

  it("says so while another provider's run is busy", () => {
    const bar = handoffBar({ ...thread, status: "running" }, [turn("a", { status: "running", items: [] })], true, false);
    expect(bar).toMatchObject({ text: "Share this run with Codex", busyNote: BUSY_NOTE });
  });
});

describe("suggestions", () => {
  const quiet: SuggestionState = { promptSuggestions: true, thread: { ...thread, provider: "claude" }, pendingRequest: false, busy: false };
  it.each<[string, SuggestionState, Turn, boolean, string | undefined]>([
    ["the provider's own", quiet, turn("a", { promptSuggestion: "Run the tests" }), true, "Run the tests"],
    ["the keyword rule for Claude", quiet, turn("a", { items: [{ kind: "text", id: "x", text: "I fixed the parser." }] }), true, "Review the changes for edge cases and missing tests."],
    ["the helper otherwise", quiet, turn("a"), false, "helper"],
    ["none with a draft", { ...quiet, thread: { ...quiet.thread, draft: "x" } }, turn("a", { promptSuggestion: "y" }), true, undefined],
    ["none after denials", quiet, turn("a", { promptSuggestion: "y", denials: ["Bash"] }), true, undefined],
    ["none for a yes/no offer", quiet, turn("a", { promptSuggestion: "y", items: [{ kind: "text", id: "x", text: "Want me to push it?" }] }), true, undefined],
    ["none on another provider", { ...quiet, thread: { ...quiet.thread, provider: "codex" } }, turn("a", { promptSuggestion: "y" }), true, undefined],
    ["none while setting off", { ...quiet, promptSuggestions: false }, turn("a", { promptSuggestion: "y" }), true, undefined],
  ])("%s", (_n, state, t, claude, expected) => expect(suggestedFollowUp(state, t, claude)).toBe(expected));

  it("offers Yes / Not now for an offer only", () => {
    expect(suggestedReplies(quiet, turn("a", { items: [{ kind: "text", id: "x", text: "Done.\n\nShould I add a test?" }] }))).toBe(true);
    expect(suggestedReplies(quiet, turn("a"))).toBe(false);
    expect(suggestedReplies({ ...quiet, pendingRequest: true }, turn("a", { items: [{ kind: "text", id: "x", text: "Should I?" }] }))).toBe(false);
  });
});

describe("helperFollowUp", () => {
  const reply = turn("h", { items: [{ kind: "text", id: "x", text: "I updated the parser." }] });
  it.each<[string, () => Promise<string>, string | undefined]>([
    ["uses a valid answer", async () => "Add a test for the parser", "Add a test for the parser"],
    ["falls back to the keyword rule on NONE", async () => "NONE", "Review the changes for edge cases and missing tests."],
    ["falls back to the keyword rule on failure", async () => Promise.reject(new Error("no helper")), "Review the changes for edge cases and missing tests."],
  ])("%s", async (_n, answer, expected) => {
    forgetHelperFollowUps();
    await expect(helperFollowUp(reply, "claude", answer)).resolves.toBe(expected);
  });
  it("asks once per turn and provider", async () => {
    forgetHelperFollowUps();
    const ask = vi.fn(async (_provider: string, _input: string) => "Ship it");
    await helperFollowUp(reply, "codex", ask);
    await helperFollowUp(reply, "codex", ask);
    await helperFollowUp(reply, "claude", ask);
    expect(ask).toHaveBeenCalledTimes(2);
    expect(ask.mock.calls[0][1]).toBe('{"prompt":"ask h","reply":"I updated the parser."}');
  });
});
