// The CodeMirror pieces of the editor: the highlight style in theme colours, the editor theme,
// the reconfigurable parts (theme, wrapping, language) and the language lookup by file name.

import { indentLess, indentMore } from "@codemirror/commands";
import { HighlightStyle, indentUnit, LanguageDescription, syntaxHighlighting } from "@codemirror/language";
import { languages } from "@codemirror/language-data";
import { openSearchPanel } from "@codemirror/search";
import { Compartment, EditorState, Prec, type Extension } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { tags as t } from "@lezer/highlight";
import { basicSetup } from "codemirror";
import { timedCursorBlink } from "./cursorBlink";
import { steadyContentWidth } from "./steadyWidth";

export const highlight = HighlightStyle.define([
  { tag: [t.keyword, t.modifier, t.operatorKeyword, t.typeName, t.className], color: "var(--purple)" },
  { tag: [t.definition(t.variableName), t.function(t.variableName), t.function(t.propertyName), t.heading], color: "var(--blue)" },
  { tag: [t.link, t.labelName, t.special(t.string), t.attributeName], color: "var(--cyan)" },
  { tag: [t.string, t.regexp, t.attributeValue], color: "var(--add)" },
  { tag: [t.number, t.bool, t.atom, t.null, t.constant(t.name)], color: "var(--warn)" },
  { tag: [t.tagName, t.invalid, t.deleted], color: "var(--del)" },
  { tag: [t.comment, t.quote], color: "var(--text-4)", fontStyle: "italic" },
  { tag: [t.operator, t.punctuation], color: "var(--text-3)" },
]);

const base = {
  "&": { height: "100%", fontSize: "var(--mono-size, 12px)", backgroundColor: "transparent", color: "var(--text)" },
  ".cm-scroller": { fontFamily: "var(--font-mono)" },
  // The gutters take the panel's own background, so text scrolled sideways passes under the line
  // numbers unseen. They reach down to the last line drawn, wherever the view is scrolled, and no
  // further: stretched to the whole document they are a column hundreds of thousands of pixels
  // tall in a long file, laid out again on every key, and held to the view's height they cut off
  // every number below the first screen. Below the last line the panel looks the same.
  ".cm-gutters": { backgroundColor: "var(--bg)", color: "var(--text-4)", border: "none", height: "auto", minHeight: "0 !important" },
  ".cm-activeLine, .cm-activeLineGutter": { backgroundColor: "color-mix(in srgb, var(--text) 5%, transparent)" },
  ".cm-cursor": { borderLeftColor: "var(--text)" },
};

export const themeFor = (dark: boolean): Extension => EditorView.theme(base, { dark });

export const currentDark = () => document.documentElement.dataset.scheme !== "light";

export interface Parts {
  theme: Compartment;
  wrap: Compartment;
  language: Compartment;
}

export const newParts = (): Parts => ({ theme: new Compartment(), wrap: new Compartment(), language: new Compartment() });

export function matchLanguage(name: string): LanguageDescription | null {
  return LanguageDescription.matchFilename(languages, name);
}

export interface EditorHooks {
  save: () => boolean;
  mention: (state: EditorState) => boolean;
  changed: (state: EditorState) => void;
}

/** A fresh editor state for a file's text. */
export function makeState(doc: string, options: { readOnly: boolean; name: string; parts: Parts; wrap: boolean; hooks: EditorHooks }): EditorState {
  const { parts, hooks } = options;
  return EditorState.create({
    doc,
    extensions: [
      Prec.highest(
        keymap.of([
          { key: "Mod-s", preventDefault: true, run: () => (hooks.save(), true) },
          { key: "Mod-l", preventDefault: true, run: (view) => hooks.mention(view.state) },
          { key: "Tab", run: indentMore },
          { key: "Shift-Tab", run: indentLess },
        ]),
      ),
      basicSetup,
      timedCursorBlink,
      parts.theme.of(themeFor(currentDark())),
      parts.wrap.of(options.wrap ? EditorView.lineWrapping : []),
      steadyContentWidth,
      parts.language.of([]),
      syntaxHighlighting(highlight),
      indentUnit.of("  "),
      EditorState.tabSize.of(2),
      EditorState.readOnly.of(options.readOnly),
      EditorView.editable.of(!options.readOnly),
      EditorView.contentAttributes.of({ "aria-label": `Edit ${options.name}`, spellcheck: "false" }),
      EditorView.updateListener.of((update) => {
        if (update.docChanged || update.selectionSet || update.transactions.some((tr) => tr.reconfigured)) hooks.changed(update.state);
      }),
    ],
  });
}

export { openSearchPanel, EditorView };
