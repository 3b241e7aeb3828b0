// The Skills view: the seven electrical skills, each opened to its instructions rendered as a
// message is, with its reference and "Add to chat"; then the reference pages.

import { ChevronRight } from "lucide-react";
import { Markdown } from "../../shell/markdown/Markdown";
import { insertIntoComposer } from "../../shell/actions/layoutActions";
import { openInUserBrowser } from "../../shell/native/openWith";
import { ELECTRICAL_SKILLS, skillPrompt, skillReferences } from "../agent/skills";
import { useProfile } from "./hooks";

const open = (url: string) => void openInUserBrowser(url);

/** The body without its first line, the heading that repeats the title. */
const withoutTitle = (body: string) => body.slice(body.indexOf("\n") + 1).trim();

export function SkillsView({ root }: { root: string }) {
  const design = useProfile(root).source;
  return (
    <div className="ee-skills">
      <h3>Skills</h3>
      {ELECTRICAL_SKILLS.map((skill) => (
        <details key={skill.id} className="ee-skill">
          <summary>
            <ChevronRight size={12} aria-hidden className="ee-skill-chevron" />
            <span className="ee-skill-title">{skill.title}</span>
            <code>/{skill.command}</code>
            <span className="ee-skill-description">{skill.description}</span>
          </summary>
          <div className="ee-skill-body">
            <Markdown text={withoutTitle(skill.body)} root={root} />
            <div className="ee-skill-actions">
              <button type="button" className="link-button" onClick={() => open(skill.url)}>
                {skill.source} ↗
              </button>
              <button type="button" className="button small" onClick={() => insertIntoComposer(skillPrompt(skill.id, design))}>
                Add to chat
              </button>
            </div>
          </div>
        </details>
      ))}
      <h3>References</h3>
      <ul className="ee-references">
        {skillReferences().map((reference) => (
          <li key={reference.label}>
            <button type="button" className="link-button" onClick={() => open(reference.url)}>
              {reference.label}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
