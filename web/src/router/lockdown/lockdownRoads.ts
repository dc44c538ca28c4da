// The two roads to a router's lockdown: the agent's management door first, then the native
// commands over SSH. Both hand back the same firewall dump, so one parser reads either.
import { applyDoorLockdownOutcome, readDoorLockdown, type AgentRouter } from '../../agent';
import { invokeNative } from '../../bridge/linktapHttp';
import {
  lockdownMatches,
  parseLockdownState,
  type LockdownRequest,
  type LockdownState,
} from './lockdownModel';

function hostOf(device: AgentRouter): string {
  return typeof device.netHost === 'string' ? device.netHost.trim() : '';
}

/** The door's dump, or null whatever went wrong (the caller then asks over SSH). */
async function doorDump(device: AgentRouter): Promise<string | null> {
  try {
    return await readDoorLockdown(device);
  } catch {
    return null;
  }
}

function sshDump(device: AgentRouter, password: string): Promise<string> {
  return invokeNative<string>('read_lockdown', { host: hostOf(device), password, port: null });
}

/** What the router enforces now; an SSH failure reaches the caller with the native text. */
export async function readLockdownState(
  device: AgentRouter,
  password: string,
): Promise<LockdownState> {
  const raw = (await doorDump(device)) ?? (await sshDump(device, password));
  return parseLockdownState(typeof raw === 'string' ? raw : '');
}

/** What is in force after a lost door answer, or null when neither road can tell. */
async function readBack(device: AgentRouter, password: string): Promise<LockdownState | null> {
  try {
    return await readLockdownState(device, password);
  } catch {
    return null;
  }
}

/**
 * Applies `request` and gives the state the router reports after it. The door goes first; a
 * door that took the request and then lost its answer may have done the work, so the rules are
 * read back and applied over SSH only when they are not already in force: one press, one change.
 */
export async function applyLockdownState(
  device: AgentRouter,
  password: string,
  request: LockdownRequest,
): Promise<LockdownState> {
  let outcome;
  try {
    outcome = await applyDoorLockdownOutcome(device, request);
  } catch {
    outcome = { kind: 'unreached' } as const;
  }
  if (outcome.kind === 'answered') return parseLockdownState(outcome.raw);
  if (outcome.kind === 'unanswered') {
    const state = await readBack(device, password);
    if (state !== null && lockdownMatches(state, request)) return state;
  }
  const raw = await invokeNative<string>('apply_lockdown', {
    host: hostOf(device),
    password,
    catchAll: request.catchAll,
    allowMacs: request.allowMacs,
    port: null,
  });
  return parseLockdownState(typeof raw === 'string' ? raw : '');
}
