import { describe, expect, it } from "vitest";
import type { Thread } from "../../shell/workspace/records";
import type { Quote } from "../../shell/workspace/turnRecords";
import { appendToDraft, clearedAfterSend, stillTypedByHand, typedInput, withInsertion } from "./composerDraft";

describe("inserting into the draft", () => {
  it.each([
    ["", "@", false, "@"],
    ["fix", "@", false, "fix @"],
    ["fix ", "@", false, "fix @"],
    ["fix\n", "/", false, "fix\n/"],
    ["", "/pcb-build ", true, "/pcb-build "],
    ["check the board", "/pcb-build ", true, "/pcb-build \ncheck the board"],
    ["!ls", "/pcb-build ", true, undefined],
    // An image in Markdown is no shell command.
    ["![shot](a.png)", "/pcb-build ", true, "/pcb-build \n![shot](a.png)"],
    ["!ls", "@", false, "!ls @"],
  ])("%j with %j (task %s) gives %j", (draft, text, task, expected) => {
    expect(withInsertion(draft, text, task)).toBe(expected);
  });

  it("joins a trigger like any other text", () => {
    expect(appendToDraft("a", "!")).toBe("a !");
    expect(appendToDraft("a\t", "!")).toBe("a\t!");
  });
});

describe("a shell command typed by hand", () => {
  it.each([
    [undefined, false],
    ["insertText", true],
    ["insertLineBreak", true],
    ["deleteContentBackward", true],
    ["deleteContentForward", true],
    ["insertFromPaste", false],
    ["insertFromDrop", false],
    ["historyUndo", false],
    ["insertReplacementText", false],
  ])("input %s counts as typed: %s", (inputType, typed) => {
    expect(typedInput(inputType)).toBe(typed);
  });

  it.each([
    // was, draft before, text after, typed, still typed by hand
    [false, "", "!", true, true],
    [true, "!l", "!ls", true, true],
    [false, "!l", "!ls", true, false],
    [true, "!ls", "!ls -la", false, false],
    [false, "", "!", false, false],
    [true, "!", "", true, false],
    [true, "!ls", "ls", true, false],
  ])("was %s, %j → %j (typed %s) stays %s", (was, draft, text, byHand, expected) => {
    expect(stillTypedByHand(was, draft, text, byHand)).toBe(expected);
  });
});

describe("what a send clears", () => {
  const quotes = [{ model: "m" } as Quote];
  const screenshots: NonNullable<Thread["screenshots"]> = [];
  const sent = { draft: "fix it", quotes, screenshots };

  it.each([
    ["everything that went", { draft: "fix it", quotes, screenshots }, { skipContext: false, draft: "", quotes: [], screenshots: [] }],
    ["a draft already emptied", { draft: "", quotes, screenshots }, { skipContext: false, draft: "", quotes: [], screenshots: [] }],
    ["a draft typed since", { draft: "and then", quotes, screenshots }, { skipContext: false, quotes: [], screenshots: [] }],
    ["a quote added since", { draft: "fix it", quotes: [...quotes], screenshots }, { skipContext: false, draft: "", screenshots: [] }],
    ["screenshots added since", { draft: "fix it", quotes, screenshots: [...screenshots] }, { skipContext: false, draft: "", quotes: [] }],
  ])("%s", (_, after, patch) => {
    expect(clearedAfterSend(after, sent)).toEqual(patch);
  });
});
