// The routing worker's entry, built to assets/routing-worker.js.
import { serveRouting, type RoutingPort } from './routingWorker';

serveRouting(self as unknown as RoutingPort);
