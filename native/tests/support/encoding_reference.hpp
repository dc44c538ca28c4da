// A reference for the charset decoders, written apart from them: the Encoding Standard's
// processing model taken literally (an input queue that decoders read from and restore to, one
// handler call per token, U+FFFD per error), its label table, its index files as published
// (read here from the npm package's copy, not from the generated tables), and the corpora
// that the decoder suites feed to both.
#pragma once
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ipc/json.hpp"
#include "text/ascii.hpp"

namespace berthlark::test::encoding {

// The label table: each encoding's name and its labels.
inline const std::vector<std::pair<std::string, std::vector<std::string>>>& label_table() {
  // Built once, on first use. The labels are in lower case, while the names keep their own
  // spelling ("Big5" but "gb18030"). decoder_for() and corpus() compare names exactly, so a name
  // must be passed on as it is written here.
  static const std::vector<std::pair<std::string, std::vector<std::string>>> table = {
      {"UTF-8",
       {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
      {"IBM866", {"866", "cp866", "csibm866", "ibm866"}},
      {"ISO-8859-2",
       {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
        "iso_8859-2:1987", "l2", "latin2"}},
      {"ISO-8859-3",
       {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
        "iso_8859-3:1988", "l3", "latin3"}},
      {"ISO-8859-4",
       {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
        "iso_8859-4:1988", "l4", "latin4"}},
      {"ISO-8859-5",
       {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
        "iso_8859-5", "iso_8859-5:1988"}},
      {"ISO-8859-6",
       {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
        "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
        "iso_8859-6", "iso_8859-6:1987"}},
      {"ISO-8859-7",
       {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
        "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
      {"ISO-8859-8",
       {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
        "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
      {"ISO-8859-8-I", {"csiso88598i", "iso-8859-8-i", "logical"}},
      {"ISO-8859-10",
       {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
      {"ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
      {"ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
      {"ISO-8859-15",
       {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
      {"ISO-8859-16", {"iso-8859-16"}},
      {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
      {"KOI8-U", {"koi8-ru", "koi8-u"}},
      {"macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
      {"windows-874",
       {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
      {"windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
      {"windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
      {"windows-1252",
       {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
        "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
        "us-ascii", "windows-1252", "x-cp1252"}},
      {"windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
      {"windows-1254",
       {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
        "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
      {"windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
      {"windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
      {"windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
      {"windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
      {"x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
      {"GBK",
       {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
        "iso-ir-58", "x-gbk"}},
      {"gb18030", {"gb18030"}},
      {"Big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
      {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
      {"ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
      {"Shift_JIS",
       {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
        "x-sjis"}},
      {"EUC-KR",
       {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
        "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
      {"replacement",
       {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr",
        "replacement"}},
      {"UTF-16BE", {"unicodefffe", "utf-16be"}},
      {"UTF-16LE",
       {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
      {"x-user-defined", {"x-user-defined"}},
  };
  return table;
}

// The index files: the object literal that encoding-indexes.js assigns, read as JSON.
inline const Json& indexes() {
  // The file is read and parsed once. If that throws, the static stays uninitialised and the next
  // call tries again, so every user of the indexes gets the error and not an empty table.
  static const Json data = [] {
    const std::string path = std::string(BERTHLARK_SOURCE_DIR) +
                             "/native/tools/charsets/node_modules/text-encoding/lib/"
                             "encoding-indexes.js";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path + " (run scripts/install-deps)");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    const std::size_t at = text.find("global[\"encoding-indexes\"]");
    // The search starts at the assignment, so braces earlier in the script are passed over and the
    // first one found opens the object literal.
    const std::size_t open = text.find('{', at);
    // Counts braces to find the one that closes the literal, since script code follows it that is
    // not JSON. This works as long as no string inside the literal contains a brace.
    int depth = 0;
    std::size_t close = open;
    for (; close < text.size(); ++close) {
      if (text[close] == '{') ++depth;
      if (text[close] == '}' && --depth == 0) break;
    }
    // `close` is the position of the last brace itself, hence the + 1.
    return Json::parse(text.substr(open, close - open + 1));
  }();
  return data;
}

// "index code point for pointer in index": -1 for null.
inline long index_cp(const std::string& index, long pointer) {
  // at() throws for an unknown index name, so a misspelt name stops the test instead of turning
  // every byte into an error.
  const Json& ix = indexes().at(index);
  // The range is checked before the entry is read. A pointer off either end gives -1 just as a
  // null entry does, so callers have one value to test for.
  if (pointer < 0 || pointer >= static_cast<long>(ix.size()) || ix[pointer].is_null()) return -1;
  return ix[pointer].get<long>();
}

// Lies outside 0 to 255, so it can travel in the same int as a byte without being taken for one.
constexpr int kEnd = -1;  // end-of-queue

// The input as the decoders see it: they take one token at a time and may put bytes back to be
// read again, possibly in another state.
class Queue {
 public:
  explicit Queue(std::string_view bytes) {
    // Goes through unsigned char because a signed char would make bytes from 0x80 up negative, and
    // 0xFF would then equal kEnd.
    for (unsigned char c : bytes) q_.push_back(c);
  }
  int read() {
    // The end is never used up: each further read returns kEnd again. A decoder can thus report a
    // cut-off sequence on the first kEnd and finish on the second.
    if (q_.empty()) return kEnd;
    int b = q_.front();
    q_.pop_front();
    return b;
  }
  // The bytes go to the front in the order given, so after restore({a, b}) the next read returns a
  // and the one after it b.
  void restore(std::vector<int> bytes) { q_.insert(q_.begin(), bytes.begin(), bytes.end()); }

 private:
  std::deque<int> q_;
};

// Continue means that the byte was taken and nothing comes out yet. Error stands for one U+FFFD,
// after which decoding goes on. Only Finished ends a run.
enum class Status { Finished, Error, Continue, Items };
struct Result {
  Status status;
  std::vector<long> cps = {};
};
inline Result fin() { return {Status::Finished}; }
inline Result err() { return {Status::Error}; }
inline Result more() { return {Status::Continue}; }
inline Result cp(long c) { return {Status::Items, {c}}; }
// For the few Big5 pointers that stand for a letter and a combining mark.
inline Result cps(long a, long b) { return {Status::Items, {a, b}}; }

// The lower bound matters: it keeps kEnd from counting as ASCII.
inline bool ascii_byte(int b) { return b >= 0 && b <= 0x7F; }
inline bool within(int b, int lo, int hi) { return b >= lo && b <= hi; }

// Handlers are called once per token, kEnd included, and keep an unfinished sequence in their
// members, so each text needs a new decoder. On kEnd with a sequence pending, a handler must clear
// it before returning an error, or the next kEnd would report the error again and the run would
// not end.
struct Decoder {
  virtual ~Decoder() = default;
  virtual Result handle(Queue& q, int byte) = 0;
};

struct Utf8Decoder : Decoder {
  long code_point = 0;
  // `lower` and `upper` bound the next continuation byte. They are narrower than 0x80 to 0xBF only
  // after certain lead bytes, and only for the second byte.
  int seen = 0, needed = 0, lower = 0x80, upper = 0xBF;
  Result handle(Queue& q, int byte) override {
    if (byte == kEnd && needed != 0) {
      needed = 0;
      return err();
    }
    if (byte == kEnd) return fin();
    if (needed == 0) {
      if (ascii_byte(byte)) return cp(byte);
      // Starts at 0xC2 because 0xC0 and 0xC1 could only encode ASCII in a longer form.
      if (within(byte, 0xC2, 0xDF)) {
        needed = 1;
        code_point = byte & 0x1F;
      } else if (within(byte, 0xE0, 0xEF)) {
        // After 0xE0 a second byte below 0xA0 would be an overlong form, and after 0xED one above
        // 0x9F would give a surrogate: ED A0 80 would be U+D800.
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
        code_point = byte & 0xF;
      } else if (within(byte, 0xF0, 0xF4)) {
        // F0 90 80 80 is U+10000, the lowest that needs four bytes, and F4 8F BF BF is U+10FFFF,
        // the highest there is. Second bytes beyond these bounds are refused.
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = byte & 0x7;
      } else {
        return err();
      }
      return more();
    }
    if (!within(byte, lower, upper)) {
      code_point = needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      // The byte that breaks a sequence is not part of it. It is read again as a start, so E2 82
      // 41 gives one U+FFFD and then "A".
      q.restore({byte});
      return err();
    }
    lower = 0x80;
    upper = 0xBF;
    // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
    // 0x20AC, the euro sign.
    code_point = (code_point << 6) | (byte & 0x3F);
    if (++seen != needed) return more();
    long c = code_point;
    code_point = needed = seen = 0;
    return cp(c);
  }
};

struct SingleByteDecoder : Decoder {
  std::string index;
  explicit SingleByteDecoder(std::string i) : index(std::move(i)) {}
  Result handle(Queue&, int byte) override {
    if (byte == kEnd) return fin();
    if (ascii_byte(byte)) return cp(byte);
    // The index covers the upper half only, so byte 0x80 is entry 0 and 0xFF is entry 127.
    long c = index_cp(index, byte - 0x80);
    return c < 0 ? err() : cp(c);
  }
};

// Maps a four-byte pointer through the table of ranges, which stores just the start of each run of
// consecutive code points. Returns -1 for the pointers between the two mapped areas and for those
// past the last.
inline long gb18030_ranges_cp(long pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return -1;
  // A single pointer that does not follow the range around it, so it has to be answered before the
  // search.
  if (pointer == 7457) return 0xE7C7;
  long offset = 0, cp_offset = 0;
  // The ranges are in ascending order, so the last one that starts at or before the pointer
  // applies, and the distance into it is added. The range at 189000 begins with U+10000, so the
  // last pointer, 1237575, gives 0x10000 + 1048575 = U+10FFFF.
  for (const auto& r : indexes().at("gb18030-ranges")) {
    if (r[0].get<long>() > pointer) break;
    offset = r[0].get<long>();
    cp_offset = r[1].get<long>();
  }
  return cp_offset + pointer - offset;
}

struct Gb18030Decoder : Decoder {
  // The bytes of a sequence read so far, with 0 for none. That works because the ranges accepted
  // for them, 0x81 to 0xFE and 0x30 to 0x39, do not contain 0.
  int first = 0, second = 0, third = 0;
  Result handle(Queue& q, int byte) override {
    if (byte == kEnd && first == 0 && second == 0 && third == 0) return fin();
    if (byte == kEnd) {
      first = second = third = 0;
      return err();
    }
    if (third != 0) {
      if (!within(byte, 0x30, 0x39)) {
        // Only the first byte is given up, and the rest is read afresh. For 81 30 81 78 that means
        // U+FFFD, then "0", and then 81 78 as a two-byte pair.
        q.restore({second, third, byte});
        first = second = third = 0;
        return err();
      }
      // The four bytes are digits of a mixed-radix number with 126, 10, 126 and 10 values, so one
      // step of the first byte is worth 12600. 90 30 81 30 gives 15 * 12600 = 189000, which is
      // U+10000.
      long c = gb18030_ranges_cp((first - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) +
                                 (third - 0x81) * 10 + byte - 0x30);
      first = second = third = 0;
      return c < 0 ? err() : cp(c);
    }
    if (second != 0) {
      if (within(byte, 0x81, 0xFE)) {
        third = byte;
        return more();
      }
      // The second byte is a digit here, so putting it back lets it appear as plain text after the
      // U+FFFD.
      q.restore({second, byte});
      first = second = 0;
      return err();
    }
    if (first != 0) {
      if (within(byte, 0x30, 0x39)) {
        second = byte;
        return more();
      }
      int lead = first;
      long pointer = -1;
      first = 0;
      // 0x7F is not a trail byte, and the larger offset closes the gap it leaves: 0x7E is column
      // 62 and 0x80 is column 63. This makes 190 columns for each lead byte.
      int offset = byte < 0x7F ? 0x40 : 0x41;
      if (within(byte, 0x40, 0x7E) || within(byte, 0x80, 0xFE))
        pointer = (lead - 0x81) * 190 + (byte - offset);
      long c = pointer < 0 ? -1 : index_cp("gb18030", pointer);
      if (c >= 0) return cp(c);
      // An ASCII byte after a bad lead is read again, so a line feed or a quote is not lost with
      // it. Any other byte goes into the same error as the lead.
      if (ascii_byte(byte)) q.restore({byte});
      return err();
    }
    if (ascii_byte(byte)) return cp(byte);
    if (byte == 0x80) return cp(0x20AC);
    if (within(byte, 0x81, 0xFE)) {
      first = byte;
      return more();
    }
    return err();
  }
};

struct Big5Decoder : Decoder {
  int lead = 0;
  Result handle(Queue& q, int byte) override {
    if (byte == kEnd && lead != 0) {
      lead = 0;
      return err();
    }
    if (byte == kEnd) return fin();
    if (lead != 0) {
      int l = lead;
      long pointer = -1;
      lead = 0;
      // Trail bytes come in two blocks, and the offsets join them: 0x7E is column 62 and 0xA1 is
      // column 63, which makes 157 columns.
      int offset = byte < 0x7F ? 0x40 : 0x62;
      if (within(byte, 0x40, 0x7E) || within(byte, 0xA1, 0xFE))
        pointer = (l - 0x81) * 157 + (byte - offset);
      // These four pointers give two code points each, which an index entry cannot hold. Bytes 88
      // 62, for example, are 7 * 157 + 34 = 1133, a capital E with circumflex followed by a
      // combining macron.
      if (pointer == 1133) return cps(0xCA, 0x304);
      if (pointer == 1135) return cps(0xCA, 0x30C);
      if (pointer == 1164) return cps(0xEA, 0x304);
      if (pointer == 1166) return cps(0xEA, 0x30C);
      long c = pointer < 0 ? -1 : index_cp("big5", pointer);
      if (c >= 0) return cp(c);
      if (ascii_byte(byte)) q.restore({byte});
      return err();
    }
    if (ascii_byte(byte)) return cp(byte);
    if (within(byte, 0x81, 0xFE)) {
      lead = byte;
      return more();
    }
    return err();
  }
};

struct EucJpDecoder : Decoder {
  // Set after the prefix 0x8F to make the pair that follows look in the jis0212 index instead of
  // jis0208.
  bool jis0212 = false;
  int lead = 0;
  Result handle(Queue& q, int byte) override {
    if (byte == kEnd && lead != 0) {
      lead = 0;
      return err();
    }
    if (byte == kEnd) return fin();
    // 0x8E introduces one half-width katakana: 8E B1 gives U+FF71.
    if (lead == 0x8E && within(byte, 0xA1, 0xDF)) {
      lead = 0;
      return cp(0xFF61 - 0xA1 + byte);
    }
    if (lead == 0x8F && within(byte, 0xA1, 0xFE)) {
      jis0212 = true;
      // The second byte takes the place of the prefix as the lead, so the third byte completes an
      // ordinary pair, with only the flag telling the two apart.
      lead = byte;
      return more();
    }
    if (lead != 0) {
      int l = lead;
      lead = 0;
      long c = -1;
      // A prefix 0x8E or 0x8F with an unsuitable second byte also ends up here. It fails the lower
      // bound for `l`, so `c` stays -1 and the result is an error.
      if (within(l, 0xA1, 0xFE) && within(byte, 0xA1, 0xFE))
        c = index_cp(jis0212 ? "jis0212" : "jis0208", (l - 0xA1) * 94 + byte - 0xA1);
      // Cleared whether or not the lookup succeeded, or the next two-byte pair would be looked up
      // in the wrong index.
      jis0212 = false;
      if (c >= 0) return cp(c);
      if (ascii_byte(byte)) q.restore({byte});
      return err();
    }
    if (ascii_byte(byte)) return cp(byte);
    if (byte == 0x8E || byte == 0x8F || within(byte, 0xA1, 0xFE)) {
      lead = byte;
      return more();
    }
    return err();
  }
};

struct Iso2022JpDecoder : Decoder {
  enum State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  // `state` follows each byte, also through an escape sequence. `output_state` remembers the last
  // character set that was selected, and decoding returns to it when an escape turns out to be
  // invalid.
  State state = Ascii, output_state = Ascii;
  // Holds the first byte of a pair or, between EscapeStart and Escape, the middle byte of the
  // escape.
  int lead = 0;
  // True from an accepted escape until something is decoded after it. It serves to report two
  // escapes with nothing between them.
  bool output = false;
  Result handle(Queue& q, int byte) override {
    switch (state) {
      case Ascii:
        // The comma operator sets the state first and then yields the result to return. The same
        // form is used throughout this switch.
        if (byte == 0x1B) return state = EscapeStart, more();
        if (within(byte, 0, 0x7F) && byte != 0x0E && byte != 0x0F && byte != 0x1B)
          return output = false, cp(byte);
        if (byte == kEnd) return fin();
        return output = false, err();
      case Roman:
        if (byte == 0x1B) return state = EscapeStart, more();
        // The Roman set differs from ASCII in two places: 0x5C is the yen sign and 0x7E the
        // overline.
        if (byte == 0x5C) return output = false, cp(0xA5);
        if (byte == 0x7E) return output = false, cp(0x203E);
        if (within(byte, 0, 0x7F) && byte != 0x0E && byte != 0x0F && byte != 0x1B)
          return output = false, cp(byte);
        if (byte == kEnd) return fin();
        return output = false, err();
      case Katakana:
        if (byte == 0x1B) return state = EscapeStart, more();
        if (within(byte, 0x21, 0x5F)) return output = false, cp(0xFF61 - 0x21 + byte);
        if (byte == kEnd) return fin();
        return output = false, err();
      case LeadByte:
        if (byte == 0x1B) return state = EscapeStart, more();
        if (within(byte, 0x21, 0x7E)) {
          output = false;
          lead = byte;
          state = TrailByte;
          return more();
        }
        if (byte == kEnd) return fin();
        return output = false, err();
      case TrailByte:
        // An escape in place of a trail byte loses the pending lead, which is the error reported,
        // but the escape itself is still followed.
        if (byte == 0x1B) return state = EscapeStart, err();
        if (within(byte, 0x21, 0x7E)) {
          state = LeadByte;
          // The table has rows of 94 cells. Bytes 24 22 are row 3, cell 1, so the pointer is 3 *
          // 94 + 1 = 283.
          long c = index_cp("jis0208", (lead - 0x21) * 94 + byte - 0x21);
          return c < 0 ? err() : cp(c);
        }
        if (byte == kEnd) return state = LeadByte, err();
        return state = LeadByte, err();
      case EscapeStart:
        if (byte == 0x24 || byte == 0x28) {
          lead = byte;
          state = Escape;
          return more();
        }
        // kEnd is not put back, since the queue returns it again by itself. The ESC before it has
        // been used up and becomes the U+FFFD, and a real byte is read again as text.
        if (byte != kEnd) q.restore({byte});
        output = false;
        state = output_state;
        return err();
      case Escape: {
        int l = lead;
        lead = 0;
        // Stays -1 unless the two bytes after ESC name a known set: "(B" is ASCII, "(J" Roman,
        // "(I" katakana, and "$@" and "$B" both select the two-byte set.
        int next = -1;
        if (l == 0x28 && byte == 0x42) next = Ascii;
        if (l == 0x28 && byte == 0x4A) next = Roman;
        if (l == 0x28 && byte == 0x49) next = Katakana;
        if (l == 0x24 && (byte == 0x40 || byte == 0x42)) next = LeadByte;
        if (next >= 0) {
          state = output_state = static_cast<State>(next);
          bool was = output;
          output = true;
          return was ? err() : more();
        }
        // Both bytes after the ESC go back in their order, so an unknown escape such as ESC ( x
        // shows as U+FFFD followed by "(x" when ASCII is selected.
        if (byte == kEnd)
          q.restore({l});
        else
          q.restore({l, byte});
        output = false;
        state = output_state;
        return err();
      }
    }
    return err();
  }
};

struct ShiftJisDecoder : Decoder {
  int lead = 0;
  Result handle(Queue& q, int byte) override {
    if (byte == kEnd && lead != 0) {
      lead = 0;
      return err();
    }
    if (byte == kEnd) return fin();
    if (lead != 0) {
      int l = lead;
      long pointer = -1;
      lead = 0;
      int offset = byte < 0x7F ? 0x40 : 0x41;
      // Lead bytes come in two blocks, 0x81 to 0x9F and 0xE0 to 0xFC. The offsets join them into
      // one run of rows: 0x9F is row 30 and 0xE0 is row 31.
      int lead_offset = l < 0xA0 ? 0x81 : 0xC1;
      if (within(byte, 0x40, 0x7E) || within(byte, 0x80, 0xFC))
        pointer = (l - lead_offset) * 188 + byte - offset;
      // Leads 0xF0 to 0xF9 are 10 rows of 188 cells that go straight to the private use area,
      // U+E000 to U+E757, without the index. F0 40 is row 47, so 47 * 188 = 8836 gives U+E000.
      if (pointer >= 8836 && pointer <= 10715) return cp(0xE000 - 8836 + pointer);
      long c = pointer < 0 ? -1 : index_cp("jis0208", pointer);
      if (c >= 0) return cp(c);
      if (ascii_byte(byte)) q.restore({byte});
      return err();
    }
    if (ascii_byte(byte) || byte == 0x80) return cp(byte);
    // Half-width katakana take a single byte here, so these values must not be treated as leads.
    if (within(byte, 0xA1, 0xDF)) return cp(0xFF61 - 0xA1 + byte);
    if (within(byte, 0x81, 0x9F) || within(byte, 0xE0, 0xFC)) {
      lead = byte;
      return more();
    }
    return err();
  }
};

struct EucKrDecoder : Decoder {
  int lead = 0;
  Result handle(Queue& q, int byte) override {
    if (byte == kEnd && lead != 0) {
      lead = 0;
      return err();
    }
    if (byte == kEnd) return fin();
    if (lead != 0) {
      int l = lead;
      long pointer = -1;
      lead = 0;
      // The trail range runs from 0x41 to 0xFE without a gap, so one offset serves for all 190
      // columns. Cells with no character are null in the index and become errors below.
      if (within(byte, 0x41, 0xFE)) pointer = (l - 0x81) * 190 + (byte - 0x41);
      long c = pointer < 0 ? -1 : index_cp("euc-kr", pointer);
      if (c >= 0) return cp(c);
      if (ascii_byte(byte)) q.restore({byte});
      return err();
    }
    if (ascii_byte(byte)) return cp(byte);
    if (within(byte, 0x81, 0xFE)) {
      lead = byte;
      return more();
    }
    return err();
  }
};

// Gives one U+FFFD for a text of any length and nothing for an empty one. The second call returns
// Finished even with bytes left in the queue, so the rest is not read.
struct ReplacementDecoder : Decoder {
  bool returned = false;
  Result handle(Queue&, int byte) override {
    if (byte == kEnd) return fin();
    if (!returned) return returned = true, err();
    return fin();
  }
};

struct Utf16Decoder : Decoder {
  // None is -1 here and not 0, because 0x00 is a valid first byte of a unit.
  int lead_byte = -1;
  long lead_surrogate = -1;
  bool big_endian;
  explicit Utf16Decoder(bool be) : big_endian(be) {}
  Result handle(Queue& q, int byte) override {
    // A lead surrogate and an odd byte after it can both be pending at the end. They are dropped
    // together and give a single error.
    if (byte == kEnd && (lead_byte >= 0 || lead_surrogate >= 0)) {
      lead_byte = -1;
      lead_surrogate = -1;
      return err();
    }
    if (byte == kEnd) return fin();
    if (lead_byte < 0) return lead_byte = byte, more();
    long unit = big_endian ? (lead_byte << 8) + byte : (byte << 8) + lead_byte;
    lead_byte = -1;
    if (lead_surrogate >= 0) {
      long l = lead_surrogate;
      lead_surrogate = -1;
      // Each surrogate carries ten bits. For D83D DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 =
      // U+1F600.
      if (unit >= 0xDC00 && unit <= 0xDFFF)
        return cp(0x10000 + ((l - 0xD800) << 10) + (unit - 0xDC00));
      int b1 = static_cast<int>(unit >> 8), b2 = static_cast<int>(unit & 0xFF);
      // A unit that is no trail surrogate goes back in the byte order of the input, to be decoded
      // by itself. D83D 0041 thus gives U+FFFD and then "A", and a second lead surrogate can still
      // begin a pair.
      q.restore(big_endian ? std::vector<int>{b1, b2} : std::vector<int>{b2, b1});
      return err();
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) return lead_surrogate = unit, more();
    if (unit >= 0xDC00 && unit <= 0xDFFF) return err();
    return cp(unit);
  }
};

struct XUserDefinedDecoder : Decoder {
  Result handle(Queue&, int byte) override {
    if (byte == kEnd) return fin();
    if (ascii_byte(byte)) return cp(byte);
    // Bytes 0x80 to 0xFF map to U+F780 to U+F7FF in the private use area, so each can be traced
    // back to its byte.
    return cp(0xF780 + byte - 0x80);
  }
};

// The single-byte index an encoding reads ("" for the others; no index has such a name).
inline std::string decoder_index_name(const std::string& encoding) {
  if (encoding == "UTF-8" || encoding == "GBK" || encoding == "gb18030" || encoding == "Big5" ||
      encoding == "EUC-JP" || encoding == "ISO-2022-JP" || encoding == "Shift_JIS" ||
      encoding == "EUC-KR" || encoding == "replacement" || encoding == "UTF-16BE" ||
      encoding == "UTF-16LE" || encoding == "x-user-defined")
    return "";
  // ISO-8859-8-I uses the same byte table as ISO-8859-8, so it has no index of its own. The other
  // index names are the encoding names in lower case, such as "ibm866" for IBM866.
  return berthlark::text::to_lower(encoding == "ISO-8859-8-I" ? "iso-8859-8" : encoding);
}

// GBK and gb18030 share one decoder. A name that matches none of these is taken for a single-byte
// encoding, so a wrong name shows only at the first byte above 0x7F, where the index lookup
// throws.
inline std::unique_ptr<Decoder> decoder_for(const std::string& encoding) {
  if (encoding == "UTF-8") return std::make_unique<Utf8Decoder>();
  if (encoding == "GBK" || encoding == "gb18030") return std::make_unique<Gb18030Decoder>();
  if (encoding == "Big5") return std::make_unique<Big5Decoder>();
  if (encoding == "EUC-JP") return std::make_unique<EucJpDecoder>();
  if (encoding == "ISO-2022-JP") return std::make_unique<Iso2022JpDecoder>();
  if (encoding == "Shift_JIS") return std::make_unique<ShiftJisDecoder>();
  if (encoding == "EUC-KR") return std::make_unique<EucKrDecoder>();
  if (encoding == "replacement") return std::make_unique<ReplacementDecoder>();
  if (encoding == "UTF-16BE") return std::make_unique<Utf16Decoder>(true);
  if (encoding == "UTF-16LE") return std::make_unique<Utf16Decoder>(false);
  if (encoding == "x-user-defined") return std::make_unique<XUserDefinedDecoder>();
  return std::make_unique<SingleByteDecoder>(decoder_index_name(encoding));
}

// Expects a code point up to U+10FFFF that is not a surrogate, and checks neither. U+20AC goes
// through the third branch and becomes E2 82 AC.
inline void append_utf8(std::string& out, long c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// "run" with the error mode replacement, as UTF-8.
inline std::string run(const std::string& encoding, std::string_view bytes) {
  auto decoder = decoder_for(encoding);
  Queue q(bytes);
  std::string out;
  for (;;) {
    // The token is taken from the queue before the handler starts, so bytes that the handler
    // restores land in front of what is still unread.
    Result r = decoder->handle(q, q.read());
    if (r.status == Status::Finished) return out;
    // An error adds one U+FFFD and the loop goes on. `cps` is filled only for Items, so the loop
    // below adds nothing in the other cases.
    if (r.status == Status::Error) append_utf8(out, 0xFFFD);
    for (long c : r.cps) append_utf8(out, c);
  }
}

// "decode": a byte-order mark overrides the encoding and is dropped.
inline std::string decode(std::string encoding, std::string_view bytes) {
  // A mark wins over any encoding passed in, even "replacement". The three marks begin with
  // different bytes, so the order of the tests does not matter.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    encoding = "UTF-8";
    bytes.remove_prefix(3);
  } else if (bytes.starts_with("\xFE\xFF")) {
    encoding = "UTF-16BE";
    bytes.remove_prefix(2);
  } else if (bytes.starts_with("\xFF\xFE")) {
    encoding = "UTF-16LE";
    bytes.remove_prefix(2);
  }
  return run(encoding, bytes);
}

// The code points of a UTF-8 text (valid by construction here).
inline std::vector<char32_t> code_points(const std::string& utf8) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte alone gives the length, which suffices for valid UTF-8. The next line masks
    // off its length bits: 0xE2 means three bytes and leaves 0x2.
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    // The second condition keeps the loop inside the text if the last sequence is cut short.
    for (int k = 1; k < len && i + k < utf8.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// ---- Corpora ------------------------------------------------------------------------------

inline std::string bytes_of(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// Every lead byte with every trail byte, each pair followed by a line feed so that the next
// pair starts afresh whatever the decoder made of this one.
inline std::string pair_grid(std::string_view before = "") {
  std::string s(before);
  for (int lead = 0; lead < 256; ++lead)
    for (int trail = 0; trail < 256; ++trail) s += bytes_of({lead, trail, '\n'});
  return s;
}

inline std::string utf8_of(long c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

// Inputs for one encoding: every index entry, the bytes just outside each range, invalid
// sequences, and each way an input can end in the middle of a sequence. None begins with a
// byte-order mark.
inline std::vector<std::string> corpus(const std::string& encoding) {
  std::vector<std::string> out;
  if (encoding == "UTF-8") {
    std::string all;
    // Takes every code point below U+10000 and from there on every 97th, which keeps the text
    // small. Surrogates are skipped because UTF-8 cannot encode them.
    for (long c = 0; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 97)
      if (c < 0xD800 || c > 0xDFFF) all += utf8_of(c);
    out.push_back("#" + all);
    std::string odd;
    for (int b = 0; b < 256; ++b) odd += bytes_of({b, '\n'});
    // Each lead from 0x80 up meets every second byte, with third bytes on both sides of the
    // continuation range: 0x7F and 0xC0 lie just outside it, 0x80 and 0xBF just inside. The extra
    // 0x80 completes the four-byte forms.
    for (int lead = 0x80; lead < 256; ++lead)
      for (int second = 0; second < 256; ++second)
        for (int third : {0x7F, 0x80, 0xBF, 0xC0})
          odd += bytes_of({lead, second, third, 0x80, '\n'});
    out.push_back(odd);
    for (const char* end : {"\xC3", "\xE2\x82", "\xF0\x9F\x98", "a\xF4", "a\xED\xA0"})
      out.push_back(end);
  } else if (encoding == "UTF-16LE" || encoding == "UTF-16BE") {
    const bool be = encoding == "UTF-16BE";
    auto unit = [be](long u) {
      return be ? bytes_of({static_cast<int>(u >> 8), static_cast<int>(u & 0xFF)})
                : bytes_of({static_cast<int>(u & 0xFF), static_cast<int>(u >> 8)});
    };
    std::string all;
    // In ascending order the surrogates form just one pair, DBFF with DC00. The loops below
    // therefore add the lowest, a middle and the highest lead, each with trail surrogates, other
    // leads and ordinary units.
    for (long u = 0; u < 0x10000; ++u) all += unit(u);
    for (long lead : {0xD800, 0xD9AB, 0xDBFF})
      for (long next : {0xDC00, 0xDE01, 0xDFFF, 0xDBFF, 0xD800, 0x0041, 0xFFFF})
        all += unit(lead) + unit(next) + unit('\n');
    out.push_back(all);
    out.push_back(unit('a') + unit(0xD83D));           // a lead surrogate at the end
    out.push_back(unit('a') + unit(0xD83D) + "\x3D");  // and an odd byte after it
    out.push_back(unit('a') + "z");                    // an odd byte
    out.push_back(unit('a') + unit(0xDE00));           // a lone trail surrogate
  } else if (encoding == "GBK" || encoding == "gb18030") {
    out.push_back(pair_grid());
    // The reverse of the pointer sum in Gb18030Decoder: 189000 gives 15, 0, 0 and 0, and so the
    // bytes 90 30 81 30.
    auto four = [](long pointer) {
      return bytes_of(
          {static_cast<int>(pointer / 12600 + 0x81), static_cast<int>(pointer / 1260 % 10 + 0x30),
           static_cast<int>(pointer / 10 % 126 + 0x81), static_cast<int>(pointer % 10 + 0x30)});
    };
    std::string s;
    // Both sides of each limit in gb18030_ranges_cp: the single exception 7457, the end of the
    // first area, the start of the second and its end. 1587599 is the largest pointer that four
    // bytes can express, FE 39 FE 39.
    std::vector<long> pointers = {7456,   7457,   7458,    39418,   39419,   39420,  188999,
                                  189000, 189001, 1237574, 1237575, 1237576, 1587599};
    for (const auto& r : indexes().at("gb18030-ranges")) {
      long p = r[0].get<long>();
      // One before, at and after each range start, where a search that is off by one would pick
      // the wrong range. The first range starts at 0, so its -1 is skipped.
      for (long q : {p - 1, p, p + 1})
        if (q >= 0) pointers.push_back(q);
    }
    // Samples the whole four-byte space, the unmapped areas included, in 388 steps.
    for (long p = 0; p < 1587600; p += 4099) pointers.push_back(p);
    for (long p : pointers) s += four(p) + "\n";
    // Four-byte sequences broken at each byte.
    for (int b : {0x00, 0x2F, 0x30, 0x39, 0x3A, 0x41, 0x7F, 0x80, 0x81, 0xFE, 0xFF}) {
      s += bytes_of({0x81, 0x30, 0x81, b, 'x'});
      s += bytes_of({0x81, 0x30, b, 0x30, 'x'});
      s += bytes_of({0x81, b, 0x81, 0x30, 'x'});
    }
    out.push_back(s);
    for (const char* end : {"a\x81", "a\x81\x30", "a\x81\x30\x81", "a\x80", "a\xFF"})
      out.push_back(end);
  } else if (encoding == "Big5" || encoding == "Shift_JIS" || encoding == "EUC-KR") {
    // These three use at most two bytes per character, so the grid covers every sequence. The
    // endings differ in meaning: 0xA1 is a pending lead in Big5 and EUC-KR but a complete katakana
    // in Shift_JIS.
    out.push_back(pair_grid());
    for (const char* end : {"a\x81", "a\xA1", "a\xFE", "a\xE0"}) out.push_back(end);
  } else if (encoding == "EUC-JP") {
    out.push_back(pair_grid());
    std::string jis0212;
    // Puts the prefix 0x8F before every pair of bytes, since the grid above does not reach the
    // three-byte form in full.
    for (int second = 0; second < 256; ++second)
      for (int third = 0; third < 256; ++third) jis0212 += bytes_of({0x8F, second, third, '\n'});
    out.push_back(jis0212);
    for (const char* end : {"a\x8E", "a\x8F", "a\x8F\xA1", "a\xA1", "a\xFE"}) out.push_back(end);
  } else if (encoding == "ISO-2022-JP") {
    // One entry for each way to begin: no escape at all, then the escapes for ASCII, Roman and
    // katakana, and both for the two-byte set. Everything below is repeated from each of these
    // states.
    const std::vector<std::string> escapes = {"", "\x1B(B", "\x1B(J", "\x1B(I", "\x1B$@", "\x1B$B"};
    for (const auto& e : escapes) {
      std::string s = e;
      // 0x1B is left out because it would begin an escape and could lead out of the state under
      // test.
      for (int b = 0; b < 256; ++b)
        if (b != 0x1B) s += static_cast<char>(b);
      // In the two-byte states: every pair of the table, then pairs with bytes just outside.
      s += e;
      for (int lead = 0x21; lead <= 0x7E; ++lead)
        for (int trail = 0x21; trail <= 0x7E; ++trail) s += bytes_of({lead, trail});
      // Selects the state again, so that this block does not depend on where the one before it
      // ended. In the loop that follows `e` comes before each pair, because a bad byte could
      // otherwise shift how later bytes are paired.
      s += e;
      for (int lead = 0; lead < 256; ++lead)
        for (int trail : {0x0A, 0x0E, 0x20, 0x21, 0x7E, 0x7F, 0x80, 0xFF})
          if (lead != 0x1B) s += e + bytes_of({lead, trail});
      // Every escape, known and not, after this state.
      for (int x = 0; x < 256; ++x) s += e + bytes_of({0x1B, x, 'z'});
      for (int y = 0; y < 256; ++y) s += e + bytes_of({0x1B, '(', y, 'z'});
      for (int y = 0; y < 256; ++y) s += e + bytes_of({0x1B, '$', y, 'z'});
      s += e + "\x1B$B!\x1B(Bz";  // an escape in place of a trail byte
      s += e + "\x1B(J\x1B(Ia";   // two escapes with nothing between
      // Repeats one and the same escape, which must be reported although the set does not change,
      // and then adds 0x0E and 0x0F, which are refused in every set.
      s += e + "\x1B$B\x1B$B\x1B(B" + e + "\x0E\x0F";
      out.push_back(s);
      for (const char* end : {"\x1B", "\x1B(", "\x1B$", "\x1B$B!", "\x1B$B", "\x1B(I"})
        out.push_back(e + end);
    }
  } else if (encoding == "replacement") {
    // The empty text must give nothing and each of the others a single U+FFFD. The last is a UTF-8
    // byte-order mark without its third byte, so decode() must not take it for one.
    out = {"", "a", "\x80\xFF", "\xEF\xBB"};
  } else {
    // Single-byte and x-user-defined: every byte, each between letters.
    std::string s;
    for (int b = 0; b < 256; ++b) s += bytes_of({'a', b});
    out.push_back(s);
  }
  return out;
}

// Where two texts part, for a failure message that does not print megabytes.
inline std::string first_difference(const std::string& got, const std::string& want) {
  // Returns an empty text when both are equal, so a caller can test the result itself.
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  // When one text is the beginning of the other, the loop stops at the end of the shorter one, and
  // that position is reported as the difference.
  if (i == got.size() && i == want.size()) return "";
  auto hex = [](const std::string& s, std::size_t from) {
    static const char* digits = "0123456789ABCDEF";
    std::string h;
    // Shows at most 16 bytes, and fewer when the text ends earlier.
    for (std::size_t k = from; k < s.size() && k < from + 16; ++k) {
      auto c = static_cast<unsigned char>(s[k]);
      h += digits[c >> 4];
      h += digits[c & 0xF];
      h += ' ';
    }
    return h;
  };
  // Starts 8 bytes before the difference to give some context: for byte 100 it shows 92 to 107,
  // and for byte 5 it starts at 0, since the unsigned subtraction would wrap around.
  std::size_t from = i > 8 ? i - 8 : 0;
  return "texts part at byte " + std::to_string(i) + " of the output (" +
         std::to_string(got.size()) + " vs " + std::to_string(want.size()) + " bytes); got " +
         hex(got, from) + "| want " + hex(want, from);
}

}  // namespace berthlark::test::encoding
