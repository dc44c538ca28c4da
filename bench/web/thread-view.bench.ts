// A long conversation on screen: the thread view with 5,000 messages over a year (a date line
// per day, the label, time and hide button of each) against the same texts as plain paragraphs,
// in the same run. Each pass mounts, renders and unmounts the whole list.
import { bench, describe } from "vitest";
import type { Message, Thread } from "../../web/src/messaging/messaging";
import { paragraphsOnce, threadViewOnce } from "../../web/src/messaging/testing/threadBench";

const COUNT = 5000;
const DAY = 86_400_000;
const start = Date.parse("2026-01-01T08:00:00Z");
const messages: Message[] = Array.from({ length: COUNT }, (_, i) => ({
  id: `m${i}`,
  authorUid: i % 3 ? "u_b" : "u_me",
  authorVehicleId: i % 3 ? "v_b" : "v_me",
  vesselName: i % 3 ? "Mate Boat" : "Dev Boat",
  userName: i % 3 ? "Ann" : "Skip",
  text: `Message ${i}: wind backing south-west, anchor holding.\nSecond line ${i}.`,
  sentAt: start + Math.floor((i * 365 * DAY) / COUNT),
  deletedFor: [],
}));

const thread: Thread = {
  id: "vessel_v_b_v_me",
  kind: "vessel",
  vehicleIds: ["v_b", "v_me"],
  userIds: [],
  title: "",
  participants: ["u_me"],
  lastMessageAt: messages[COUNT - 1]?.sentAt ?? 0,
  names: { v_b: "Mate Boat" },
};

const container = document.createElement("div");
document.body.appendChild(container);
// A view that rendered its empty state only would measure nothing.
if (threadViewOnce(container, thread, messages) < COUNT * 4)
  throw new Error("the thread view did not render the messages");

describe(`${COUNT} messages over 365 days`, () => {
  bench("ThreadView", () => {
    threadViewOnce(container, thread, messages);
  });

  bench("the texts as plain paragraphs", () => {
    paragraphsOnce(container, messages);
  });
});
