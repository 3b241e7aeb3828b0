import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, type FakeNative } from "../shell/testing/fakeNative";
import { resetWorkspace } from "../shell/workspace/store";
import { AccountButton, codeDigits, resendSeconds } from "./AccountButton";
import { ACCOUNT_ORIGIN, resetAccount, useAccount } from "./client";

let bridge: FakeNative;
beforeEach(() => {
  bridge = installFakeNative();
  const ipc = globalThis.fetch;
  globalThis.fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    if (!String(input).startsWith(ACCOUNT_ORIGIN)) return ipc(input, init);
    return new Response(JSON.stringify({ challenge: "ch" }), { status: 200 });
  }) as typeof fetch;
});
afterEach(() => {
  vi.useRealTimers();
  cleanup();
  bridge.restore();
  resetWorkspace();
  resetAccount();
});

describe("account panel", () => {
  it.each([
    ["12a3-45 6", "123456"],
    ["1234567", "123456"],
    ["abc", ""],
  ])("the code field keeps digits only, six at most: %s", (typed, kept) => {
    expect(codeDigits(typed)).toBe(kept);
  });

  it.each([
    [0, 60],
    [1, 60],
    [59_001, 1],
    [60_000, 0],
    [90_000, 0],
  ])("%i ms after sending, resend waits %i s", (elapsed, seconds) => {
    expect(resendSeconds(1_000_000, 1_000_000 + elapsed)).toBe(seconds);
  });

  it("sends the trimmed address, then offers the code with resend disabled for 60 seconds", async () => {
    render(<AccountButton />);
    fireEvent.click(screen.getByRole("button", { name: "Sign in to Brindlex" }));
    const email = screen.getByPlaceholderText("Email address");
    fireEvent.change(email, { target: { value: "  ada@example.com  " } });
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"], shouldAdvanceTime: true });
    await act(async () => {
      fireEvent.submit(email.closest("form")!);
    });
    await screen.findByText("Check your email");
    expect(useAccount.getState().pending?.email).toBe("ada@example.com");
    const signIn = screen.getByRole("button", { name: "Sign in" }) as HTMLButtonElement;
    expect(signIn.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Six-digit code"), { target: { value: "12 34 56 7" } });
    expect((screen.getByLabelText("Six-digit code") as HTMLInputElement).value).toBe("123456");
    expect(signIn.disabled).toBe(false);
    const resend = () => screen.getByRole("button", { name: /Resend/ }) as HTMLButtonElement;
    expect(resend().textContent).toMatch(/^Resend in (60|59)s$/);
    expect(resend().disabled).toBe(true);
    act(() => vi.advanceTimersByTime(58_000));
    expect(resend().disabled).toBe(true);
    act(() => vi.advanceTimersByTime(3_000));
    expect(resend().textContent).toBe("Resend code");
    expect(resend().disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Change email" }));
    expect(screen.getByText("Sign in to Brindlex", { selector: ".account-heading" })).toBeTruthy();
  });
});
