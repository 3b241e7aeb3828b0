// Commands: the saved commands the composer inserts with "/name", their editor, the examples not
// yet taken and the composer's own help lines.

import { MessageSquare, Pencil, Plus, SquareTerminal, Trash2 } from "lucide-react";
import { useEffect, useState } from "react";
import { checkSavedCommand, normaliseSavedCommand, PRESETS } from "../shell/workspace/savedCommands";
import { IconButton, KeyChip } from "../shell/frame/elements";
import { isSendChord } from "../shell/keys";
import { setSettings } from "../shell/actions/layoutActions";
import { confirmDialog } from "../shell/overlays";
import { platformWord } from "../shell/platformWords";
import type { SavedCommand } from "../shell/workspace/records";
import { getWorkspace, useWorkspace } from "../shell/workspace/store";
import { Heading } from "../shell/frame/settingsRows";
import type { OwnBodyProps } from "./sections";

const HELP: [string, string][] = [
  ["/model", "Choose a model"],
  ["/opinion", "Get a second opinion"],
  ["/usage", "Check account limits"],
  ["/persistent", "Toggle Persistent effort on supported models"],
  ["@", "Mention a project file"],
  ["!", "Run a shell command"],
];

interface Draft {
  command: SavedCommand;
  /** The name of the command being edited; absent for a new one. */
  from?: string;
}

/** Saves a valid draft in place of the command it was opened from, or appended; else the reason. */
export function saveDraft(draft: Draft, saved: readonly SavedCommand[]): { commands: SavedCommand[] } | { error: string } {
  const command = normaliseSavedCommand(draft.command);
  const error = checkSavedCommand(command, saved, draft.from);
  if (error) return { error };
  const at = draft.from === undefined ? -1 : saved.findIndex((entry) => entry.name === draft.from);
  const commands = [...saved];
  if (at >= 0) commands[at] = command;
  else commands.push(command);
  return { commands };
}

