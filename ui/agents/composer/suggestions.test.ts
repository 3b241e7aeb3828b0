import { describe, expect, it } from "vitest";
import { keywordFollowUp, offersReply, validSuggestion } from "./suggestions";

describe("offersReply", () => {
  it.each([
    ["Fixed the bug.\n\nWant me to add a test?", true],
    ["Done. **Should I** update `README.md` too?", true],
    ["Would you like me to push it?", true],
    ["Ready to proceed?", true],
    ["Should I use A or B?", false],
    ["Can I? Really?", false],
    ["What do you think?", false],
    ["Should I continue.", false],
    ["Want me to run it?\n\nLet me know.", false],
  ])("%j → %s", (reply, expected) => expect(offersReply(reply)).toBe(expected));
});

describe("keywordFollowUp", () => {
  it.each([
    ["I recommend caching it.", "Turn that recommendation into a step-by-step plan."],
    ["Next steps: deploy.", "Turn that recommendation into a step-by-step plan."],
    ["I updated the parser.", "Review the changes for edge cases and missing tests."],
    ["The root cause is a race.", "Show me the smallest fix and how to verify it."],
    ["Hello there.", undefined],
  ])("%j", (reply, expected) => expect(keywordFollowUp(reply)).toBe(expected));
});

describe("validSuggestion", () => {
  it.each([
    ["“Add a test for it”", "Add a test for it"],
    ["/compact", undefined],
    ["Yes.", undefined],
    ["two\nlines", undefined],
  ])("%j", (text, expected) => expect(validSuggestion(text)).toBe(expected));
});
