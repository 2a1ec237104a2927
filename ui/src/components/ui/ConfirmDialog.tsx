// A question before something that cannot be taken back: its text, "Cancel"
// and the destructive answer.

import { Modal } from "./Modal";

export function ConfirmDialog({
  open,
  title,
  text,
  confirm,
  busy = false,
  onCancel,
  onConfirm,
}: {
  open: boolean;
  title: string;
  text: string;
  confirm: string;
  /** While the answer runs, neither button can be pressed again. */
  busy?: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <Modal open={open} alert title={title} onDismiss={() => !busy && onCancel()}>
      <p className="text-ink-muted">{text}</p>
      <div className="flex justify-end gap-2">
        <button type="button" className="nd-btn nd-btn--sm" disabled={busy} onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="nd-btn nd-btn--sm ndx-btn--destructive" disabled={busy} onClick={onConfirm}>
          {confirm}
        </button>
      </div>
    </Modal>
  );
}
