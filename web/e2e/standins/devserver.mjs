// Stands in for the front end's development server on localhost:5173: one page.
import { createServer } from 'node:http';

const page = `<!doctype html><html><head><meta charset="utf-8"><title>dev</title></head>
<body><h1>Berthlark</h1><p>development server</p></body></html>`;
createServer((req, res) => {
  if (req.url === '/' || req.url === '/index.html') {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(page);
  } else {
    res.writeHead(404);
    res.end();
  }
}).listen(5173, () => console.log('ready'));
