import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetSaveScheduler } from "../shell/workspace/persist";
import { getWorkspace, resetWorkspace, setWorkspace } from "../shell/workspace/store";
import { installFakeNative, NativeFailure, settle, type FakeNative } from "../shell/testing/fakeNative";
import { activityRows, localTokens, rowModel, topModel, rowSample } from "./activity";
import {
  ACCOUNT_ORIGIN,
  AccountFailure,
  failureMessage,
  refreshAccount,
  requestCode,
  resetAccount,
  retryText,
  signOut,
  startAccount,
  useAccount,
  verifyCode,
} from "./client";

interface ServiceCall {
  endpoint: string;
  body: Record<string, unknown>;
  authorization: string | null;
  init: RequestInit;
}
type Answer = { status: number; body?: unknown; text?: string } | "network";

let bridge: FakeNative;
let keyring: string | null;
let calls: ServiceCall[];
let answers: Record<string, Answer[]>;
const DEVICE = "6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab";

function answerFor(endpoint: string): Answer {
  const queue = answers[endpoint] ?? [];
  return queue.length > 1 ? queue.shift()! : (queue[0] ?? { status: 200, body: {} });
}

beforeEach(() => {
  bridge = installFakeNative({ "device.json": JSON.stringify(DEVICE) });
  keyring = null;
  calls = [];
  answers = {
    code: [{ status: 200, body: { challenge: "ch-1" } }],
    verify: [{ status: 200, body: { token: "tok-secret-1" } }],
    sync: [{ status: 200, body: { email: "a@b.dev", computers: 2, total: 1234, activity: [] } }],
    logout: [{ status: 200, body: {} }],
  };
  bridge.handlers.account_session = ({ save }) => {
    if (save === null || save === undefined) return keyring;
    const before = keyring;
    keyring = save === "" ? null : String(save);
    return before;
  };
  bridge.handlers.usage_history = () => ({});
  const ipc = globalThis.fetch;
  globalThis.fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    if (!url.startsWith(`${ACCOUNT_ORIGIN}/`)) return ipc(input, init);
    const endpoint = url.slice(ACCOUNT_ORIGIN.length + 1);
    const headers = new Headers(init?.headers);
    calls.push({ endpoint, body: JSON.parse(String(init?.body)), authorization: headers.get("authorization"), init: init ?? {} });
    const answer = answerFor(endpoint);
    if (answer === "network") throw new TypeError("Load failed");
    return new Response(answer.text ?? JSON.stringify(answer.body ?? {}), { status: answer.status });
  }) as typeof fetch;
});
afterEach(() => {
  vi.useRealTimers();
  bridge.restore();
  resetSaveScheduler();
  resetWorkspace();
  resetAccount();
});

async function signIn() {
  await requestCode("a@b.dev");
  await verifyCode("123456");
}

const everythingVisible = () => JSON.stringify({ account: useAccount.getState(), workspace: getWorkspace(), files: [...bridge.files], storage: { ...localStorage } });

describe("failure texts", () => {
  it.each([
    [new AccountFailure(400), "Check your email address and try again."],
    [new AccountFailure(401), "Session expired. Sign in again."],
    [new AccountFailure(403), "Invalid or expired code. Try again or request a new one."],
    [new AccountFailure(429), "Too many attempts. Try again later."],
    [new AccountFailure(502), "Email delivery failed. Try again in a minute."],
    [new AccountFailure(500), "Couldn’t reach Brindlex. Check your connection and try again."],
    [new AccountFailure(), "Couldn’t reach Brindlex. Check your connection and try again."],
    [new AccountFailure(429, "Too many attempts. Try again at 10:05."), "Too many attempts. Try again at 10:05."],
    ["The keyring is locked", "The keyring is locked"],
    [new Error("boom"), "Couldn’t reach Brindlex. Check your connection and try again."],
  ])("%o → %s", (failure, text) => {
    expect(failureMessage(failure)).toBe(text);
  });

  it.each([
    [{ retryAfter: 1 }, true],
    [{ retryAfter: 3600 }, true],
    [{ retryAfter: 0 }, false],
    [{ retryAfter: 3601 }, false],
    [{ retryAfter: "30" }, false],
    [{ retryAfter: 1.5 }, false],
    [{}, false],
    [undefined, false],
  ])("retryAfter %o gives a time: %s", (body, timed) => {
    const text = retryText(body, Date.UTC(2026, 0, 1, 10, 0, 0));
    if (timed) expect(text).toMatch(/^Too many attempts\. Try again at .+\.$/);
    else expect(text).toBeUndefined();
  });
});

