// The app root: starts the global loops, decides from the sign-in state which screen shows,
// offers a user without a vehicle the start choices, and lays out header, content and tab bar.
import { lazy, Suspense, useCallback, useEffect, useState, type ReactNode } from 'react';
import { currentUser, getIdToken, onUser, signOut, type User } from '../core/auth';
import { ConfirmEmailPage } from '../account/ConfirmEmailPage';
import { DEMO_VEHICLE_ID, handleDemoLink, isDemoEmail } from '../account/demoAccount';
import { DemoLoginButton } from '../account/DemoLoginButton';
import { isFederatedPending, isUnconfirmedSignup } from '../account/federated';
import { needsEmailConfirmation } from '../account/gates';
import { requestWelcomeEmail } from '../account/welcome';
import { PushDeniedBanner } from '../alerts/PushDeniedBanner';
import { WatchAlarmBanner } from '../alerts/WatchAlarmBanner';
import { CloudConfigSync } from '../core/CloudConfigSync';
import { migrateAllVehiclesThresholds } from '../core/configSync';
import { dataOwnerUid, syncUserProfile, wipeForDataOwner } from '../core/dataOwner';
import { getItem, removeItem, setItem } from '../core/profileStorage';
import {
  addDemoVehicle,
  createLocalVehicle,
  getActiveVehicleId,
  hasActiveVehicle,
} from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { isSettingsTab, type SettingsTab } from '../settings/settingsTabs';
import {
  builtVersion,
  UpdateReadyBanner,
  UpdateRequiredDialog,
  useUpdateManifest,
  useUpdateRequirement,
} from '../updates';
import { GLOBAL_LOOPS } from './loops';
import { EventSimulatorOffer } from '../demo';
import { EVENT_SIMULATOR_BAR, VIEW_PAGES, type PageUser } from './pages';
import { SystemsView } from './SystemsView';
import { VehicleMenu } from './VehicleMenu';
import {
  currentTabView,
  resolveView,
  shownView,
  SOCIAL_MEMBER_KEY,
  tabItems,
  type SectionKey,
  type ViewKey,
} from './views';

const LoginForm = lazy(() => import('../account/Login'));

export const STALL_MS = 20_000;
const NARROW_MAX_PX = 640;
const APP_ICON = '/app_icon.jpg';

export interface AppRootProps {
  /** Reloads the page (after a data-owner wipe, or from the stalled loading screen). */
  reload?: () => void;
}

interface Nav {
  view: ViewKey;
  section: SectionKey;
  tab: SettingsTab;
}

type AuthState =
  | { known: false }
  | {
      known: true;
      user: User | null;
      /** a sign-in not finished yet: not taken over */ held: boolean;
    };

const isSocialMember = () => getItem(SOCIAL_MEMBER_KEY) === '1';
// Who signed out just before the page reloaded (consumed by the next page's first answer).
const SIGNED_OUT_KEY = 'lt_signed_out_uid';
const isEventSim = () => getItem('lt_event_sim') === '1';

function initialNav(search: string): Nav {
  const asked = resolveView(new URLSearchParams(search).get('view'));
  const fallback: ViewKey = isSocialMember() && !hasActiveVehicle() ? 'friends' : 'systems';
  return {
    view: asked?.view ?? fallback,
    section: asked?.section ?? 'dashboard',
    tab: asked?.tab && isSettingsTab(asked.tab) ? asked.tab : 'vehicle',
  };
}

