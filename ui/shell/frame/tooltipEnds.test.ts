// The tooltip of a control ends when the control goes away or loses its title while the pointer
// rests on it; what happens elsewhere in the page leaves the tooltip alone.

import { fireEvent } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeNative, settle, type FakeNative } from "../testing/fakeNative";
import { installTooltipEnds } from "./tooltipEnds";

let bridge: FakeNative;
let release: () => void;
const hides = () => bridge.callsOf("shell_tooltip_hide").length;

beforeEach(() => {
  bridge = installFakeNative();
  bridge.handlers.shell_tooltip_hide = () => null;
  document.body.innerHTML = `
    <div class="term-tabs"><div class="term-tab"><button title="Close zsh"><svg><path /></svg></button></div></div>
    <button title="Add project">+</button>
    <p class="reply">streaming</p>`;
  release = installTooltipEnds();
});

afterEach(() => {
  release();
  bridge.restore();
  document.body.innerHTML = "";
});

describe("a tooltip whose control goes away", () => {
  it("ends when the control under the pointer is removed", async () => {
    fireEvent.mouseOver(document.querySelector("path")!);
    document.querySelector(".term-tab")!.remove();
    await settle();
    expect(hides()).toBe(1);
    // Gone once: later changes say nothing more.
    document.querySelector(".reply")!.textContent = "more";
    document.body.append(document.createElement("div"));
    await settle();
    expect(hides()).toBe(1);
  });

  it("ends when the control loses its title", async () => {
    const add = document.querySelector("button[title='Add project']")!;
    fireEvent.mouseOver(add);
    add.removeAttribute("title");
    await settle();
    expect(hides()).toBe(1);
  });

  it("stays while other parts of the page change or go", async () => {
    fireEvent.mouseOver(document.querySelector("button[title='Add project']")!);
    document.querySelector(".term-tab")!.remove();
    document.querySelector(".reply")!.append(document.createElement("span"));
    await settle();
    expect(hides()).toBe(0);
    // The pointer moved on to something without a title: nothing is watched.
    fireEvent.mouseOver(document.querySelector(".reply")!);
    document.querySelector("button[title='Add project']")!.remove();
    await settle();
    expect(hides()).toBe(0);
  });
});
