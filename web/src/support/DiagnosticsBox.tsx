// The bundle as text the user can read and select; focusing it selects it all for copying.
export function DiagnosticsBox({ text, label }: { text: string; label: string }) {
  return (
    <textarea
      className="diagnostics-box"
      aria-label={label}
      readOnly
      value={text}
      onFocus={(e) => e.currentTarget.select()}
    />
  );
}
