// Where Ctrl+L goes when the page's body holds the focus: to the browser panel when the last
// press or focus was inside it (a card, a bar, its find field that closed), to the composer
// otherwise, and never to a panel that is no longer the shown right tab.

import { fireEvent } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setKeyPlatform } from "../keys";
import { getWorkspace, resetWorkspace, setWorkspace } from "../workspace/store";
import { installKeyHandler } from "./keyHandler";

let release: () => void;
let browserKeys: string[];
const onBrowserKey = (event: Event) => browserKeys.push(String((event as CustomEvent).detail));

function page() {
  document.body.innerHTML = `
    <main class="thread"><p class="reply">A reply</p></main>
    <aside class="right"><div class="browser">
      <div class="browser-error"><p class="card">Could not connect</p></div>
      <input aria-label="Find on page" />
    </div></aside>`;
  return {
    reply: document.querySelector(".reply") as HTMLElement,
    card: document.querySelector(".card") as HTMLElement,
    find: document.querySelector("input") as HTMLInputElement,
  };
}

function ctrlL(): { composer: boolean; browser: boolean } {
  const focusBefore = getWorkspace().focusComposer;
  const keysBefore = browserKeys.length;
  fireEvent.keyDown(document.activeElement ?? document.body, { key: "l", ctrlKey: true });
  return { composer: getWorkspace().focusComposer !== focusBefore, browser: browserKeys.length > keysBefore };
}

beforeEach(() => {
  setKeyPlatform("linux");
  resetWorkspace();
  setWorkspace({ ui: { ...getWorkspace().ui, right: true, rightTab: "browser", zen: false } });
  browserKeys = [];
  window.addEventListener("brindlex:browser-key", onBrowserKey);
  release = installKeyHandler();
});

afterEach(() => {
  release();
  window.removeEventListener("brindlex:browser-key", onBrowserKey);
  document.body.innerHTML = "";
});

describe("Ctrl+L with nothing focused", () => {
  it("belongs to the browser panel after a click on its card", () => {
    const { card } = page();
    fireEvent.pointerDown(card);
    expect(document.activeElement).toBe(document.body);
    expect(ctrlL()).toEqual({ composer: false, browser: true });
    expect(browserKeys).toEqual(["l"]);
  });

  it("belongs to the browser panel after its find field closed", () => {
    const { find } = page();
    find.focus();
    find.remove();
    expect(document.activeElement).toBe(document.body);
    expect(ctrlL()).toEqual({ composer: false, browser: true });
  });

  it("means the composer after a click outside the panel", () => {
    const { card, reply } = page();
    fireEvent.pointerDown(card);
    fireEvent.pointerDown(reply);
    expect(ctrlL()).toEqual({ composer: true, browser: false });
  });

  it("means the composer once the panel is no longer the shown right tab", () => {
    const { card } = page();
    fireEvent.pointerDown(card);
    setWorkspace({ ui: { ...getWorkspace().ui, rightTab: "files" } });
    expect(ctrlL()).toEqual({ composer: true, browser: false });
    setWorkspace({ ui: { ...getWorkspace().ui, rightTab: "browser", right: false } });
    expect(ctrlL()).toEqual({ composer: true, browser: false });
  });

  it("means the composer when the panel went away", () => {
    const { card } = page();
    fireEvent.pointerDown(card);
    document.querySelector(".browser")!.remove();
    expect(ctrlL()).toEqual({ composer: true, browser: false });
  });
});
