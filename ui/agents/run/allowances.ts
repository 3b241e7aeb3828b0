// Remembered allowances: "Allow & remember" stores a request's allowance offer in the project,
// and a later request with the same offer in the same folder is allowed without asking. The
// key already pins the request, the working folder and the agent settings; provider, access and
// the focus folder are compared as well so that an entry never answers outside where it was made.

import type { Allowance } from "../../shell/workspace/records";
import type { PendingRequest } from "../../shell/workspace/turnRecords";

/** The request asks the user something rather than for a permission. */
export function isQuestionRequest(request: PendingRequest): boolean {
  return request.questions !== undefined || request.tool === "AskUserQuestion" || (request.tool === undefined && request.title === "Codex has a question");
}

export interface AllowanceScope {
  provider: string;
  access: string;
  /** The thread's focus folder; absent for the project root. */
  folder?: string;
}

/** The request carries an offer that may be accepted and that belongs to this run. */
export function offerApplies(request: PendingRequest, scope: AllowanceScope): boolean {
  const offer = request.allowance;
  return (
    offer !== undefined &&
    !isQuestionRequest(request) &&
    request.canAccept !== false &&
    offer.provider === scope.provider &&
    offer.access === scope.access
  );
}

const sameFolder = (a: string | undefined, b: string | undefined) => (a || undefined) === (b || undefined);

/** The remembered allowance that answers this request by itself, if any. */
export function rememberedAllowance(request: PendingRequest, scope: AllowanceScope, allowances: readonly Allowance[] | undefined): Allowance | undefined {
  if (!offerApplies(request, scope)) return undefined;
  const offer = request.allowance!;
  return allowances?.find(
    (entry) => entry.key === offer.key && entry.provider === offer.provider && entry.access === offer.access && sameFolder(entry.folder, scope.folder),
  );
}

/** The project's allowances with this request's offer first; earlier entries of the key go. */
export function withAllowance(allowances: readonly Allowance[] | undefined, request: PendingRequest, folder: string | undefined, now: number): Allowance[] {
  const offer = request.allowance!;
  const entry: Allowance = {
    key: offer.key,
    label: offer.label,
    provider: offer.provider as Allowance["provider"],
    access: offer.access as Allowance["access"],
    ...(folder ? { folder } : {}),
    created: now,
  };
  return [entry, ...(allowances ?? []).filter((other) => other.key !== offer.key)];
}
