// One LinkTap valve on the Fresh Water page: its live state, the Normal Run, wash-down and
// tank-fill runs, the stop, the run's progress, the flow chart, the event log and the usage
// statistics, drawn from the valve's session (useValveController).
import { useCallback, useEffect, useState } from 'react';
import { isNativeShell } from '../bridge/linktapHttp';
import { hasPermission } from '../core/configSync';
import type { DeviceRecord } from '../core/VehicleManager';
import { useMyRole } from '../core/useMyRole';
import { FloodNotice } from './FloodNotice';
import { HardwareAlarmCard, hardwareAlarmProps } from './HardwareAlarmCard';
import { isWashDownInProgress, normalRunToRun, type NormalRunFields } from './normalRun';
import { EventLog } from './panel/EventLog';
import { FlowChart } from './panel/FlowChart';
import { AlarmCatcher, OnBody } from './panel/Overlays';
import { PanelFooter } from './panel/PanelFooter';
import { FlowAnalysis, FlowMeters, PanelHeader, ValveStatus } from './panel/PanelStatus';
import { NormalRunCard, StopButton, TankFillCard, WashDownCard } from './panel/RunControls';
import { RunProgress } from './panel/RunProgress';
import {
  consumedLitres,
  consumedView,
  hoursMinutesText,
  limitSuffix,
  progressPercent,
  remainingVolumeText,
  runInfo,
  timeLeftSecs,
} from './panel/runInfo';
import { delayNoteText, MONITOR_ONLY_NOTE, serverObservedText } from './panel/statusTexts';
import { flowUnitLabel, toLitres, toUserUnit, volumeUnitLabel } from './panel/units';
import { useDelayedStart } from './panel/useDelayedStart';
import { useProfileWriteBack } from './panel/useProfileWriteBack';
import { useValveSettings } from './panel/useValveSettings';
import { boundInput } from './panel/valveKeys';
import { UsageStatsDialog } from './UsageHistory';
import { stopGatewayOf, useValveController } from './useValveController';
import { valveHistoryId } from './valveHistory';

/** The Normal Run's litres as the record stores them; undefined when it holds none. */
function storedNormalRunLitres(device: DeviceRecord): number | undefined {
  const litres = (device as NormalRunFields).normalRunVolumeL;
  return typeof litres === 'number' && Number.isFinite(litres) && litres > 0 ? litres : undefined;
}

/** A wash-down without the Normal Run after it: far above any tank, so no volume limit. */
export const WASH_DOWN_LITRES = 99_999;

