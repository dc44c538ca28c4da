// NMEA 0183 sentences as a receiver sends them: "$", the body, "*", the two-digit XOR
// checksum of the body, CRLF.

export interface Step {
  lat: number;
  lon: number;
  hdop?: number;
  secs?: number;
}

export function checksum(body: string): string {
  let x = 0;
  for (const c of Buffer.from(body, 'latin1')) x ^= c;
  return x.toString(16).toUpperCase().padStart(2, '0');
}

export function sentence(body: string): string {
  return `$${body}*${checksum(body)}\r\n`;
}

// ddmm.mmmm (dddmm.mmmm for longitudes); minutes that round up to 60 carry into the degrees.
export function degrees(value: number, width: number): string {
  const a = Math.abs(value);
  let d = Math.floor(a);
  let m = Number(((a - d) * 60).toFixed(4));
  if (m >= 60) {
    d += 1;
    m = 0;
  }
  return `${String(d).padStart(width, '0')}${m.toFixed(4).padStart(7, '0')}`;
}

// One RMC and one GGA for a position at time `at`.
export function fixSentences(step: Step, at: Date): string {
  const hh = String(at.getUTCHours()).padStart(2, '0');
  const mm = String(at.getUTCMinutes()).padStart(2, '0');
  const ss = String(at.getUTCSeconds()).padStart(2, '0');
  const time = `${hh}${mm}${ss}.00`;
  const date =
    String(at.getUTCDate()).padStart(2, '0') +
    String(at.getUTCMonth() + 1).padStart(2, '0') +
    String(at.getUTCFullYear() % 100).padStart(2, '0');
  const lat = `${degrees(step.lat, 2)},${step.lat < 0 ? 'S' : 'N'}`;
  const lon = `${degrees(step.lon, 3)},${step.lon < 0 ? 'W' : 'E'}`;
  const hdop = (step.hdop ?? 1).toFixed(1);
  return (
    sentence(`GPRMC,${time},A,${lat},${lon},0.0,0.0,${date},,,A`) +
    sentence(`GPGGA,${time},${lat},${lon},1,08,${hdop},0.0,M,0.0,M,,`)
  );
}
