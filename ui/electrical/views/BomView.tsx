// The BOM view: the parts of a board, schematic, netlist or BOM table as the design index reads
// them, grouped, filtered and searched, with the selected group's details, the CSV export and
// the chat actions.

import "./designViews.css";
import { Download } from "lucide-react";
import { Fragment, useMemo, useState } from "react";
import { IconButton, Spinner } from "../../shell/frame/elements";
import { openMenuUnder } from "../../shell/frame/menuStore";
import { insertIntoComposer } from "../../shell/actions/layoutActions";
import { openInUserBrowser } from "../../shell/native/openWith";
import { skillPrompt } from "../agent/skills";
import type { PartRecord } from "../index/designIndex";
import { resolveModelReference } from "../model/models";
import { openElectricalFile } from "../panel/design";
import { exportText } from "../panel/jobs";
import { isDrawing, isModelFile } from "../panel/files";
import { updateSession } from "../panel/store";
import {
  BOM_FILTERS,
  BOM_PAGE,
  attachPartText,
  bomCells,
  bomCsv,
  bomFooter,
  datasheetLink,
  filterGroups,
  findModelText,
  groupParts,
  modelSearches,
  type BomFilter,
  type BomGroup,
} from "../review/bom";
import { useDesignIndex, useSession, warningText } from "./hooks";

export function BomView({ root, file }: { root: string; file: string }) {
  const session = useSession(root);
  const indexed = useDesignIndex(root, file, session.rev);
  if (indexed.state === "reading") return <Reading name={indexed.name} />;
  if (indexed.state === "failed") return <div className="ee-problem" role="alert">{indexed.text}</div>;
  return <BomTable key={file} root={root} file={file} parts={indexed.doc.parts} warning={warningText(indexed.doc.warnings)} />;
}

/** A footprint name that may break after its underscores (C_0805_ | 2012Metric), never inside
 * a word: a narrow panel keeps its rows a line or two high. */
function Breakable({ text }: { text: string }) {
  const parts = text.split(/(?<=_)/);
  return (
    <>
      {parts.map((part, index) => (
        <Fragment key={index}>
          {index ? <wbr /> : null}
          {part}
        </Fragment>
      ))}
    </>
  );
}

export function Reading({ name }: { name: string }) {
  return (
    <div className="ee-wait">
      <Spinner size={14} /> Reading {name}…
    </div>
  );
}