export function ValvePanel({ device }: { device: DeviceRecord }) {
  const valveId = valveHistoryId(device);
  const settings = useValveSettings(device, valveId);
  const { shared, profile, autoRestart, inputs, setInputs, signedIn } = settings;
  const { unit } = shared;
  const role = useMyRole();
  const canControl = hasPermission(role, 'control_devices');

  // Local polling and the gateway address count only in the desktop shell.
  const shell = isNativeShell();
  const gatewayIp = shell ? shared.gatewayIp : '';
  const isLocalPollingActive = shell && shared.localPolling;
  const localRoad = isLocalPollingActive && gatewayIp !== '';

  const [statsOpen, setStatsOpen] = useState(false);
  const setTargetDuration = useCallback((s: number) => setInputs({ targetDur: s }), [setInputs]);
  const setTargetVolume = useCallback((l: number) => setInputs({ targetVol: l }), [setInputs]);

  const valve = useValveController({
    device,
    gatewayIp,
    gatewayId: shared.gatewayId,
    stopGateway: shell
      ? stopGatewayOf(device, shared.gatewayIp, shared.gatewayId)
      : { ip: '', id: shared.gatewayId },
    isLocalPollingActive,
    isCloudPollingActive: shared.cloudPolling,
    alertOffline: shared.alertOffline,
    canControl,
    cloudHistory: signedIn,
    normalRun: profile,
    normalRunLitres: storedNormalRunLitres(device),
    autoRestart,
    unit,
    targetVolume: inputs.targetVol,
    targetDuration: inputs.targetDur,
    setTargetVolume,
    setTargetDuration,
  });
  const { history, addLog, alarm, serverState, session, state: live } = valve;
  const { volume, volumeOffset, durationOffset, errorMsg, isCommandLoading } = live;
  const { floodBlocksStart } = session;

  useProfileWriteBack(device, valveId, { profile, autoRestart, unit, inputs });

  // The delayed tank fill: dropped by a flood (asked when it fires), by any stop, or on unmount.
  const delayed = useDelayedStart(addLog, floodBlocksStart);
  const { cancel: cancelDelayed } = delayed;
  useEffect(() => {
    if (isCommandLoading === 'stop') cancelDelayed();
  }, [isCommandLoading, cancelDelayed]);

  const startNormalRun = () => {
    const run = normalRunToRun(profile, unit);
    const litres = storedNormalRunLitres(device) ?? run.volumeLiters;
    void session.startRun(run.durationMins, litres);
  };

  const startWashDown = () => {
    const minutes = inputs.washDur;
    if (inputs.wdResume && canControl) {
      session.setWashDownTransition(Date.now() + minutes * 60_000);
      void session.startRun(minutes, 0, true);
    } else {
      session.setWashDownTransition(null);
      void session.startRun(minutes, WASH_DOWN_LITRES);
    }
  };

  const startTankFill = () => {
    // Litres to two decimals, as a Normal Run's: 10 gal is 37.85 L.
    const litres = Math.round(toLitres(inputs.inputVol, unit) * 100) / 100;
    const minutes = inputs.inputDur;
    const delaySecs = inputs.delMins * 60 + inputs.delSecs;
    if (delaySecs > 0 && canControl) {
      addLog('info', delayNoteText(inputs.delMins, inputs.delSecs));
      delayed.schedule(delaySecs * 1000, () => void session.startRun(minutes, litres));
    } else {
      delayed.drop();
      void session.startRun(minutes, litres);
    }
  };

  const stop = () => {
    cancelDelayed();
    void session.stop('manual');
  };

  const resetTimer = () => void session.startRun(inputs.targetDur / 60, inputs.targetVol);

  const info = runInfo(serverState, inputs.targetDur, inputs.targetVol);
  const consumedL = consumedLitres(live.isWatering, volume, volumeOffset);
  const consumed = consumedView(live.isWatering, consumedL, live.volumeSource, unit);
  const flowUnit = flowUnitLabel(unit);
  const volumeUnit = volumeUnitLabel(unit);
  const washInProgress = isWashDownInProgress(
    serverState,
    inputs.targetVol,
    live.washDownTransition,
  );
  const latched = alarm.activeAlarmSound !== null && alarm.alarmRepeatInterval !== 'once';
  const releaseLatch = () => alarm.setActiveAlarmSound(null);

  return (
    <article
      className="glass-card"
      aria-label={device.name || 'LinkTap Valve'}
      data-testid={`valve-panel-${device.id}`}
      style={{ display: 'flex', flexDirection: 'column', gap: 14 }}
    >
      <PanelHeader
        name={device.name || 'LinkTap Valve'}
        battery={live.battery}
        isRfLinked={live.isRfLinked}
        signal={live.signal}
        connected={live.connectionStatus === 'connected'}
        local={localRoad}
        cloud={shared.cloudPolling && signedIn}
      />
      {!canControl && (
        <div className="glass-card warning" role="note">
          {MONITOR_ONLY_NOTE}
        </div>
      )}
      <HardwareAlarmCard {...hardwareAlarmProps(valve)} />
      <FlowAnalysis
        local={localRoad}
        lastUpdated={live.lastUpdated}
        serverObserved={serverObservedText(serverState)}
      />
      <ValveStatus
        isRfLinked={live.isRfLinked}
        isWatering={live.isWatering}
        lastUpdated={live.lastUpdated}
      />
      <FlowMeters
        speed={toUserUnit(live.speed, unit).toFixed(1)}
        flowUnit={flowUnit}
        consumed={consumed}
        isWatering={live.isWatering}
        remainSecs={live.remainDuration}
      />
      {live.isWatering && (
        <RunProgress
          startedExternally={info.startedExternally}
          timeRemaining={hoursMinutesText(timeLeftSecs(live.remainDuration, durationOffset, info))}
          percent={progressPercent(inputs.targetDur, live.remainDuration, info)}
          consumed={consumed}
          limitSuffix={limitSuffix(inputs.targetVol, unit)}
          volumeRemaining={remainingVolumeText(
            info,
            inputs.targetVol,
            consumedL,
            live.volumeSource,
            unit,
          )}
          onReset={resetTimer}
          disabled={isCommandLoading !== false || !(inputs.targetDur > 0)}
        />
      )}
      <NormalRunCard
        profile={profile}
        volumeUnit={volumeUnit}
        loading={isCommandLoading}
        isWatering={live.isWatering}
        onStart={startNormalRun}
      />
      <WashDownCard
        minutes={inputs.washDur}
        onMinutes={(m) => setInputs({ washDur: boundInput('washDur', m) })}
        resume={inputs.wdResume}
        onResume={(wdResume) => setInputs({ wdResume })}
        isWatering={live.isWatering}
        inProgress={washInProgress}
        loading={isCommandLoading}
        onStart={startWashDown}
      />
      <TankFillCard
        volumeUnit={volumeUnit}
        volume={inputs.inputVol}
        onVolume={(v) => setInputs({ inputVol: boundInput('inputVol', v) })}
        duration={inputs.inputDur}
        onDuration={(v) => setInputs({ inputDur: boundInput('inputDur', v) })}
        delayMins={inputs.delMins}
        onDelayMins={(v) => setInputs({ delMins: boundInput('delMins', v) })}
        delaySecs={inputs.delSecs}
        onDelaySecs={(v) => setInputs({ delSecs: boundInput('delSecs', v) })}
        isWatering={live.isWatering}
        loading={isCommandLoading}
        onStart={startTankFill}
      />
      <StopButton loading={isCommandLoading} onStop={stop} />
      <FlowChart samples={live.flowHistory.map((s) => toUserUnit(s.speed, unit))} unit={flowUnit} />
      <EventLog logs={history.logs} />
      <PanelFooter
        error={errorMsg}
        onDismiss={() => session.setErrorMsg('')}
        onStats={() => setStatsOpen(true)}
      />
      {statsOpen && (
        <UsageStatsDialog usageHistory={history.usageHistory} onClose={() => setStatsOpen(false)} />
      )}
      {latched && <AlarmCatcher onRelease={releaseLatch} />}
      {live.isFloodAlarmActive && (
        <OnBody>
          <FloodNotice
            floodStopError={live.floodStopError}
            onAcknowledge={valve.acknowledgeFlood}
          />
        </OnBody>
      )}
    </article>
  );
}
