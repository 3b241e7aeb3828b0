// Small readers for JSON of unknown shape (provider messages, stored samples, command answers):
// every field may be missing or of another type, so readers go through these instead of
// trusting the shape.

export type JsonObject = Record<string, unknown>;

export function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function objectOf(value: unknown): JsonObject | undefined {
  return isObject(value) ? value : undefined;
}

export function textOf(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

/** Finite numbers only; NaN, infinities and numeric strings do not count. */
export function numberOf(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

export function isBlank(text: string): boolean {
  return text.trim() === "";
}

/** JSON indented by 2, as request details and non-text tool results are shown. */
export function pretty(value: unknown): string {
  return JSON.stringify(value, null, 2) ?? "null";
}
