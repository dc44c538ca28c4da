// One keystroke in "Vessel Nickname" with the Settings page mounted: the whole 32-field
// snapshot written, then settings_updated fanned out to the page's own listeners (which skip
// their own write), the role hook, the Wi-Fi card and the cloud sync, which reschedules its
// push. Against it, in the same run, the same write and announcement with nobody listening.
// Afterwards it reports how many pushes a burst of 20 keystrokes gives (one is expected: the
// sync pushes 2 s after the last edit).
import { afterAll, bench, describe } from "vitest";
import { readSettingsSnapshot, writeSettingsSnapshot } from "../../web/src/settings/settingsSnapshot";
import { mountSettingsForTyping } from "../../web/src/settings/testing/typingHarness";

const page = mountSettingsForTyping();
// Where the unheard announcement goes: a target nobody listens on.
const unheard = new EventTarget();
let n = 0;

afterAll(() => {
  page.flush();
  for (let i = 0; i < 20; i++) page.type(`Burst ${i}`);
  console.log(`settings-typing: ${page.flush()} push(es) per burst of 20 keystrokes`);
  page.stop();
});

describe("one keystroke in Vessel Nickname", () => {
  bench("page mounted: snapshot write and the settings_updated fan-out", () => {
    page.type(`Sea Breeze ${n++}`);
  });

  bench("the same write and announcement, nobody listening", () => {
    writeSettingsSnapshot({ ...readSettingsSnapshot(), vesselNickname: `Sea Breeze ${n++}` });
    unheard.dispatchEvent(new Event("settings_updated"));
  });
});
