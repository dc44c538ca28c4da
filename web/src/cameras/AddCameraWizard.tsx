// "Add a Camera": the camera's record, then the webhook URL to paste into the camera. The record
// is created first, so a secret that cannot be had yet leaves a camera whose URL the Cameras
// page offers later — never a URL without its secret.
import { useState } from 'react';
import { addDevice, getActiveVehicleId } from '../core/VehicleManager';
import type { AddDeviceWizardProps } from '../devices';
import { TextField } from '../ui/FieldRow';
import { ActionRow } from '../ui/Modal';
import { useEscapeKey } from '../ui/useEscapeKey';
import { WizardActions, WizardCard } from '../ui/Wizard';
import { CopyButton, SECRET_FAILED_TEXT } from './CameraCard';
import { newCameraRecord, useCameraWebhookUrl } from './cameraRecord';

export const CAMERA_WIZARD_TITLE = 'Add a Camera';
export const URL_WARNING_TEXT =
  "This URL carries this vehicle's webhook secret — treat it like a password. You can find it again any time on the Cameras page.";

export function AddCameraWizard({ onClose }: AddDeviceWizardProps) {
  const [name, setName] = useState('');
  const [created, setCreated] = useState<{ vid: string; id: string } | null>(null);
  // Bumped by "Try again": a fresh mount of the URL asks for the secret once more.
  const [attempt, setAttempt] = useState(0);
  useEscapeKey(onClose);

  if (!created) {
    return (
      <WizardCard title={CAMERA_WIZARD_TITLE}>
        <p>
          Works with <b>wired Reolink PoE cameras</b> on the vehicle&apos;s network. Motion becomes
          a security alert here; live view and playback stay in the Reolink app.
        </p>
        <p className="hint">
          ⚠️ A camera attached to a Reolink NVR or Home Hub can&apos;t send webhooks — the two are
          mutually exclusive on Reolink&apos;s side. Battery/solar Reolink models aren&apos;t
          supported.
        </p>
        <TextField label="Name" placeholder="e.g. Cockpit" value={name} onValue={setName} />
        <WizardActions>
          <ActionRow
            onCancel={onClose}
            confirm={{
              label: 'Create camera',
              onClick: () => {
                const record = newCameraRecord(name);
                addDevice(record);
                setCreated({ vid: getActiveVehicleId(), id: record.id });
              },
            }}
          />
        </WizardActions>
      </WizardCard>
    );
  }

  return (
    <WizardCard title={CAMERA_WIZARD_TITLE}>
      <p>
        Paste this URL into the camera: Reolink app → camera → Settings →<b> Push / Webhook</b>{' '}
        (labelled a beta feature on some firmware). Method POST; leave the message body alone —
        everything needed is in the URL.
      </p>
      <WebhookUrl
        key={attempt}
        vid={created.vid}
        cameraId={created.id}
        onRetry={() => setAttempt((n) => n + 1)}
      />
      <WizardActions>
        <button type="button" className="btn-primary" onClick={onClose}>
          Done
        </button>
      </WizardActions>
    </WizardCard>
  );
}

function WebhookUrl(props: { vid: string; cameraId: string; onRetry: () => void }) {
  const url = useCameraWebhookUrl(props.vid, props.cameraId);
  if (url.state === 'loading') return <p className="hint">Loading…</p>;
  if (url.state === 'failed') {
    return (
      <div className="stack" style={{ gap: 8 }}>
        <p className="status-line status-line-error">{SECRET_FAILED_TEXT}</p>
        <div className="row">
          <button type="button" className="btn-secondary" onClick={props.onRetry}>
            Try again
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="stack" style={{ gap: 8 }}>
      <code style={{ wordBreak: 'break-all', fontSize: 12 }}>{url.url}</code>
      <div className="row">
        <CopyButton url={url.url} label="📋 Copy URL" />
      </div>
      <p className="hint">{URL_WARNING_TEXT}</p>
    </div>
  );
}
