// The set-up button over a sensor held in memory: what it shows while it waits, what it says at
// the end, and what it hands the caller to store.
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { resolveWorkerBase } from '../bridge/workerBase';
import { setupProfile } from '../core/testing/profileFixture';
import { SensorAlertSetup } from './SensorAlertSetup';
import type { ShellyCall } from './shellyRpc';

setupProfile();

const ID = 'shellyflood-ab12';
const DESIRED = [
  { event: 'flood.alarm', urls: ['http://10.213.0.1:8722/api/hub/shelly?event=flood.alarm&k=S'] },
];

function sensor(acceptsHooks: boolean): ShellyCall {
  const hooks: { id: number; event: string; urls: string[] }[] = [];
  return async (method, params = {}) => {
    if (method === 'Webhook.List') return { hooks };
    if (method === 'Webhook.Create' && acceptsHooks) {
      const p = params as { event: string; urls: string[] };
      hooks.push({ id: hooks.length + 1, event: p.event, urls: p.urls });
      return { id: hooks.length };
    }
    throw new Error('refused');
  };
}

describe('SensorAlertSetup', () => {
  it('waits for the press, then reports success and hands over the cloud base and address', async () => {
    let wake: () => void = () => {};
    const woken = new Promise<void>((resolve) => (wake = resolve));
    const onDone = vi.fn();
    render(
      <SensorAlertSetup
        shellyDeviceId={ID}
        desired={DESIRED}
        onDone={onDone}
        wait={{
          hosts: ['192.168.1.9'],
          identify: async () => {
            await woken;
            return { id: ID };
          },
          rpc: () => sensor(true),
        }}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Set up alerts for this sensor' }));
    const button = screen.getByRole('button', { name: 'Waiting for the sensor…' });
    expect(button).toBeDisabled();
    expect(
      await screen.findByText('Waiting for the sensor to wake — press its button now.'),
    ).toBeInTheDocument();
    // The press request stays in view while the wait runs.
    expect(screen.getByRole('status')).toHaveTextContent('Press the sensor’s button now…');
    wake();
    expect(
      await screen.findByText(
        '✅ Verified on the sensor: it will report to the hub and to the cloud.',
      ),
    ).toBeInTheDocument();
    expect(onDone).toHaveBeenCalledWith({
      webhookCloudBase: resolveWorkerBase(),
      localIp: '192.168.1.9',
    });
    expect(screen.getByRole('button', { name: 'Set up alerts for this sensor' })).toBeEnabled();
    expect(document.body.textContent).not.toMatch(/k=/);
  });

  it('a sensor that takes nothing: a warning, and nothing for the caller to store', async () => {
    const onDone = vi.fn();
    render(
      <SensorAlertSetup
        shellyDeviceId={ID}
        desired={DESIRED}
        onDone={onDone}
        wait={{
          hosts: ['192.168.1.9'],
          identify: async () => ({ id: ID }),
          rpc: () => sensor(false),
        }}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Set up alerts for this sensor' }));
    expect(
      await screen.findByText(
        '⚠️ The sensor accepted some destinations but not all (1 missing). Its hook slots may be full.',
      ),
    ).toBeInTheDocument();
    expect(onDone).not.toHaveBeenCalled();
  });
});
