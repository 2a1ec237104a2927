import type { ReactNode } from "react";
import { PageHeader } from "../components/frame/PageHeader";

// Stands in for a page until that page is built; keeps the frame whole.
export function PagePlaceholder({ title, support, icon }: { title: string; support?: string; icon?: ReactNode }) {
  return (
    <div className="reveal-page flex h-full flex-col gap-5 overflow-y-auto pb-5">
      <PageHeader title={title} support={support} />
      <div className="px-5">
        <div className="nd-empty">
          {icon}
          <span>Nothing to show here yet.</span>
        </div>
      </div>
    </div>
  );
}

export function InspectorPlaceholder() {
  return (
    <div className="flex h-full flex-col gap-4 p-4">
      <h2 className="nd-title">Inspector</h2>
      <div className="nd-empty ndx-empty--compact">Select an item to see its details.</div>
    </div>
  );
}