function Editor({ draft, onChange, onDone }: { draft: Draft; onChange: (draft: Draft) => void; onDone: () => void }) {
  const [tried, setTried] = useState(false);
  const { command } = draft;
  const shell = command.kind === "shell";
  const result = saveDraft(draft, getWorkspace().settings.commands);
  const error = tried && "error" in result ? result.error : undefined;
  const save = () => {
    setTried(true);
    const outcome = saveDraft(draft, getWorkspace().settings.commands);
    if ("commands" in outcome) {
      setSettings({ commands: outcome.commands });
      onDone();
    }
  };
  const edit = (patch: Partial<SavedCommand>) => onChange({ ...draft, command: { ...command, ...patch } });
  return (
    <div
      className="settings-command-editor"
      onKeyDown={(event) => {
        if (event.key === "Enter" && (isSendChord(event) || (event.ctrlKey && !event.shiftKey && !event.altKey))) {
          event.preventDefault();
          save();
        }
      }}
    >
      <button type="button" className="link-button" onClick={onDone}>
        {draft.from !== undefined ? "Edit command" : "New command"}
      </button>
      <span className="settings-segments" role="group" aria-label="Kind">
        {(["message", "shell"] as const).map((kind) => (
          <button key={kind} type="button" className="button small" aria-pressed={command.kind === kind} onClick={() => edit({ kind })}>
            {kind === "message" ? "Message" : "Shell"}
          </button>
        ))}
      </span>
      <label className="settings-field">
        <span>Name</span>
        <span className="settings-slash">
          /
          <input
            className="settings-input"
            placeholder="explain"
            value={command.name}
            onChange={(event) => edit({ name: event.target.value.replace(/^\//, "").toLowerCase() })}
          />
        </span>
      </label>
      <label className="settings-field">
        <span>
          Description <em>Optional</em>
        </span>
        <input className="settings-input" placeholder="Shown in the command list" value={command.description} onChange={(event) => edit({ description: event.target.value })} />
      </label>
      <label className="settings-field">
        <span>{shell ? "Shell command" : "Message"}</span>
        <textarea
          className="settings-input"
          rows={shell ? 2 : 5}
          placeholder={shell ? "git status --short" : "Explain $ARGUMENTS with a concrete example."}
          value={command.body}
          onChange={(event) => edit({ body: event.target.value })}
        />
      </label>
      <p className="settings-note">
        {shell
          ? "Brindlex opens a local command in the project folder. You’ll confirm it before it runs."
          : `Use $ARGUMENTS where you want the text after /${command.name || "explain"}. You can edit the draft before sending.`}
      </p>
      {error ? (
        <div className="settings-warning" role="alert">
          {error}
        </div>
      ) : null}
      <div className="settings-actions">
        <button type="button" className="button" onClick={onDone}>
          Cancel
        </button>
        <button type="button" className="button primary" onClick={save}>
          Save command <KeyChip shortcut="⌘ Return" />
        </button>
      </div>
    </div>
  );
}

export function CommandsSection({ editing, onEditing }: OwnBodyProps) {
  const commands = useWorkspace((state) => state.settings.commands);
  const [draft, setDraft] = useState<Draft>();
  useEffect(() => {
    if (!editing && draft) setDraft(undefined);
  }, [editing, draft]);
  const openEditor = (next: Draft) => {
    setDraft(next);
    onEditing(true);
  };
  if (draft) return <Editor draft={draft} onChange={setDraft} onDone={() => onEditing(false)} />;
  const examples = PRESETS.filter((preset) => !commands.some((command) => command.name === preset.name));
  const remove = async (name: string) => {
    const yes = await confirmDialog(`Remove /${name} from your commands?`, { title: "Delete command", okLabel: "Delete", cancelLabel: "Cancel", kind: "warning" });
    if (yes) setSettings({ commands: getWorkspace().settings.commands.filter((command) => command.name !== name) });
  };
  return (
    <div className="settings-section">
      <Heading
        action={
          <button type="button" className="button small" data-pref="New command" onClick={() => openEditor({ command: { name: "", kind: "message", description: "", body: "" } })}>
            <Plus size={13} aria-hidden /> New command
          </button>
        }
      >
        <span data-pref="Saved commands">Saved commands</span>
      </Heading>
      <p className="settings-note">{`Type / in any thread to insert a saved message or shell command. Your commands are stored on ${platformWord("thisComputer")}.`}</p>
      {commands.map((command) => (
        <div key={command.name} className="settings-command" data-pref={`/${command.name}`}>
          {command.kind === "shell" ? <SquareTerminal size={14} aria-hidden /> : <MessageSquare size={14} aria-hidden />}
          <span className="settings-command-name">{`/${command.name}`}</span>
          <span className="settings-row-hint">{command.description || command.body.split("\n")[0]}</span>
          <IconButton icon={Pencil} label={`Edit /${command.name}`} onClick={() => openEditor({ command: { ...command }, from: command.name })} />
          <IconButton icon={Trash2} label={`Delete /${command.name}`} danger onClick={() => void remove(command.name)} />
        </div>
      ))}
      {examples.length > 0 ? (
        <>
          <Heading>Start with an example</Heading>
          {examples.map((example) => (
            <button key={example.name} type="button" className="settings-command example" onClick={() => openEditor({ command: { ...example } })}>
              {example.kind === "shell" ? <SquareTerminal size={14} aria-hidden /> : <MessageSquare size={14} aria-hidden />}
              <span className="settings-command-name">{`/${example.name}`}</span>
              <span className="settings-row-hint">{example.description}</span>
            </button>
          ))}
        </>
      ) : null}
      <Heading>In the composer</Heading>
      <dl className="settings-help">
        {HELP.map(([key, text]) => (
          <div key={key}>
            <dt>{key}</dt>
            <dd>{text}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}