function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(() => window.innerWidth <= NARROW_MAX_PX);
  useEffect(() => {
    const onResize = () => setNarrow(window.innerWidth <= NARROW_MAX_PX);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return narrow;
}

function pageUser(user: User | null): PageUser | null {
  return user ? { uid: user.uid, email: user.email, displayName: user.displayName } : null;
}

const reloadPage = () => window.location.reload();

export function AppRoot({ reload = reloadPage }: AppRootProps) {
  for (const loop of GLOBAL_LOOPS) loop();
  useEffect(() => migrateAllVehiclesThresholds(), []);
  const requirement = useUpdateManifest();
  // Above every screen, with no way to close it.
  const gated = (screen: ReactNode) => (
    <>
      {requirement.required && (
        <UpdateRequiredDialog
          note={requirement.note}
          minSupportedVersion={requirement.minSupportedVersion}
          appVersion={builtVersion()}
          onReload={reload}
        />
      )}
      {screen}
    </>
  );

  const [auth, setAuth] = useState<AuthState>({ known: false });
  const [stalled, setStalled] = useState(false);
  const [hasVehicle, setHasVehicle] = useState(hasActiveVehicle);
  const [social, setSocial] = useState(isSocialMember);
  const [eventSim, setEventSim] = useState(isEventSim);
  const [nav, setNav] = useState(() => initialNav(window.location.search));
  const [demoError, setDemoError] = useState<string | null>(null);

  const reread = useCallback(() => {
    const has = hasActiveVehicle();
    setHasVehicle(has);
    if (has && isSocialMember()) removeItem(SOCIAL_MEMBER_KEY);
    setSocial(isSocialMember());
    setEventSim(isEventSim());
  }, []);

  useEffect(() => {
    let live = true;
    let latest = 0;
    // The user whose screens are showing (taken over, not held).
    let shown: string | null = null;
    let first = true;
    const take = async (user: User | null) => {
      const mine = ++latest;
      // The page's first answer is what the auth client had stored. A sign-out's reload can
      // come before the client has stored the sign-out (its store writes last a moment longer):
      // the user who signed out then comes back, and is signed out again.
      if (first) {
        first = false;
        const left = getItem(SIGNED_OUT_KEY);
        if (left !== null) removeItem(SIGNED_OUT_KEY);
        if (user && user.uid === left) {
          void signOut().catch(() => undefined);
          return;
        }
      }
      if (user && (isUnconfirmedSignup(user.uid) || isFederatedPending())) {
        shown = null;
        setAuth({ known: true, user, held: true });
        return;
      }
      // The previous user's screens go before the wipe, which waits on the keyring for as long
      // as it takes: kept, their sync would follow their documents under the new sign-in (every
      // read refused) and a returning user would find their vehicles gone from under it.
      if (shown !== null && shown !== (user?.uid ?? null)) {
        shown = null;
        setAuth({ known: false });
      }
      const leaving = user ? null : dataOwnerUid();
      const { wiped } = await wipeForDataOwner(user?.uid ?? null);
      if (!live || mine !== latest) return;
      if (wiped) {
        if (leaving) setItem(SIGNED_OUT_KEY, leaving);
        reload();
        return;
      }
      shown = user?.uid ?? null;
      setAuth({ known: true, user, held: false });
      reread();
      if (user) {
        void requestWelcomeEmail(() => getIdToken());
        void syncUserProfile(user);
      }
    };
    const stopUser = onUser((user) => void take(user));
    const stopResolved = onWindowEvent('federated_signin_resolved', () => void take(currentUser()));
    return () => {
      live = false;
      stopUser();
      stopResolved();
    };
  }, [reload, reread]);

  useEffect(() => {
    if (auth.known) return;
    const timer = setTimeout(() => setStalled(true), STALL_MS);
    return () => clearTimeout(timer);
  }, [auth.known]);

  const known = auth.known;
  const signedIn = auth.known && auth.user !== null;
  useEffect(() => {
    if (!known) return;
    void handleDemoLink(signedIn).then((failure) => {
      if (failure) setDemoError(failure);
    });
    // Once, when the sign-in state first becomes known.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [known]);

  useEffect(() => {
    const stops = [
      onWindowEvent('settings_updated', reread),
      onWindowEvent('role_updated', reread),
      onWindowEvent('exit_social_member', () => {
        removeItem(SOCIAL_MEMBER_KEY);
        setSocial(false);
      }),
      onWindowEvent('navigate_view', (key) => {
        const to = resolveView(key);
        if (!to) return;
        setNav((prev) => ({
          view: to.view,
          section: to.section ?? prev.section,
          tab: to.tab ?? prev.tab,
        }));
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }, [reread]);

  if (!auth.known) return gated(<Loading stalled={stalled} reload={reload} />);
  const user = auth.held ? null : auth.user;
  if (user && needsEmailConfirmation(user)) return gated(<ConfirmEmailPage user={user} />);

  if (auth.held || (!hasVehicle && !social)) {
    return gated(
      <StartScreen
        user={user}
        held={auth.held}
        demoError={demoError}
        onVehicle={reread}
        onSocial={() => {
          setItem(SOCIAL_MEMBER_KEY, '1');
          setSocial(true);
          setNav((prev) => ({ ...prev, view: 'friends' }));
        }}
      />,
    );
  }

  return gated(
    <MainLayout user={user} nav={nav} setNav={setNav} social={social} eventSim={eventSim} />,
  );
}

function Loading({ stalled, reload }: { stalled: boolean; reload: () => void }) {
  return (
    <div
      style={{ display: 'flex', flex: 1, alignItems: 'center', justifyContent: 'center', gap: 12 }}
    >
      {stalled ? (
        <div style={{ textAlign: 'center' }}>
          <p>
            Still trying to sign you in. This usually clears on its own — if it doesn't, try again.
          </p>
          <button type="button" className="btn-primary" onClick={reload}>
            Try again
          </button>
        </div>
      ) : (
        <p>Loading...</p>
      )}
    </div>
  );
}

interface StartScreenProps {
  user: User | null;
  held: boolean;
  demoError: string | null;
  onVehicle: () => void;
  onSocial: () => void;
}

function StartScreen({ user, held, demoError, onVehicle, onSocial }: StartScreenProps) {
  return (
    <div className="start-screen" style={{ padding: 24, maxWidth: 520, margin: '0 auto' }}>
      <CloudConfigSync user={held ? null : user} />
      <img src={APP_ICON} alt="" width={60} height={60} style={{ borderRadius: 12 }} />
      <h1>Berthlark</h1>
      {user ? (
        <StartChoices onVehicle={onVehicle} onSocial={onSocial} />
      ) : (
        <>
          <p>
            Sign in to access your vehicles. Your data is tied to your account and synced to the
            cloud, so it’s available on any device — and never shared with anyone else on this one.
          </p>
          <Suspense fallback={<p>Loading...</p>}>
            <LoginForm />
          </Suspense>
          {!held && (
            <>
              <div className="divider" role="separator">
                OR
              </div>
              {demoError && <p role="alert">{demoError}</p>}
              <DemoLoginButton />
            </>
          )}
        </>
      )}
    </div>
  );
}

const CHOICES = [
  {
    id: 'slip',
    name: 'Slip Holder',
    title: 'Add a vehicle',
    note: 'Set up your own boat or RV, then add its sensors and valve.',
  },
  {
    id: 'social',
    name: 'Social Member',
    title: 'No vehicle — shared with me only',
    note: 'Pick this if someone else owns the boat and has invited you, or is about to. You go straight into the app with Friends and Trip Planner; Systems and Alerts stay hidden until a vehicle is yours or shared with you.',
  },
  {
    id: 'demo',
    name: 'Tour the facilities',
    title: 'Add the demo vehicle',
    note: "A real boat's worth of live data to look around in. In-app alerts fire for real if you turn them on — but push, SMS and email won't, because the demo boat has no members to notify.",
  },
] as const;

function StartChoices({ onVehicle, onSocial }: { onVehicle: () => void; onSocial: () => void }) {
  const [creating, setCreating] = useState(false);
  if (creating) {
    return (
      <FirstVehicleForm
        onBack={() => setCreating(false)}
        onCreate={(name) => {
          createLocalVehicle(name, 'boat');
          onVehicle();
        }}
      />
    );
  }
  const choose = (id: (typeof CHOICES)[number]['id']) => {
    if (id === 'slip') setCreating(true);
    else if (id === 'social') onSocial();
    else {
      addDemoVehicle();
      onVehicle();
    }
  };
  return (
    <div className="start-choices">
      <p>You're signed in. How do you want to start?</p>
      {CHOICES.map((c) => (
        <button
          key={c.id}
          type="button"
          className="glass-card tile-btn"
          style={{ display: 'block', width: '100%', textAlign: 'left', marginBottom: 12 }}
          onClick={() => choose(c.id)}
        >
          <strong>{c.name}</strong>
          <span style={{ display: 'block' }}>{c.title}</span>
          <small style={{ display: 'block' }}>{c.note}</small>
        </button>
      ))}
      <button
        type="button"
        className="btn-secondary"
        onClick={() => void signOut().catch(() => undefined)}
      >
        Sign out
      </button>
    </div>
  );
}

function FirstVehicleForm({
  onBack,
  onCreate,
}: {
  onBack: () => void;
  onCreate: (name: string) => void;
}) {
  const [name, setName] = useState('');
  const trimmed = name.trim();
  return (
    <form
      className="glass-card"
      onSubmit={(e) => {
        e.preventDefault();
        if (trimmed) onCreate(trimmed);
      }}
    >
      <h2>Add your first vehicle</h2>
      <label className="form-label" htmlFor="first-vehicle-name">
        Name
      </label>
      <input
        id="first-vehicle-name"
        className="form-input"
        placeholder="e.g. Sea Breeze"
        value={name}
        onChange={(e) => setName(e.target.value)}
      />
      <button type="submit" className="btn-primary" disabled={!trimmed}>
        Create vehicle
      </button>
      <button type="button" className="btn-secondary" onClick={onBack}>
        ← Back
      </button>
    </form>
  );
}

interface MainLayoutProps {
  user: User | null;
  nav: Nav;
  setNav: (update: (prev: Nav) => Nav) => void;
  social: boolean;
  eventSim: boolean;
}

// The browser build's update-ready strip, unless an update is required.
function UpdateBanner() {
  const { required } = useUpdateRequirement();
  return <UpdateReadyBanner required={required} />;
}

function MainLayout({ user, nav, setNav, social, eventSim }: MainLayoutProps) {
  const narrow = useNarrow();
  const view = shownView(nav.view, social);
  const withHeader = view !== 'friends' && view !== 'trips' && view !== 'trip-settings';
  const go = (to: Partial<Nav>) => setNav((prev) => ({ ...prev, ...to }));
  const current = currentTabView(view);
  const SimBar = EVENT_SIMULATOR_BAR;
  const simBar = SimBar && withHeader && eventSim && !isDemoEmail(user?.email);
  const [activeVid, setActiveVid] = useState(getActiveVehicleId);
  useEffect(() => onWindowEvent('settings_updated', () => setActiveVid(getActiveVehicleId())), []);
  // Offered only where the bar itself is part of the build.
  const simOffer =
    SimBar !== null &&
    withHeader &&
    !eventSim &&
    !isDemoEmail(user?.email) &&
    activeVid === DEMO_VEHICLE_ID;

  return (
    <div className="main-layout" style={{ display: 'flex', flexDirection: 'column', flex: 1 }}>
      <WatchAlarmBanner />
      <PushDeniedBanner uid={user?.uid} />
      <CloudConfigSync user={user} />
      {withHeader && (
        <header style={{ display: 'flex', alignItems: 'center', gap: 12, padding: '8px 16px' }}>
          <img src={APP_ICON} alt="" width={45} height={45} style={{ borderRadius: 10 }} />
          <h1 style={{ flex: 1, margin: 0 }}>{narrow ? 'Berthlark' : 'BERTHLARK'}</h1>
          <VehicleMenu />
        </header>
      )}
      <UpdateBanner />
      {simBar && <SimBar />}
      {simOffer && <EventSimulatorOffer />}
      <main style={{ flex: 1, overflowY: 'auto' }}>
        {!social && (
          <SystemsView
            active={view === 'systems'}
            section={nav.section}
            onSection={(section) => go({ section })}
          />
        )}
        {view !== 'systems' && (
          <Suspense fallback={<p>Loading...</p>}>
            <ViewPage
              view={view}
              user={pageUser(user)}
              tab={nav.tab}
              onTab={(tab) => go({ tab })}
              go={go}
            />
          </Suspense>
        )}
      </main>
      <nav className="tabbar" aria-label="Views">
        {tabItems(social).map((item) => (
          <button
            key={item.view}
            type="button"
            className={item.view === current ? 'active' : undefined}
            aria-current={item.view === current ? 'page' : undefined}
            onClick={() => go({ view: item.view })}
          >
            <span className="tab-icon" aria-hidden="true">
              {item.icon}
            </span>
            {item.label}
          </button>
        ))}
      </nav>
    </div>
  );
}

interface ViewPageSlotProps {
  view: Exclude<ViewKey, 'systems'>;
  user: PageUser | null;
  tab: SettingsTab;
  onTab: (tab: SettingsTab) => void;
  go: (to: Partial<Nav>) => void;
}

function ViewPage({ view, user, tab, onTab, go }: ViewPageSlotProps) {
  const Page = VIEW_PAGES[view];
  if (!Page) return null;
  let page: ReactNode;
  if (view === 'settings') page = <Page user={user} tab={tab} onTab={onTab} />;
  else if (view === 'hub')
    return (
      <div style={{ padding: 16 }}>
        <Page user={user} onBack={() => go({ view: 'settings', tab: 'vehicle' })} />
      </div>
    );
  else if (view === 'trip-settings')
    page = <Page user={user} onBack={() => go({ view: 'trips' })} />;
  else page = <Page user={user} />;
  return page;
}
