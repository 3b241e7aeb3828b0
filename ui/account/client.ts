// The account client: sign-in with an e-mail code, the session token (held in memory here and
// stored only in the platform's secret store through `account_session`), and the sync of this
// computer's hourly usage with the account service. The token never reaches the account store,
// the workspace files, local storage, a toast, an error text or the console.

import { create } from "zustand";
import { directCommands, native } from "../shell/native/native";
import { platformWord } from "../shell/platformWords";
import { resetUsageHistory, threadUsageRecords } from "../shell/usage/history";
import type { UsageRecord, UsageSample } from "../shell/usage/samples";
import { activityRows, localTokens, rowSample, topModel, type TopModel } from "./activity";

declare const __BRINDLEX_ACCOUNT_ORIGIN__: string;

/** The account service's origin: the build setting the content security policy admits too. */
export const ACCOUNT_ORIGIN: string = __BRINDLEX_ACCOUNT_ORIGIN__;

export interface AccountProfile {
  email?: string;
  avatar?: number;
  computers?: number;
  total?: number;
  remote: UsageSample[];
  top?: TopModel;
  [field: string]: unknown;
}

export interface AccountState {
  signedIn: boolean;
  busy: boolean;
  error: string;
  pending?: { email: string; challenge: string; sent: number };
  profile?: AccountProfile;
  local?: number;
}

const initial = (): AccountState => ({ signedIn: false, busy: false, error: "", pending: undefined, profile: undefined, local: undefined });

export const useAccount = create<AccountState>()(initial);
const set = (patch: Partial<AccountState>) => useAccount.setState(patch);

export const REQUEST_TIMEOUT_MS = 15_000;
export const SYNC_EVERY_MS = 120_000;

/** A failed request: a text for the user, or the status it ended with (none: no answer). */
export class AccountFailure {
  constructor(
    readonly status?: number,
    readonly text?: string,
  ) {}
}

export const GENERIC_FAILURE = "Couldn’t reach Brindlex. Check your connection and try again.";

const STATUS_TEXTS: Record<number, string> = {
  400: "Check your email address and try again.",
  401: "Session expired. Sign in again.",
  403: "Invalid or expired code. Try again or request a new one.",
  429: "Too many attempts. Try again later.",
  502: "Email delivery failed. Try again in a minute.",
};

/** The text the panel shows for a failure. */
export function failureMessage(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof AccountFailure) {
    if (failure.text !== undefined) return failure.text;
    if (failure.status !== undefined && STATUS_TEXTS[failure.status]) return STATUS_TEXTS[failure.status];
  }
  return GENERIC_FAILURE;
}

/** "Too many attempts. Try again at <time>." for a `retryAfter` of 1 to 3,600 seconds, else nothing. */
export function retryText(body: unknown, now: number): string | undefined {
  const seconds = typeof body === "object" && body !== null ? (body as { retryAfter?: unknown }).retryAfter : undefined;
  if (typeof seconds !== "number" || !Number.isSafeInteger(seconds) || seconds < 1 || seconds > 3600) return undefined;
  const time = new Date(now + seconds * 1000).toLocaleTimeString([], { hour: "numeric", minute: "2-digit" });
  return `Too many attempts. Try again at ${time}.`;
}

// Module state: the session token (empty when signed out).
let token = "";

async function readJson(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text());
  } catch {
    return undefined;
  }
}

/** One POST to the service; answers the parsed body or throws an `AccountFailure`. */
export async function accountRequest(endpoint: string, body: unknown): Promise<unknown> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), REQUEST_TIMEOUT_MS);
  let response: Response;
  try {
    response = await fetch(`${ACCOUNT_ORIGIN}/${endpoint}`, {
      method: "POST",
      headers,
      body: JSON.stringify(body),
      credentials: "omit",
      redirect: "error",
      cache: "no-store",
      referrerPolicy: "no-referrer",
      signal: abort.signal,
    });
  } catch {
    // Network failures, redirects and the time-out alike.
    throw new AccountFailure();
  } finally {
    clearTimeout(timer);
  }
  if (response.type === "opaqueredirect" || response.redirected) throw new AccountFailure();
  if (response.status === 429) {
    const retry = retryText(await readJson(response), Date.now());
    throw new AccountFailure(429, retry);
  }
  if (response.status < 200 || response.status > 299) throw new AccountFailure(response.status);
  const parsed = await readJson(response);
  if (parsed === undefined) throw new AccountFailure();
  return parsed;
}

/** A text the service hands back that must be present and printable: a code challenge or a token. */
function printableText(body: unknown, field: string): string {
  const value = typeof body === "object" && body !== null ? (body as Record<string, unknown>)[field] : undefined;
  if (typeof value !== "string" || value === "" || /[\u0000-\u001f\u007f-\u009f]/.test(value)) throw new AccountFailure();
  return value;
}