describe("requests", () => {
  it("posts JSON without credentials or redirects, with the token once held", async () => {
    await signIn();
    const [code, verify, sync] = calls;
    expect(code).toMatchObject({ endpoint: "code", body: { email: "a@b.dev" }, authorization: null });
    expect(verify).toMatchObject({ endpoint: "verify", body: { email: "a@b.dev", challenge: "ch-1", code: "123456" }, authorization: null });
    expect(sync.authorization).toBe("Bearer tok-secret-1");
    expect(code.init).toMatchObject({ method: "POST", credentials: "omit", redirect: "error" });
    expect(code.init.signal).toBeInstanceOf(AbortSignal);
  });

  it.each([
    ["429 with retryAfter 0", { status: 429, body: { retryAfter: 0 } }, "Too many attempts. Try again later."],
    ["429 with retryAfter 3601", { status: 429, body: { retryAfter: 3601 } }, "Too many attempts. Try again later."],
    ["429 with a text retryAfter", { status: 429, text: "slow down" }, "Too many attempts. Try again later."],
    ["an answer that is not JSON", { status: 200, text: "<html>" }, "Couldn’t reach Brindlex. Check your connection and try again."],
    ["a network failure or redirect", "network", "Couldn’t reach Brindlex. Check your connection and try again."],
    ["a challenge with a control character", { status: 200, body: { challenge: "a\nb" } }, "Couldn’t reach Brindlex. Check your connection and try again."],
    ["no challenge", { status: 200, body: {} }, "Couldn’t reach Brindlex. Check your connection and try again."],
  ] as [string, Answer, string][])("code answered with %s", async (_name, answer, text) => {
    answers.code = [answer];
    await requestCode("a@b.dev");
    expect(useAccount.getState()).toMatchObject({ error: text, busy: false, pending: undefined });
  });

  it("a request that does not answer within 15 seconds is aborted", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    globalThis.fetch = vi.fn((_input: RequestInfo | URL, init?: RequestInit) =>
      new Promise<Response>((_resolve, reject) => init?.signal?.addEventListener("abort", () => reject(new DOMException("Fetch is aborted", "AbortError"))))) as typeof fetch;
    const done = requestCode("a@b.dev");
    await vi.advanceTimersByTimeAsync(14_999);
    expect(useAccount.getState().busy).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(useAccount.getState()).toMatchObject({ busy: false, error: "Couldn’t reach Brindlex. Check your connection and try again." });
  });
});

describe("sign-in", () => {
  it("the right code stores the token in the keyring only, and syncs", async () => {
    await signIn();
    const state = useAccount.getState();
    expect(state).toMatchObject({ signedIn: true, error: "", pending: undefined, local: 0 });
    expect(state.profile).toMatchObject({ email: "a@b.dev", computers: 2, total: 1234, remote: [] });
    expect(keyring).toBe("tok-secret-1");
    expect(everythingVisible()).not.toContain("tok-secret-1");
  });

  it("a wrong code keeps the pending code and shows the 403 text", async () => {
    answers.verify = [{ status: 403 }];
    await signIn();
    expect(useAccount.getState()).toMatchObject({ signedIn: false, error: "Invalid or expired code. Try again or request a new one." });
    expect(useAccount.getState().pending?.email).toBe("a@b.dev");
    expect(keyring).toBeNull();
  });

  it.each([
    ["an empty token", { token: "" }],
    ["a token with a control character", { token: "tok\u0000x" }],
    ["no token", {}],
    ["a number", { token: 12 }],
  ])("verify answering %s stores nothing and keeps an existing session", async (_name, body) => {
    keyring = "older";
    answers.verify = [{ status: 200, body }];
    await signIn();
    expect(useAccount.getState()).toMatchObject({ signedIn: false, error: "Couldn’t reach Brindlex. Check your connection and try again." });
    expect(keyring).toBe("older");
    expect(bridge.callsOf("account_session")).toEqual([]);
  });

  it("a keyring that cannot store leaves the user signed out with the native text", async () => {
    bridge.handlers.account_session = () => {
      throw new NativeFailure("Couldn’t use the system keyring: no secret service");
    };
    await signIn();
    expect(useAccount.getState()).toMatchObject({ signedIn: false, error: "Couldn’t use the system keyring: no secret service" });
    expect(calls.map((call) => call.endpoint)).toEqual(["code", "verify"]);
  });

  it("a busy client drops a second action instead of queuing it", async () => {
    const first = requestCode("a@b.dev");
    const second = requestCode("c@d.dev");
    await Promise.all([first, second]);
    expect(calls.filter((call) => call.endpoint === "code")).toHaveLength(1);
  });
});

