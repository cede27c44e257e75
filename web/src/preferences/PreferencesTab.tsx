import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { addUserPath, removeUserPath, revealInternalVessasPath, revealUserPath, setInternalBlockSize } from "../protocol/native";
import { setNativeState, useNativeState } from "../state/nativeState";
import { showToast } from "../toasts/toasts";
import { CatalogueSection } from "./CatalogueSection";
import { blockSizeOptions, versionText } from "./preferenceRules";

function logFailure(what: string) {
  return (error: unknown) => {
    console.error(`Vessas: ${what} failed:`, error);
    showToast(`Could not ${what}`, error instanceof Error ? error.message : "", "error");
  };
}

export function PreferencesTab() {
  return (
    <div className="tab-view preferences-tab">
      <h2>Preferences</h2>
      <CatalogueSection />
      <UserFolders />
      <section className="card preference">
        <div className="preference-text">
          <h3>Downloaded web vessas</h3>
          <p>Open the internal download folder.</p>
        </div>
        <button type="button" onClick={() => void revealInternalVessasPath().catch(logFailure("reveal the folder"))}>
          Reveal Folder
        </button>
      </section>
      <BlockSize />
      <Version />
    </div>
  );
}

function UserFolders() {
  const paths = useNativeState("userPaths");
  const [adding, setAdding] = useState(false);

  const add = () => {
    setAdding(true);
    addUserPath()
      .then((answer) => setNativeState("userPaths", answer.userPaths))
      .catch(logFailure("add the folder"))
      .finally(() => setAdding(false));
  };

  const remove = (path: string) => {
    removeUserPath(path)
      .then((answer) => setNativeState("userPaths", answer.userPaths))
      .catch(logFailure("remove the folder"));
  };

  return (
    <section className="card preference preference-folders">
      <div className="preference-text">
        <h3>User vessas</h3>
        <p>Add local folders that should appear as vessas.</p>
      </div>
      {paths.length === 0 ? (
        <p className="muted">No folders added.</p>
      ) : (
        <ul className="folders" aria-label="User folders">
          {paths.map((path) => (
            <li key={path}>
              <span className="folder-path" title={path}>
                {path}
              </span>
              <button type="button" onClick={() => void revealUserPath(path).catch(logFailure("reveal the folder"))}>
                Reveal
              </button>
              <button type="button" className="danger" onClick={() => remove(path)}>
                Remove
              </button>
            </li>
          ))}
        </ul>
      )}
      <button type="button" className="primary" disabled={adding} onClick={add}>
        Add Folder
      </button>
    </section>
  );
}

function BlockSize() {
  const sizes = useNativeState("blockSizes");
  const [open, setOpen] = useState(false);
  const menu = useRef<HTMLDivElement>(null);
  const options = blockSizeOptions(sizes.maximum);

  useEffect(() => {
    if (!open) return;
    const close = (event: PointerEvent) => {
      if (!menu.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", close);
    menu.current?.querySelector<HTMLElement>('[aria-checked="true"], [role="menuitemradio"]')?.focus();
    return () => document.removeEventListener("pointerdown", close);
  }, [open]);

  const choose = (size: number) => {
    setOpen(false);
    setInternalBlockSize(size).catch(logFailure("set the block size"));
  };

  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const items = Array.from(menu.current?.querySelectorAll<HTMLElement>('[role="menuitemradio"]') ?? []);
    const index = items.indexOf(document.activeElement as HTMLElement);
    if (event.key === "Escape") setOpen(false);
    else if (event.key === "ArrowDown") items[(index + 1) % items.length]?.focus();
    else if (event.key === "ArrowUp") items[(index - 1 + items.length) % items.length]?.focus();
    else return;
    event.preventDefault();
  };

  return (
    <section className="card preference">
      <div className="preference-text">
        <h3>Internal block size</h3>
        <p>Higher values can reduce CPU spikes, but may add latency.</p>
      </div>
      <div className="menu-anchor" ref={menu} onKeyDown={onMenuKey}>
        <button
          type="button"
          className="menu-button"
          aria-haspopup="menu"
          aria-expanded={open}
          aria-label={`Internal Block Size: ${sizes.current}`}
          disabled={options.length === 0}
          onClick={() => setOpen((shown) => !shown)}
          data-testid="block-size-button"
        >
          {sizes.current > 0 ? sizes.current : "—"}
          <span aria-hidden="true" className="chevron">
            ▾
          </span>
        </button>
        {open && (
          <div className="menu" role="menu" aria-label="Internal Block Size">
            {options.map((size) => (
              <button key={size} type="button" role="menuitemradio" aria-checked={size === sizes.current} onClick={() => choose(size)}>
                {size}
              </button>
            ))}
          </div>
        )}
      </div>
    </section>
  );
}

function Version() {
  const version = useNativeState("version");
  return (
    <section className="card preference">
      <div className="preference-text">
        <h3>Plugin version</h3>
      </div>
      <span className="version" data-testid="plugin-version">
        {versionText(version)}
      </span>
    </section>
  );
}
