// The style rules a kept first frame is drawn with: of the interface's stylesheets, the rules that
// can apply to the frame's elements, in their order. The kept page carries only these, so its
// first frame needs a fraction of the stylesheet parsed and matched; the whole stylesheets follow
// before the interface takes the frame over. A rule is left out only when none of its selectors
// can match an element of the frame, so the frame's styles are those the whole stylesheets give
// it: a rule kept here and again in the whole sheet that follows ends where the whole sheet alone
// would put it in the cascade.

// A pseudo-class or pseudo-element with its argument, if any.
const PSEUDO = /::?-?[a-zA-Z][\w-]*(?:\([^()]*\))?/g;
// States the frame may be drawn in that its markup does not show (the pointer over it, focus),
// and the pseudo-elements: a rule with one is kept when the rest of its selector matches.
const STATES = new Set([":hover", ":active", ":focus", ":focus-visible", ":focus-within", ":visited", ":target"]);
const OLD_PSEUDO_ELEMENTS = new Set([":before", ":after", ":first-line", ":first-letter"]);
const ANY = ":is(*)";

/** The selector with its states and pseudo-elements matching anything; null when it cannot be
 *  told (a state inside :not(), where matching anything would turn the rule off). */
function withoutStates(selector: string): string | null {
  let changed = false;
  const out = selector.replace(PSEUDO, (found) => {
    const name = found.replace(/\(.*$/, "").toLowerCase();
    if (!found.startsWith("::") && !STATES.has(name) && !OLD_PSEUDO_ELEMENTS.has(name)) return found;
    changed = true;
    return ANY;
  });
  return changed && /:not\(/i.test(selector) ? null : out;
}

function canMatch(selector: string, frame: Document): boolean {
  const plain = withoutStates(selector);
  if (plain === null) return true;
  try {
    return frame.querySelector(plain) !== null;
  } catch {
    return true; // a selector this engine does not take: kept
  }
}

type Grouping = CSSRule & { cssRules: CSSRuleList };

function isStyleRule(rule: CSSRule): rule is CSSStyleRule {
  return "selectorText" in rule && !("cssRules" in rule && (rule as Grouping).cssRules.length > 0);
}

/** `@media` and `@supports` keep their condition around the rules of theirs that are kept. */
function groupHead(rule: CSSRule): string | null {
  if ("media" in rule && "cssRules" in rule)
    return `@media ${(rule as CSSMediaRule).media.mediaText}`;
  if ("conditionText" in rule && "cssRules" in rule && /^@supports/i.test(rule.cssText))
    return `@supports ${(rule as CSSSupportsRule).conditionText}`;
  return null;
}

function keptRules(rules: CSSRuleList, frame: Document): string[] {
  const kept: string[] = [];
  for (const rule of Array.from(rules)) {
    if (isStyleRule(rule)) {
      if (canMatch(rule.selectorText, frame)) kept.push(rule.cssText);
      continue;
    }
    const head = groupHead(rule);
    if (head === null) {
      kept.push(rule.cssText); // @font-face, @keyframes, @container, nested rules: kept whole
      continue;
    }
    const inner = keptRules((rule as Grouping).cssRules, frame);
    if (inner.length > 0) kept.push(`${head} {\n${inner.join("\n")}\n}`);
  }
  return kept;
}

/** The page's own stylesheets (linked, as built), or null while one of them has not loaded. */
export function interfaceSheets(doc: Document = document): CSSStyleSheet[] | null {
  const links = Array.from(doc.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]'));
  const sheets = links.map((link) => link.sheet);
  return sheets.every((sheet): sheet is CSSStyleSheet => sheet !== null) ? sheets : null;
}

/** The rules of `sheets` that can apply to a page whose html element has `attributes` and whose
 *  root holds `root`, as one stylesheet's text. */
export function frameRules(sheets: CSSStyleSheet[], attributes: [string, string][], root: string): string {
  const frame = document.implementation.createHTMLDocument("");
  for (const [name, value] of attributes) frame.documentElement.setAttribute(name, value);
  frame.body.innerHTML = `<div id="root">${root}</div>`;
  return sheets.flatMap((sheet) => keptRules(sheet.cssRules, frame)).join("\n");
}
