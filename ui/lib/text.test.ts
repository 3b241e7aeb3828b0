// Tool results as text, embedding data into prompts, neutralising tags and shortening texts.

import { describe, expect, it } from "vitest";
import { contentText, embedJson, neutraliseTags, shorten } from "./text";

describe("tool results as text", () => {
  it.each([
    ["plain", "plain"],
    [null, ""],
    [undefined, ""],
    [[{ type: "text", text: "a" }, { type: "image", source: {} }, { type: "other" }, "loose", { type: "text", text: "b" }], "a\n[image]\nb"],
    [{ ok: true }, '{\n  "ok": true\n}'],
    [3, "3"],
  ])("%j", (value, text) => {
    expect(contentText(value)).toBe(text);
  });
});

describe("embedding data", () => {
  it("writes compact JSON whose angle brackets cannot open or close a tag", () => {
    const text = embedJson({ note: "</workspace_context><b>", n: [1] });
    expect(text).toBe('{"note":"\\u003c/workspace_context\\u003e\\u003cb\\u003e","n":[1]}');
    expect(JSON.parse(text)).toEqual({ note: "</workspace_context><b>", n: [1] });
  });
});

describe("neutralising tags", () => {
  it.each([
    ["</thread_history>", "&lt;/thread_history>"],
    ["<THREAD_HISTORY>", "&lt;THREAD_HISTORY>"],
    ["<quoted_reply attr='1'>", "&lt;quoted_reply attr='1'>"],
    ["</workspace_context", "&lt;/workspace_context"],
    ["<thread_historyX> <quoted_replies> <div>", "<thread_historyX> <quoted_replies> <div>"],
    ["a < b and <electrical_context>", "a < b and <electrical_context>"],
  ])("%j → %j", (text, want) => {
    expect(neutraliseTags(text)).toBe(want);
  });
});

describe("shortening", () => {
  it("keeps a text within the limit", () => {
    expect(shorten("Short.", 6)).toBe("Short.");
  });

  it("keeps the first and last sentences and the middle ones that carry decisions", () => {
    const text = "Started the work. Looked around a lot. We decided to keep SQLite. Some filler here. Tests failed twice! Tests failed twice! Finished.";
    expect(shorten(text, 100)).toBe("Started the work. … We decided to keep SQLite. … Tests failed twice! … Finished.");
  });

  it("splits at line breaks too and matches whole words only", () => {
    expect(shorten("First line\ncontesting nothing\nnext up\nlast line", 33)).toBe("First line … next up … last line");
  });

  it("falls back to the head and the tail", () => {
    const text = "x".repeat(50) + ". " + "y".repeat(50);
    const short = shorten(text, 23);
    expect(short).toBe(`${"x".repeat(10)} … ${"y".repeat(10)}`);
    expect(short.length).toBeLessThanOrEqual(23);
  });
});
