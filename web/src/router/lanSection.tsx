// What the router console hands each of its LAN sections (connected devices, fixed addresses
// and port forwards, upkeep), and the pieces they share: the busy state of a section, its
// questions and the role line.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { ROLE_REFUSED_TEXT } from '../agent';
import { hasPermission } from '../core/configSync';
import { useMyRole } from '../core/useMyRole';
import type { DeviceRecord } from '../core/VehicleManager';
import { ActionRow, Modal } from '../ui/Modal';
import { StatusLine } from '../ui/StatusLine';
import { RouterError, type RouterDriver, type RouterSession } from './routerDrivers';

/**
 * The console's session wrapper: signs in, runs the operation on the session and gives its
 * result, or undefined once it has shown the failure itself. An operation therefore returns a
 * value on success (`true` for one that has nothing to give).
 */
export type RouterRun = <T>(
  operation: (session: RouterSession) => Promise<T>,
) => Promise<T | undefined>;

export interface RouterMessage {
  text: string;
  ok: boolean;
}

export interface LanSectionProps {
  /** The router's `network_device` record. */
  router: DeviceRecord;
  /** The vehicle's device records. */
  devices: readonly DeviceRecord[];
  driver: RouterDriver;
  run: RouterRun;
  /** The console's one message line. */
  onMessage: (message: RouterMessage) => void;
  /** Whether my role may change the router's network; without it the changes stay disabled. */
  canChange: boolean;
}

/** What the console passes as `canChange`. */
export function useCanChangeRouter(): boolean {
  return hasPermission(useMyRole(), 'change_router_lan');
}

/**
 * Which of a section's actions runs, if any: while one does, every button of the section is
 * disabled and the running one reads "…". `start` runs an action unless another is running.
 */
export function useSectionBusy() {
  const [busy, setBusy] = useState<string | null>(null);
  const running = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const start = useCallback(async (key: string, action: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setBusy(key);
    try {
      await action();
    } finally {
      running.current = false;
      if (mounted.current) setBusy(null);
    }
  }, []);
  const label = (key: string, text: string) => (busy === key ? '…' : text);
  return { busy, start, label, mounted };
}

export interface QuestionProps {
  title: string;
  children: ReactNode;
  confirm: string;
  onConfirm: () => void;
  onCancel: () => void;
}

/** A question before a change: nothing runs until its confirming button is pressed. */
export function Question({ title, children, confirm, onConfirm, onCancel }: QuestionProps) {
  return (
    <Modal
      title={title}
      actions={
        <ActionRow
          onCancel={onCancel}
          confirm={{ label: confirm, danger: true, onClick: onConfirm }}
        />
      }
    >
      {children}
    </Modal>
  );
}

/** The line under a section whose changes my role may not make. */
export function RoleLine({ allowed }: { allowed: boolean }) {
  return allowed ? null : <StatusLine>{ROLE_REFUSED_TEXT}</StatusLine>;
}

/** Whether the driver has the capability and the operation behind it. */
export function offers(
  driver: RouterDriver,
  capability: keyof RouterDriver['capabilities'],
  operation: keyof RouterDriver,
): boolean {
  return driver.capabilities[capability] === true && typeof driver[operation] === 'function';
}

/** A driver's optional operation; calling one the driver lacks fails like any router error. */
export function need<F>(operation: F | undefined): F {
  if (!operation) throw new RouterError("This router doesn't offer that.");
  return operation;
}