describe("sessions", () => {
  it("a stored session needs one sync and no code at start, then syncs every two minutes", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    keyring = "tok-stored";
    const stop = startAccount();
    await settle();
    expect(calls.map((call) => call.endpoint)).toEqual(["sync"]);
    expect(useAccount.getState().signedIn).toBe(true);
    await vi.advanceTimersByTimeAsync(120_000);
    await settle();
    expect(calls.map((call) => call.endpoint)).toEqual(["sync", "sync"]);
    stop();
    await vi.advanceTimersByTimeAsync(240_000);
    expect(calls).toHaveLength(2);
  });

  it("no stored session sends nothing", async () => {
    const stop = startAccount();
    await settle();
    stop();
    expect(calls).toEqual([]);
    expect(useAccount.getState().signedIn).toBe(false);
  });

  it.each(["code", "verify", "sync"])("a 401 from %s signs out and deletes the stored session", async (endpoint) => {
    keyring = "tok-old";
    answers[endpoint] = [{ status: 401 }];
    const stop = startAccount();
    await settle();
    stop();
    if (endpoint === "code") await requestCode("a@b.dev");
    if (endpoint === "verify") await signIn();
    expect(useAccount.getState()).toMatchObject({ signedIn: false, profile: undefined, local: undefined, error: "Session expired. Sign in again." });
    expect(keyring).toBeNull();
  });

  it("sign-out deletes the stored session, sends logout with the token and forgets it", async () => {
    await signIn();
    await signOut();
    const logout = calls.find((call) => call.endpoint === "logout")!;
    expect(logout.authorization).toBe("Bearer tok-secret-1");
    expect(keyring).toBeNull();
    expect(useAccount.getState()).toMatchObject({ signedIn: false, profile: undefined, local: undefined, error: "" });
    await refreshAccount();
    expect(calls.filter((call) => call.endpoint === "sync")).toHaveLength(1);
  });

  it("a failed logout signs out locally and says so", async () => {
    await signIn();
    answers.logout = [{ status: 500 }];
    await signOut();
    expect(useAccount.getState()).toMatchObject({ signedIn: false, error: "Signed out locally. The server couldn’t revoke this session." });
    expect(keyring).toBeNull();
  });
});

describe("sync", () => {
  const turn = (over: Record<string, unknown>) => ({ id: "u", prompt: "secret prompt", provider: "codex", model: "gpt-5", effort: "", access: "auto", startedAt: 7_200_000, endedAt: 7_260_000, status: "done", items: [], usage: { input: 10, output: 5, total: 15 }, costUsd: 0.5, ...over });

  it("sends tokens and hourly rows but no path, title or prompt", async () => {
    setWorkspace({
      threads: [{ id: "t1", title: "Secret title", projectId: "p1", status: "idle" } as never],
      projects: [{ id: "p1", path: "/home/me/secret-project" } as never],
      turns: { t1: [turn({}), turn({ shell: true, usage: { total: 1000 } }), turn({ inherited: true, usage: { total: 1000 } })] as never },
    });
    await signIn();
    const sync = calls.find((call) => call.endpoint === "sync")!;
    expect(sync.body).toEqual({ device: DEVICE, tokens: 15, activity: [[2, "codex", "gpt-5", 1, 1, 1, 60_000, 0.5, 10, 5, null, null, null, 15]] });
    const text = JSON.stringify(sync.body);
    for (const secret of ["secret prompt", "Secret title", "secret-project"]) expect(text).not.toContain(secret);
  });

  it("413 is retried once without activity; a second 413 shows the generic text", async () => {
    answers.sync = [{ status: 413 }, { status: 200, body: { email: "a@b.dev" } }];
    await signIn();
    const syncs = calls.filter((call) => call.endpoint === "sync");
    expect(syncs.map((call) => "activity" in call.body)).toEqual([true, false]);
    expect(useAccount.getState().profile?.email).toBe("a@b.dev");

    answers.sync = [{ status: 413 }];
    await refreshAccount();
    expect(calls.filter((call) => call.endpoint === "sync")).toHaveLength(4);
    expect(useAccount.getState().error).toBe("Couldn’t reach Brindlex. Check your connection and try again.");
  });

  it("400 asks to check the usage history and clock", async () => {
    answers.sync = [{ status: 400 }];
    await signIn();
    expect(useAccount.getState()).toMatchObject({ signedIn: true, profile: undefined });
    expect(useAccount.getState().error).toMatch(/^Couldn’t sync this (computer|Mac)’s activity\. Check its usage history and clock\.$/);
  });

  it("the avatar goes only with a pick", async () => {
    await signIn();
    await refreshAccount(4);
    const syncs = calls.filter((call) => call.endpoint === "sync");
    expect(syncs.map((call) => call.body.avatar)).toEqual([undefined, 4]);
  });

  it("without device.json a fresh id is written before the request", async () => {
    bridge.files.delete("device.json");
    await signIn();
    const id = JSON.parse(bridge.files.get("device.json")!);
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(calls.find((call) => call.endpoint === "sync")!.body.device).toBe(id);
  });

  it.each([
    ["an upper-case id", JSON.stringify(DEVICE.toUpperCase())],
    ["damaged JSON", "{\"dev"],
    ["a number", "42"],
  ])("device.json holding %s fails the sync and is left as it was", async (_name, stored) => {
    bridge.files.set("device.json", stored);
    await signIn();
    expect(useAccount.getState().error).toMatch(/^Couldn’t read this (computer|Mac)’s device ID\.$/);
    expect(calls.filter((call) => call.endpoint === "sync")).toEqual([]);
    expect(bridge.files.get("device.json")).toBe(stored);
  });

  it("threads without loaded turns are read from the usage history once", async () => {
    setWorkspace({ threads: [{ id: "t1" } as never, { id: "t2" } as never], turns: { t2: [turn({ usage: { total: 7 } })] as never } });
    bridge.handlers.usage_history = ({ ids }) => ({
      t1: [{ folder: null, provider: "claude", model: "opus", resolvedModel: null, startedAt: 3_600_000, endedAt: null, costUsd: 0.2, sessionCostUsd: null, sessionId: "s", tokens: 100, usage: null, inherited: null, shell: null }],
      ...(Array.isArray(ids) ? {} : {}),
    });
    await signIn();
    await refreshAccount();
    expect(bridge.callsOf("usage_history").map((call) => call.args)).toEqual([{ ids: ["t1"] }]);
    const sync = calls.filter((call) => call.endpoint === "sync")[1];
    expect(sync.body.tokens).toBe(107);
  });

  it("the answer's rows become remote samples and the top model", async () => {
    answers.sync = [{ status: 200, body: { email: "a@b.dev", activity: [[3, "claude", "opus", 4, 4, 0, 1000, 0, null, null, null, null, null, 80], "junk", [1, 2]] } }];
    await signIn();
    const profile = useAccount.getState().profile!;
    expect(profile).not.toHaveProperty("activity");
    expect(profile.remote).toEqual([{ provider: "claude", model: "opus", startedAt: 10_800_000, endedAt: 10_801_000, aggregate: { count: 4, measured: 4, priced: 0 }, usage: { total: 80 } }]);
    expect(profile.top).toEqual({ provider: "claude", model: "opus", turns: 4, tokens: 80 });
  });
});

