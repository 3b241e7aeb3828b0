// Files & Git: the worktrees folder, file-tree switches, and the git and GitHub CLI records with
// the GitHub sign-in (refreshed when the section opens).

import { useEffect, useState } from "react";
import { closeDialog } from "../shell/frame/DialogHost";
import { setSettings } from "../shell/actions/layoutActions";
import { openInUserBrowser } from "../shell/native/openWith";
import { chooseFolder } from "../shell/overlays";
import { service } from "../shell/slots";
import { useWorkspace } from "../shell/workspace/store";
import { refreshGitHubAuth } from "../shell/native/toolCheck";
import { Heading, Row, SwitchRow } from "../shell/frame/settingsRows";

export const DEFAULT_WORKTREE_ROOT = "~/.brindlex/worktrees";

function WorktreesRow() {
  const stored = useWorkspace((state) => state.settings.worktreeRoot);
  const [text, setText] = useState(stored);
  const [seen, setSeen] = useState(stored);
  if (stored !== seen) {
    setSeen(stored);
    if (stored !== text && !(text.trim() === "" && stored === DEFAULT_WORKTREE_ROOT)) setText(stored);
  }
  return (
    <Row label="Worktrees folder">
      <input
        className="settings-input"
        aria-label="Worktrees folder"
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          setSettings({ worktreeRoot: event.target.value.trim() === "" ? DEFAULT_WORKTREE_ROOT : event.target.value });
        }}
        onBlur={() => {
          if (text.trim() === "") setText(DEFAULT_WORKTREE_ROOT);
        }}
      />
      <button
        type="button"
        className="button small"
        onClick={() =>
          void chooseFolder({ directory: true, title: "Choose folder" })
            .then((choice) => {
              if (typeof choice === "string") {
                setText(choice);
                setSettings({ worktreeRoot: choice });
              }
            })
            .catch(() => undefined)
        }
      >
        Choose folder
      </button>
    </Row>
  );
}

function GitHubAccountRow() {
  const gh = useWorkspace((state) => state.gh);
  const cwd = useWorkspace((state) => state.home);
  if (!gh) return null;
  if (gh.installed && gh.user) {
    return (
      <Row label="GitHub account">
        <button type="button" className="link-button" onClick={() => void openInUserBrowser(`https://github.com/${encodeURIComponent(gh.user!)}`)}>
          {`@${gh.user}`}
        </button>
      </Row>
    );
  }
  const openTerminal = service("openTerminal");
  return (
    <Row label="GitHub account">
      {gh.installed ? (
        openTerminal ? (
          <button
            type="button"
            className="button small"
            onClick={() => {
              closeDialog();
              openTerminal(cwd, "gh auth login");
            }}
          >
            Sign in to GitHub
          </button>
        ) : null
      ) : (
        <button type="button" className="button small" onClick={() => void openInUserBrowser("https://cli.github.com/")}>
          Install GitHub CLI
        </button>
      )}
    </Row>
  );
}

export function FilesGitSection() {
  const tools = useWorkspace((state) => state.tools);
  useEffect(() => void refreshGitHubAuth(), []);
  return (
    <div className="settings-section">
      <Heading>Files</Heading>
      <WorktreesRow />
      <SwitchRow setting="confirmDiscard" label="Ask before discarding changes" />
      <SwitchRow setting="showIgnored" label="Show ignored files" hint="Include files listed in .gitignore in the file tree." />

      <Heading>Git &amp; GitHub</Heading>
      {(["git", "gh"] as const).map((name) => {
        const tool = tools.find((probe) => probe.name === name);
        return (
          <Row key={name} label={name === "git" ? "Git" : "GitHub CLI"} hint={tool?.path ?? "Not found"}>
            <span className="settings-value">{tool?.path ? (tool.version ?? "") : "Not installed"}</span>
          </Row>
        );
      })}
      <GitHubAccountRow />
    </div>
  );
}
