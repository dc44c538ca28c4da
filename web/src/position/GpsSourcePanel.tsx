// The device list's panel of a position source: the editor, and its test, which reads the stored
// source with its stored sign-in.
import { useEffect, useRef, useState } from 'react';
import type { DevicePanelProps } from '../devices';
import { GpsSourceEditor, type GpsTestResult } from './GpsSourceEditor';
import { readGpsFix } from './gpsReaders';
import { failureText, fixAcquiredText } from './gpsSourceForm';

export function GpsSourcePanel({ device, setDevices }: DevicePanelProps) {
  const [testing, setTesting] = useState(false);
  const [result, setResult] = useState<GpsTestResult | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const onTest = () => {
    setTesting(true);
    setResult(null);
    readGpsFix(device).then(
      (fix) => {
        if (!live.current) return;
        setResult({ ok: true, text: fixAcquiredText(fix) });
        setTesting(false);
      },
      (e: unknown) => {
        if (!live.current) return;
        setResult({ ok: false, text: failureText(e) });
        setTesting(false);
      },
    );
  };

  return (
    <GpsSourceEditor
      device={device}
      setDevices={setDevices}
      testResult={result}
      testing={testing}
      onTest={onTest}
    />
  );
}
