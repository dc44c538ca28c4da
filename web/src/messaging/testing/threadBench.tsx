// For the benchmark of a long conversation: the thread view over a fixed list of messages, and
// the same texts as plain paragraphs, each mounted, rendered and unmounted in one call.
import { act, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';

// act() flushes the effects too (the subscription's answer and the render it causes).
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
import type { Message, Thread } from '../messaging';
import { ThreadView } from '../ThreadView';

/** Mounts and renders `element`, then unmounts it; the number of elements it rendered. */
function mountOnce(container: HTMLElement, element: ReactNode): number {
  const root = createRoot(container);
  act(() => root.render(element));
  const rendered = container.getElementsByTagName('*').length;
  act(() => root.unmount());
  return rendered;
}

export function threadViewOnce(
  container: HTMLElement,
  thread: Thread,
  messages: readonly Message[],
): number {
  const subscribe = (_id: string, cb: (m: Message[]) => void) => {
    cb([...messages]);
    return () => {};
  };
  return mountOnce(
    container,
    <ThreadView
      thread={thread}
      vid={thread.vehicleIds[1] ?? ''}
      uid="u_me"
      muted={false}
      onToggleMute={() => {}}
      onBack={() => {}}
      onBlocked={() => {}}
      subscribe={subscribe}
    />,
  );
}

export function paragraphsOnce(container: HTMLElement, messages: readonly Message[]): number {
  return mountOnce(
    container,
    <div>
      {messages.map((m) => (
        <p key={m.id}>{m.text}</p>
      ))}
    </div>,
  );
}
