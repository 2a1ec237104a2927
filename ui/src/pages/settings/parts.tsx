// The building blocks of the settings page: panels, rows, choice groups,
// fields and wells. The page hands every panel the heading id it just landed
// on, and that panel draws its highlight.

import { createContext, useContext, useId, useState, type ReactNode } from "react";
import { ChevronRight } from "lucide-react";
import { Tooltip } from "../../components/ui/Tooltip";

export const FoundHeading = createContext<string | null>(null);

export function SettingsPanel({ title, headingId, actions, children }: { title: ReactNode; headingId: string; actions?: ReactNode; children?: ReactNode }) {
  const found = useContext(FoundHeading);
  return (
    <section aria-labelledby={headingId} className={`nd-panel ndx-settings-panel flex flex-col ${found === headingId ? "ndx-panel--found" : ""}`}>
      <div className="nd-panel__head flex items-center justify-between gap-3 px-4 py-3">
        <h2 id={headingId} className="nd-title">
          {title}
        </h2>
        {actions}
      </div>
      {children !== undefined && <div className="flex flex-col gap-4 px-4 pt-1 pb-4 text-body">{children}</div>}
    </section>
  );
}

export function CollapsiblePanel({
  title,
  headingId,
  open,
  onOpenChange,
  children,
}: {
  title: string;
  headingId: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  children: ReactNode;
}) {
  const found = useContext(FoundHeading);
  return (
    <section aria-labelledby={headingId} className={`nd-panel ndx-settings-panel flex flex-col ${found === headingId ? "ndx-panel--found" : ""}`}>
      <h2 id={headingId} className="nd-title">
        <button type="button" className="flex w-full items-center gap-2 px-4 py-3 text-left" aria-expanded={open} onClick={() => onOpenChange(!open)}>
          <ChevronRight className={`size-4 shrink-0 transition-transform ${open ? "rotate-90" : ""}`} aria-hidden="true" />
          {title}
        </button>
      </h2>
      {open && <div className="flex flex-col gap-4 px-4 pt-1 pb-4 text-body">{children}</div>}
    </section>
  );
}

export function SwitchRow({
  label,
  hint,
  checked,
  onChange,
  disabled,
  children,
}: {
  label: string;
  hint?: ReactNode;
  checked: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  children?: ReactNode;
}) {
  const id = useId();
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center gap-4">
        <div className="min-w-0 flex-1">
          <label htmlFor={id} className="text-ink">
            {label}
          </label>
          {hint && <p className="text-label text-ink-muted">{hint}</p>}
        </div>
        <button
          id={id}
          type="button"
          role="switch"
          aria-checked={checked}
          disabled={disabled}
          data-checked={checked ? "" : undefined}
          data-disabled={disabled ? "" : undefined}
          className="ndx-switch shrink-0"
          onClick={() => onChange(!checked)}
        />
      </div>
      {children}
    </div>
  );
}

export function ActionRow({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex items-center gap-4">
      <div className="min-w-0 flex-1">
        <p className="text-ink">{label}</p>
        {hint && <p className="text-label text-ink-muted">{hint}</p>}
      </div>
      <div className="flex shrink-0 items-center gap-2">{children}</div>
    </div>
  );
}

export interface Choice<T extends string> {
  value: T;
  label: string;
  hint?: ReactNode;
  disabled?: boolean;
}

export function ChoiceGroup<T extends string>({
  caption,
  name,
  choices,
  value,
  onChange,
}: {
  caption: string;
  name: string;
  choices: readonly Choice<T>[];
  value: T | null;
  onChange: (v: T) => void;
}) {
  const id = useId();
  return (
    <div role="radiogroup" aria-labelledby={id} className="flex flex-col gap-2">
      <p id={id} className="nd-label text-ink-muted">
        {caption}
      </p>
      {choices.map((c) => {
        const on = c.value === value;
        const hintId = `${id}-${c.value}`;
        return (
          <label
            key={c.value}
            className={`flex cursor-pointer items-start gap-3 rounded-md border px-3 py-2 ${on ? "border-hairline-strong bg-raised" : "border-transparent"}`}
          >
            <input
              type="radio"
              className="ndx-radio mt-0.5"
              name={name}
              aria-label={c.label}
              aria-describedby={c.hint ? hintId : undefined}
              checked={on}
              disabled={c.disabled}
              onChange={() => onChange(c.value)}
            />
            <span className="flex flex-col">
              <span className="text-ink">{c.label}</span>
              {c.hint && (
                <span id={hintId} className="text-label text-ink-muted">
                  {c.hint}
                </span>
              )}
            </span>
          </label>
        );
      })}
    </div>
  );
}

export function Field({ caption, children }: { caption: string; children: ReactNode }) {
  const id = useId();
  return (
    <div role="group" aria-labelledby={id} className="flex flex-col gap-2">
      <p id={id} className="nd-label text-ink-muted">
        {caption}
      </p>
      {children}
    </div>
  );
}

export function Well({ text, children }: { text: string; children?: ReactNode }) {
  return (
    <div className="flex items-center gap-2">
      <Tooltip label={text}>
        <span className="ndx-well min-w-0 flex-1 truncate" tabIndex={0}>
          <span className="truncate">{text}</span>
        </span>
      </Tooltip>
      {children}
    </div>
  );
}

/** A button with a chevron whose text is read only once it is first opened. */
export function Expander({ label, children }: { label: string; children: () => ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <div className="flex flex-col gap-2">
      <button type="button" className="flex items-center gap-2 text-left text-ink" aria-expanded={open} onClick={() => setOpen(!open)}>
        <ChevronRight className={`size-4 transition-transform ${open ? "rotate-90" : ""}`} aria-hidden="true" />
        {label}
      </button>
      {open && children()}
    </div>
  );
}
