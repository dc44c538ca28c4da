import { describe, expect, it } from 'vitest';
import { coerceWateringBool, extractJsonFromMaybeHtml } from './linktapHttp';

describe('extractJsonFromMaybeHtml', () => {
  it.each([
    [
      'an HTML page around the JSON',
      '<html><body><pre>{"gw_id":"A"}</pre></body></html>',
      '{"gw_id":"A"}',
    ],
    ['a body fragment', '<body>\n{"a":{"b":1}} trailing</body>', '{"a":{"b":1}}'],
    ['from the first brace to the last', '<html>{"a":1} and {"b":2}</html>', '{"a":1} and {"b":2}'],
    ['plain JSON', '{"gw_id":"A"}', '{"gw_id":"A"}'],
    ['text without a page', 'no page {"a":1}', 'no page {"a":1}'],
    ['other letter case is no page', '<HTML>{"a":1}</HTML>', '<HTML>{"a":1}</HTML>'],
    ['a page without braces', '<html><body>Busy</body></html>', '<html><body>Busy</body></html>'],
    ['braces the wrong way round', '<html>} {</html>', '<html>} {</html>'],
    ['empty text', '', ''],
  ])('%s', (_name, text, expected) => {
    expect(extractJsonFromMaybeHtml(text)).toBe(expected);
  });
});

describe('coerceWateringBool', () => {
  it.each([true, 'true', 1, '1'])('%j is watering', (value) => {
    expect(coerceWateringBool(value)).toBe(true);
  });
  it.each([false, 'yes', 0, '0', null, undefined, 'TRUE', ' true', 2, '', {}, [1]])(
    '%j is not',
    (value) => {
      expect(coerceWateringBool(value)).toBe(false);
    },
  );
});
