import type { ReactNode } from "react";
import { Tooltip } from "../ui/Tooltip";

export function PageHeader({
  title,
  tooltip,
  support,
  actions,
}: {
  title: string;
  tooltip?: ReactNode;
  support?: ReactNode;
  actions?: ReactNode;
}) {
  const heading = <h1 className="nd-page-title truncate">{title}</h1>;
  return (
    <header className="flex items-start gap-4 px-5 pt-5">
      <div className="min-w-0 flex-1">
        {tooltip ? (
          <Tooltip label={tooltip} side="bottom">
            {heading}
          </Tooltip>
        ) : (
          heading
        )}
        {support && <p className="mt-1 truncate text-body text-ink-muted">{support}</p>}
      </div>
      {actions && <div className="flex shrink-0 items-center gap-2">{actions}</div>}
    </header>
  );
}