describe("activity rules", () => {
  it.each([
    ["gpt-5.1-codex", undefined, "gpt-5.1-codex"],
    ["opus", "claude-opus-4-6[1m]", "CLI default"],
    ["opus", "claude-opus-4-6", "claude-opus-4-6"],
    ["-rf", undefined, "CLI default"],
    ["", undefined, "CLI default"],
    ["x".repeat(129), undefined, "CLI default"],
    ["a/b", undefined, "CLI default"],
  ])("model %s resolved %s names %s", (model, resolvedModel, expected) => {
    expect(rowModel({ model, resolvedModel })).toBe(expected);
  });

  it("rows sum per hour, provider and model and leave unreported figures null", () => {
    const rows = activityRows([
      { provider: "claude", model: "opus", startedAt: 3_600_000, endedAt: 3_700_000, tokens: 5 },
      { provider: "claude", model: "opus", startedAt: 7_100_000, usage: { input: 1, total: 3 }, costUsd: 0.25 },
      { provider: "claude", model: "opus", startedAt: Number.NaN, tokens: 100 },
      { provider: "claude", model: "opus", startedAt: 3_650_000, endedAt: 3_600_000 },
    ]);
    expect(rows).toEqual([[1, "claude", "opus", 3, 2, 1, 100_000, 0.25, 1, null, null, null, null, 8]]);
    expect(localTokens([{ provider: "claude", tokens: 5 }, { provider: "claude", usage: { total: 2 }, tokens: 9 }, { provider: "codex", shell: true, tokens: 50 }])).toBe(7);
  });

  it("the top model: most turns, then most tokens, then the smaller name; CLI default never wins", () => {
    const sample = (provider: string, model: string, count: number, total: number) => rowSample([0, provider, model, count, count, 0, 0, 0, null, null, null, null, null, total])!;
    expect(topModel([sample("codex", "b", 3, 1), sample("claude", "a", 3, 1), sample("codex", "CLI default", 9, 9)])).toMatchObject({ provider: "claude", model: "a" });
    expect(topModel([sample("codex", "b", 3, 5), sample("claude", "a", 3, 1)])).toMatchObject({ model: "b" });
    expect(topModel([sample("codex", "b", 2, 50), sample("codex", "b", 2, 0), sample("claude", "a", 3, 1)])).toMatchObject({ model: "b", turns: 4, tokens: 50 });
    expect(topModel([])).toBeUndefined();
  });
});