function forgetSession(): void {
  token = "";
  set({ signedIn: false, profile: undefined, local: undefined });
}

async function guarded(operation: () => Promise<void>): Promise<void> {
  if (useAccount.getState().busy) return;
  set({ busy: true, error: "" });
  try {
    await operation();
  } catch (failure) {
    if (failure instanceof AccountFailure && failure.status === 401) {
      forgetSession();
      await directCommands.accountSession("").catch(() => undefined);
    }
    set({ error: failureMessage(failure) });
  } finally {
    set({ busy: false });
  }
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

/** This computer's id from device.json; a missing file gets a fresh id, written before use. */
export async function deviceId(): Promise<string> {
  const deviceFailure = `Couldn’t read ${platformWord("thisComputer")}’s device ID.`;
  let text: string | null;
  try {
    text = await native.storeRead("device.json");
  } catch {
    throw deviceFailure;
  }
  if (text === null) {
    const fresh = crypto.randomUUID();
    await native.storeWrite("device.json", JSON.stringify(fresh));
    return fresh;
  }
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw deviceFailure;
  }
  if (typeof value !== "string" || !UUID.test(value)) throw deviceFailure;
  return value;
}

async function usageRecords(): Promise<UsageRecord[]> {
  return [...(await threadUsageRecords()).values()].flat();
}

function profileOf(answer: unknown, localRows: ReturnType<typeof activityRows>): AccountProfile {
  const { activity, ...rest } = (typeof answer === "object" && answer !== null ? answer : {}) as Record<string, unknown>;
  const remote = (Array.isArray(activity) ? activity : []).map(rowSample).filter((sample): sample is UsageSample => sample !== undefined);
  const mine = localRows.map(rowSample).filter((sample): sample is UsageSample => sample !== undefined);
  const profile: AccountProfile = { ...rest, remote, top: topModel([...mine, ...remote]) };
  if (typeof rest.email !== "string") delete profile.email;
  if (!(Number.isInteger(rest.avatar) && (rest.avatar as number) >= 0 && (rest.avatar as number) <= 14)) delete profile.avatar;
  return profile;
}

async function sync(avatar?: number): Promise<void> {
  const device = await deviceId();
  const records = await usageRecords();
  const tokens = localTokens(records);
  const activity = activityRows(records);
  const base: Record<string, unknown> = { device, tokens };
  if (avatar !== undefined) base.avatar = avatar;
  let answer: unknown;
  try {
    answer = await accountRequest("sync", { ...base, activity });
  } catch (failure) {
    if (!(failure instanceof AccountFailure)) throw failure;
    if (failure.status === 400) throw `Couldn’t sync ${platformWord("thisComputer")}’s activity. Check its usage history and clock.`;
    if (failure.status !== 413) throw failure;
    answer = await accountRequest("sync", base);
  }
  if (!token) return; // signed out while the answer was on its way
  set({ profile: profileOf(answer, activity), local: tokens });
}

/** Reads the stored session once the workspace has loaded, then syncs every two minutes. */
export function startAccount(): () => void {
  void guarded(async () => {
    const stored = await directCommands.accountSession(null);
    if (typeof stored === "string" && stored !== "") {
      token = stored;
      set({ signedIn: true });
      await sync();
    }
  });
  const timer = setInterval(() => {
    if (token) void guarded(() => sync());
  }, SYNC_EVERY_MS);
  return () => clearInterval(timer);
}

export function requestCode(email: string): Promise<void> {
  return guarded(async () => {
    const answer = await accountRequest("code", { email });
    set({ pending: { email, challenge: printableText(answer, "challenge"), sent: Date.now() } });
  });
}

export function verifyCode(code: string): Promise<void> {
  return guarded(async () => {
    const pending = useAccount.getState().pending;
    if (!pending) return;
    const answer = await accountRequest("verify", { email: pending.email, challenge: pending.challenge, code });
    const received = printableText(answer, "token");
    set({ pending: undefined });
    await directCommands.accountSession(received);
    token = received;
    set({ signedIn: true });
    await sync();
  });
}

export function refreshAccount(avatar?: number): Promise<void> {
  return guarded(async () => {
    if (token) await sync(avatar);
  });
}

export function signOut(): Promise<void> {
  return guarded(async () => {
    await directCommands.accountSession("");
    const revoking = accountRequest("logout", {});
    forgetSession();
    try {
      await revoking;
    } catch {
      throw "Signed out locally. The server couldn’t revoke this session.";
    }
  });
}

/** "Change email": back to the address form. */
export function changeEmail(): void {
  set({ pending: undefined, error: "" });
}

/** Forgets everything (tests). */
export function resetAccount(): void {
  token = "";
  resetUsageHistory();
  useAccount.setState(initial(), true);
}
