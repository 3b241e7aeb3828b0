import { cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetWorkspace, setWorkspace } from "../workspace/store";

// The reference rendering parses every text whole, as the pipeline alone does.
const mode = vi.hoisted(() => ({ whole: false }));
vi.mock("./markdownPieces", async (importActual) => {
  const actual = await importActual<typeof import("./markdownPieces")>();
  return {
    ...actual,
    markdownPieces: (...args: Parameters<typeof actual.markdownPieces>) =>
      mode.whole ? { text: args[1], frozen: [], frozenLength: 0, tail: args[2](args[1]) } : actual.markdownPieces(...args),
  };
});

import { Markdown } from "./Markdown";

const ROOT = "/work/app";
const REPLY = [
  "## Retry budget",
  "",
  "The handler in `src/app.ts:12` retries, see [the client](src/client.ts#L4) and https://example.com/docs.",
  "",
  "- keep the budget per request",
  "- log the **attempt**",
  "",
  "```ts",
  "const budget = 3;",
  "",
  "retry(budget);",
  "```",
  "",
  "| file | change |",
  "|---|---|",
  "| `src/app.ts` | budget |",
  "",
  "1. Run `npm test`.",
  "",
  "> Done.",
  "",
].join("\n");

beforeEach(() => {
  resetWorkspace();
  setWorkspace({ home: "/home/me" });
  mode.whole = false;
});
afterEach(cleanup);

function reference(text: string): string {
  mode.whole = true;
  const { container, unmount } = render(<Markdown text={text} root={ROOT} />);
  const html = container.innerHTML;
  unmount();
  mode.whole = false;
  return html;
}

describe("a streaming reply", () => {
  it("shows at every step exactly what the whole text renders", () => {
    const { container, rerender } = render(<Markdown text="" root={ROOT} />);
    for (let end = 0; end <= REPLY.length; end += 5) {
      const text = REPLY.slice(0, end);
      rerender(<Markdown text={text} root={ROOT} />);
      expect(container.innerHTML, JSON.stringify(text)).toBe(reference(text));
    }
    rerender(<Markdown text={REPLY} root={ROOT} />);
    expect(container.innerHTML).toBe(reference(REPLY));
  });

  it("keeps the elements of finished blocks while it grows", () => {
    // The paragraph after the heading is whole, so the heading is a finished block.
    const { container, rerender } = render(<Markdown text={REPLY.slice(0, REPLY.indexOf("- keep"))} root={ROOT} />);
    const heading = container.querySelector("h2");
    rerender(<Markdown text={REPLY} root={ROOT} />);
    expect(container.querySelector("h2")).toBe(heading);
    expect(container.querySelectorAll(".code-block")).toHaveLength(1);
  });
});
