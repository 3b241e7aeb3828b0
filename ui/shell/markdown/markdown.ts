// The Markdown pipeline of replies: GitHub-flavoured Markdown to a syntax tree, with raw HTML
// kept as plain text, every address through one safe filter, and code highlighted as tree
// nodes. Agent text never becomes live markup: there is no raw-HTML step anywhere.

import type { Element, ElementContent, Root as HastRoot, RootContent as HastContent } from "hast";
import type { Root as MdastRoot } from "mdast";
import { common, createLowlight } from "lowlight";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import remarkRehype from "remark-rehype";
import { unified } from "unified";

const lowlight = createLowlight(common);

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
}

const PHRASING_PARENTS = new Set([
  "paragraph",
  "heading",
  "emphasis",
  "strong",
  "delete",
  "link",
  "linkReference",
  "tableCell",
]);

/** Raw HTML in a reply is shown as the text it is. */
function htmlAsText(node: MdNode): void {
  if (!node.children) return;
  const phrasing = PHRASING_PARENTS.has(node.type);
  node.children = node.children.map((child) => {
    if (child.type !== "html") {
      htmlAsText(child);
      return child;
    }
    const text: MdNode = { type: "text", value: child.value ?? "" };
    return phrasing ? text : { type: "paragraph", children: [text] };
  });
}

const SAFE_PROTOCOL = /^(https?|ircs?|mailto|xmpp)$/i;

/**
 * The address filter: "file:///" passes unchanged, relative addresses pass, and of absolute
 * ones only web, mail and chat protocols; anything else becomes empty.
 */
export function safeAddress(address: string): string {
  if (/^file:\/\/\//i.test(address)) return address;
  const colon = address.indexOf(":");
  const boundary = [address.indexOf("/"), address.indexOf("?"), address.indexOf("#")].filter((i) => i >= 0);
  if (colon < 0 || boundary.some((i) => colon > i)) return address;
  return SAFE_PROTOCOL.test(address.slice(0, colon)) ? address : "";
}

function filterAddresses(node: HastRoot | ElementContent): void {
  if (node.type === "element") {
    for (const key of ["href", "src"] as const) {
      const value = node.properties[key];
      if (typeof value === "string") node.properties[key] = safeAddress(value);
    }
  }
  if ("children" in node) for (const child of node.children) filterAddresses(child as ElementContent);
}

function classList(element: Element): string[] {
  const value = element.properties.className;
  if (Array.isArray(value)) return value.map(String);
  return typeof value === "string" ? (value as string).split(/\s+/) : [];
}

/** The language a code element names, undefined without one or when highlighting is off. */
export function codeLanguage(element: Element): string | undefined {
  const classes = classList(element);
  if (classes.includes("no-highlight") || classes.includes("nohighlight")) return undefined;
  for (const name of classes) {
    const match = /^(?:lang|language)-(.+)$/.exec(name);
    if (match) return match[1];
  }
  return undefined;
}

export function textOfNode(node: HastRoot | HastContent | ElementContent): string {
  if (node.type === "text") return node.value;
  if ("children" in node) return (node.children as ElementContent[]).map(textOfNode).join("");
  return "";
}

function highlight(node: HastRoot | ElementContent): void {
  if (node.type === "element" && node.tagName === "pre") {
    const code = node.children.find((child): child is Element => child.type === "element" && child.tagName === "code");
    const language = code ? codeLanguage(code) : undefined;
    if (code && language && lowlight.registered(language)) {
      const tree = lowlight.highlight(language, textOfNode(code));
      code.children = tree.children as ElementContent[];
      code.properties.className = [...classList(code), "hljs"];
    }
    return;
  }
  if ("children" in node) for (const child of node.children) highlight(child as ElementContent);
}

const processor = unified().use(remarkParse).use(remarkGfm).use(remarkRehype);

/** A reply's Markdown syntax tree, raw HTML already turned into text: what the tree below is made from. */
export function markdownSyntax(text: string): MdastRoot {
  const mdast = processor.parse(text) as MdastRoot;
  htmlAsText(mdast as unknown as MdNode);
  return mdast;
}

/**
 * A reply as a syntax tree, ready for the element table. Highlighting only splits code into
 * spans of the same text, so a reader of the text alone may leave it out.
 */
export function markdownTree(text: string, highlighted = true): HastRoot {
  const hast = processor.runSync(markdownSyntax(text)) as HastRoot;
  filterAddresses(hast);
  if (highlighted) highlight(hast);
  return hast;
}
