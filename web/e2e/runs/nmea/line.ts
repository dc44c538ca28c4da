// The line the stand-in streams: a quote, a script break-out, U+2028 and a two-byte character.
export const HOSTILE_LINE =
  '$GPTXT,01,01,02,"</script><script>window.__pwned=1</script>\u2028caf\u00e9';
