import { describe, expect, it } from "vitest";
import { classifyDrop, DROP_ELSEWHERE, FOLDERS, MOVED, NO_FILE, SHELL, UNAVAILABLE, type DropInput } from "./drops";

const base: DropInput = { paths: [], found: [], onTarget: true, destinationChanged: false, shellMode: false, root: "/r" };
const drop = (entries: [string, boolean, boolean][], fields: Partial<DropInput> = {}): DropInput => ({
  ...base,
  paths: entries.map(([p]) => p),
  found: entries.map(([, e, d]) => [e, d]),
  ...fields,
});

describe("classifyDrop", () => {
  it.each<[string, DropInput, ReturnType<typeof classifyDrop>]>([
    ["nothing dropped", base, { toast: NO_FILE }],
    ["a missing file", drop([["/r/a.pdf", true, false], ["/gone", false, false]]), { toast: UNAVAILABLE }],
    ["outside the targets", drop([["/p", true, true], ["/r/a.pdf", true, false]], { onTarget: false }), { openFolders: ["/p"], toast: DROP_ELSEWHERE }],
    ["a folder outside the targets", drop([["/p", true, true]], { onTarget: false }), { openFolders: ["/p"] }],
    ["only folders on a conversation", drop([["/p", true, true], ["/q", true, true]]), { openFolders: ["/p", "/q"] }],
    ["destination changed", drop([["/r/a.pdf", true, false]], { destinationChanged: true }), { toast: MOVED }],
    ["shell mode", drop([["/r/a.pdf", true, false]], { shellMode: true }), { toast: SHELL }],
    ["a PDF and a PNG", drop([["/r/docs/spec.pdf", true, false], ["/tmp/shot.PNG", true, false]]), { mentions: ["@docs/spec.pdf"], screenshots: ["/tmp/shot.PNG"] }],
    ["names that need quoting", drop([["/r/my file.txt", true, false], ['/r/a"b.txt', true, false]]), { mentions: ['@"my file.txt"', '@"a\\"b.txt"'], screenshots: [] }],
    ["a folder among files", drop([["/r/src", true, true], ["/r/a.ts", true, false]]), { mentions: ["@a.ts"], screenshots: [], toast: FOLDERS }],
    ["a GIF is a file, not a screenshot", drop([["/r/a.gif", true, false]]), { mentions: ["@a.gif"], screenshots: [] }],
  ])("%s", (_name, input, outcome) => expect(classifyDrop(input)).toEqual(outcome));
});
