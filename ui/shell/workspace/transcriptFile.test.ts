import { describe, expect, it } from "vitest";
import { turn } from "../testing/fixtures";
import { transcriptText } from "./transcriptFile";

describe("transcript text", () => {
  it("is the compact JSON array of the turns", () => {
    const turns = [turn(), turn({ id: "u2", status: "running" })];
    expect(transcriptText(turns)).toBe(JSON.stringify(turns));
    expect(transcriptText([])).toBe("[]");
  });

  it("writes a replaced turn afresh while the others keep their text", () => {
    const first = turn();
    const second = turn({ id: "u2", status: "running", items: [] });
    transcriptText([first, second]);
    const replaced = { ...second, status: "done" as const, items: [{ kind: "text" as const, id: "x", text: "end" }] };
    expect(JSON.parse(transcriptText([first, replaced]))).toEqual([first, replaced]);
  });

  it("still writes a turn whose items were changed in place", () => {
    const running = turn({ items: [] });
    transcriptText([running]);
    running.items.push({ kind: "text", id: "late", text: "arrived" });
    expect(JSON.parse(transcriptText([running]))[0].items).toEqual([{ kind: "text", id: "late", text: "arrived" }]);
  });
});