function BomTable({ root, file, parts, warning }: { root: string; file: string; parts: PartRecord[]; warning?: string }) {
  const session = useSession(root);
  const groups = useMemo(() => groupParts(parts), [parts]);
  const [query, setQuery] = useState("");
  const [filter, setFilter] = useState<BomFilter>("all");
  const [shown, setShown] = useState(BOM_PAGE);
  const [selected, setSelected] = useState<number | undefined>();
  const filtered = useMemo(() => filterGroups(groups, query, filter), [groups, query, filter]);
  const group = selected !== undefined ? groups[selected] : undefined; // a rescan may shorten the list
  const models = useMemo(() => session.files.map((entry) => entry.path).filter(isModelFile), [session.files]);

  return (
    <div className="ee-bom">
      {warning ? <div className="ee-notice">{warning}</div> : null}
      <div className="ee-toolbar">
        <input className="ee-query" value={query} placeholder="Reference, part number, value" aria-label="Reference, part number, value" onChange={(event) => setQuery(event.target.value)} />
        <select aria-label="BOM filter" value={filter} onChange={(event) => setFilter(event.target.value as BomFilter)}>
          {BOM_FILTERS.map((entry) => (
            <option key={entry.id} value={entry.id}>
              {entry.label}
            </option>
          ))}
        </select>
        <IconButton icon={Download} label="Export filtered BOM as CSV" onClick={() => void exportText(root, "bom.csv", bomCsv(filtered))} />
      </div>
      <div className="ee-table-wrap">
        <table className="ee-table ee-bom-table">
          <thead>
            <tr>
              <th>Qty</th>
              <th>Reference</th>
              <th>Value</th>
              <th>Part number</th>
              <th>Footprint</th>
            </tr>
          </thead>
          <tbody>
            {filtered.slice(0, shown).map((entry) => {
              const index = groups.indexOf(entry);
              const cells = bomCells(entry);
              return (
                <tr key={index} className={index === selected ? "selected" : undefined} aria-selected={index === selected} onClick={() => setSelected(index === selected ? undefined : index)}>
                  <td className="ee-qty">
                    {entry.dnp ? (
                      <span className="ee-badge" title={`Quantity ${entry.quantity}`}>
                        DNP
                      </span>
                    ) : (
                      cells.quantity
                    )}
                  </td>
                  <td dir="auto">{cells.reference}</td>
                  <td dir="auto">{cells.value}</td>
                  <td dir="auto">{cells.mpn}</td>
                  <td className="ee-footprint" dir="auto" title={entry.footprint || undefined}>
                    <span>
                      <Breakable text={cells.footprint} />
                    </span>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
        {filtered.length === 0 ? <div className="ee-empty">No matching parts</div> : null}
        {filtered.length > shown ? (
          <button type="button" className="button small ee-more" onClick={() => setShown(shown + BOM_PAGE)}>
            Show more
          </button>
        ) : null}
      </div>
      {group ? <GroupDetail root={root} file={file} group={group} models={models} /> : null}
      <div className="ee-foot">
        <span className="ee-foot-text">{bomFooter(filtered)}</span>
        <button type="button" className="button small" onClick={() => insertIntoComposer(skillPrompt("sourcing", file))}>
          Review BOM
        </button>
      </div>
    </div>
  );
}

function GroupDetail({ root, file, group, models }: { root: string; file: string; group: BomGroup; models: string[] }) {
  const datasheet = datasheetLink(group.datasheet);
  const model = group.model ? resolveModelReference(group.model, file, models) : undefined;
  const open = (url: string) => void openInUserBrowser(url);
  const findMenu = (element: Element) =>
    openMenuUnder(element, [
      { label: "Find with agent", onClick: () => insertIntoComposer(findModelText(file, group, file)) },
      ...modelSearches(group.mpn, group.maker).map((search) => ({ label: search.label, onClick: () => open(search.url) })),
    ]);
  return (
    <section className="ee-detail" aria-label="Selected part">
      <div className="ee-detail-head">
        <strong dir="auto">{group.refs.join(", ")}</strong>
        <span dir="auto">{group.value}</span>
      </div>
      <div className="ee-detail-actions">
        {isDrawing(file) ? (
          <button type="button" className="button small" onClick={() => updateSession(root, { view: "design", focus: { kind: "part", value: group.refs[0] } })}>
            Locate on drawing
          </button>
        ) : null}
        <button type="button" className="button small" onClick={() => insertIntoComposer(attachPartText(file, group))}>
          Attach part to chat
        </button>
      </div>
      <dl className="ee-facts">
        <dt>Part</dt>
        <dd dir="auto">{group.mpn ? [group.maker, group.mpn].filter(Boolean).join(" ") : "No orderable part number"}</dd>
        <dt>Footprint</dt>
        <dd dir="auto">{group.footprint || "No footprint"}</dd>
        {group.model ? (
          <>
            <dt>Model</dt>
            <dd dir="auto">{group.model}</dd>
          </>
        ) : null}
      </dl>
      <div className="ee-detail-actions">
        {datasheet ? (
          <button type="button" className="button small" title={datasheet} onClick={() => open(datasheet)}>
            Datasheet
          </button>
        ) : null}
        {model ? (
          <button type="button" className="button small" title={model} onClick={() => openElectricalFile(root, model)}>
            View model
          </button>
        ) : null}
        <button type="button" className="button small" onClick={(event) => findMenu(event.currentTarget)}>
          Find 3D model
        </button>
      </div>
    </section>
  );
}
