// Checks the cloud stand-in's request log after the stand-ins suite: the webhook secret call
// was preflighted (OPTIONS answered 204) and then made as a signed-in GET that answered 404.
//   node cloud-preflight-log.mjs
const base = 'http://127.0.0.1:8787';
const { requests } = await (await fetch(`${base}/__testbed/requests`)).json();
const calls = requests.filter((r) => r.path === '/api/webhooksecret');
const seen = calls.map((r) => `${r.method} ${r.status}${r.uid ? ' signed-in' : ''}`);
if (JSON.stringify(seen) !== JSON.stringify(['OPTIONS 204', 'GET 404 signed-in'])) {
  console.log(`webhooksecret calls: ${JSON.stringify(seen)}`);
  process.exit(1);
}
