// "Set up alerts for this sensor": waits for a sleeping sensor to wake, writes its flood hooks
// and says what the sensor took. The caller stores what `onDone` gets on the device record.
import { useState } from 'react';
import { resolveWorkerBase } from '../bridge/workerBase';
import {
  lanCandidateHosts,
  waitAndWriteHooks,
  type DesiredHook,
  type WaitOptions,
} from './sensorAlertWiring';
import { shellyLanCall } from './shellyRpc';

export const SETUP_BUTTON_TEXT = 'Set up alerts for this sensor';
export const SETUP_RUNNING_TEXT = 'Waiting for the sensor…';
export const PRESS_NOW_TEXT = 'Press the sensor’s button now…';

export interface SensorAlertSetupDone {
  webhookCloudBase: string;
  /** Where the sensor answered. */
  localIp?: string;
}

export interface SensorAlertSetupProps {
  shellyDeviceId: string;
  localIp?: string | null;
  desired: readonly DesiredHook[];
  /** The vehicle's Device Password, for a protected sensor. */
  password?: string | null;
  onDone?: (patch: SensorAlertSetupDone) => void;
  /** Replaces parts of the wait (tests: the clock, the candidates, the identity ask). */
  wait?: WaitOptions;
}

export function SensorAlertSetup({
  shellyDeviceId,
  localIp,
  desired,
  password,
  onDone,
  wait,
}: SensorAlertSetupProps) {
  const [running, setRunning] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  // The wait's own progress, under the button's line: the press request stays in view while
  // the wait says what it is doing.
  const [progress, setProgress] = useState<string | null>(null);

  const start = async () => {
    setRunning(true);
    setLine(PRESS_NOW_TEXT);
    try {
      const result = await waitAndWriteHooks(shellyDeviceId, desired, {
        hosts: () => lanCandidateHosts(localIp),
        rpc: (host) => shellyLanCall(host, password),
        ...wait,
        onProgress: (text) => {
          setProgress(text);
          wait?.onProgress?.(text);
        },
      });
      setProgress(null);
      setLine(`${result.ok ? '✅ ' : '⚠️ '}${result.detail}`);
      if (result.ok) {
        onDone?.({
          webhookCloudBase: resolveWorkerBase(),
          ...(result.host !== null ? { localIp: result.host } : {}),
        });
      }
    } catch (e) {
      setProgress(null);
      setLine(`⚠️ ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      setRunning(false);
    }
  };

  return (
    <div>
      <button
        type="button"
        className="btn-secondary"
        disabled={running}
        onClick={() => void start()}
      >
        {running ? SETUP_RUNNING_TEXT : SETUP_BUTTON_TEXT}
      </button>
      {line !== null && (
        <p role="status" className="hint">
          {line}
        </p>
      )}
      {progress !== null && <p className="hint">{progress}</p>}
    </div>
  );
}
