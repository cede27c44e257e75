import { useEffect, useRef, useState, type FormEvent } from "react";
import { useStore } from "../app/store";
import { checkText, checkTimeoutMs, searchCatalogue } from "../browser/catalogue";
import { contentServersStore, currentOrigin, startLibrary } from "../browser/library";
import { setCatalogue } from "../protocol/native";
import { catalogueSectionRequested } from "./catalogueRequest";
import { catalogueAddressOrigin, catalogueInUseText } from "./preferenceRules";

type Report = { text: string; tone: "info" | "success" | "error" };

const notAnAddress =
  "That is not a catalogue address. Give its http or https address with no path, such as http://192.168.1.20:8080.";

/** The catalogue the Browser tab shows: its address, a check that asks it for one page, and a way
    to clear it. Saving reaches every open page at once. */
export function CatalogueSection() {
  const servers = useStore(contentServersStore);
  const requested = useStore(catalogueSectionRequested);
  const [text, setText] = useState("");
  const [report, setReport] = useState<Report | null>(null);
  const [busy, setBusy] = useState(false);
  const section = useRef<HTMLElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const check = useRef<AbortController | null>(null);
  const stored = servers?.catalogue ?? "";

  useEffect(() => startLibrary(), []);
  useEffect(() => setText(stored), [stored]);
  useEffect(() => () => check.current?.abort(), []);

  useEffect(() => {
    if (!requested) return;
    catalogueSectionRequested.set(false);
    section.current?.scrollIntoView({ block: "nearest" });
    field.current?.focus();
  }, [requested]);

  const runCheck = () => {
    const origin = catalogueAddressOrigin(text);
    if (!origin) {
      setReport({ text: notAnAddress, tone: "error" });
      return;
    }
    check.current?.abort();
    const abort = new AbortController();
    check.current = abort;
    setReport({ text: `Asking ${origin}…`, tone: "info" });
    searchCatalogue(`${origin}/api`, 1, 1, "", abort.signal, checkTimeoutMs)
      .then((result) => setReport({ text: checkText(origin, result), tone: result.kind === "hits" ? "success" : "error" }))
      .catch(() => {}); // a newer check replaced this one
  };

  const store = (address: string) => {
    setBusy(true);
    setCatalogue(address)
      .then((answer) => {
        if ("error" in answer) {
          setReport({ text: answer.error, tone: "error" });
          return;
        }
        contentServersStore.set(answer.servers);
        setReport(
          address
            ? { text: `Saved. Browse now shows ${answer.servers.catalogue}.`, tone: "success" }
            : { text: "Cleared. Browse shows no catalogue until you set one.", tone: "info" },
        );
      })
      .catch((error: unknown) => {
        console.error("Vessas: setting the catalogue failed:", error);
        setReport({ text: "The plug-in could not store the address.", tone: "error" });
      })
      .finally(() => setBusy(false));
  };

  const save = (event: FormEvent) => {
    event.preventDefault();
    if (!catalogueAddressOrigin(text)) {
      setReport({ text: notAnAddress, tone: "error" });
      return;
    }
    store(text.trim());
  };

  return (
    <section className="card preference preference-catalogue" ref={section} aria-labelledby="catalogue-heading">
      <div className="preference-text">
        <h3 id="catalogue-heading">Catalogue</h3>
        <p>The vessa catalogue that Browse shows, such as your studio's own.</p>
        <p className="muted" data-testid="catalogue-in-use">
          {catalogueInUseText(servers, currentOrigin(servers))}
        </p>
      </div>
      <form className="catalogue-form" onSubmit={save}>
        <input
          ref={field}
          type="text"
          inputMode="url"
          spellCheck={false}
          autoComplete="off"
          aria-label="Catalogue address"
          placeholder="http://192.168.1.20:8080"
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <button type="button" onClick={runCheck} disabled={!text.trim()}>
          Check
        </button>
        <button type="submit" className="primary" disabled={busy || !text.trim() || text.trim() === stored}>
          Save
        </button>
        <button type="button" className="danger" disabled={busy || !stored} onClick={() => store("")}>
          Clear
        </button>
      </form>
      <p className={`catalogue-report ${report?.tone ?? ""}`} role="status" aria-live="polite">
        {report?.text ?? ""}
      </p>
    </section>
  );
}
