#include "lan_http/decode.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace berthlark::lan_http {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

enum class Kind { Utf8, Utf16Le, Utf16Be, SingleByte, MultiByte, Replacement, UserDefined };

struct EncodingDef {
  std::string_view name;  // the standard's name
  const char* converter;  // glibc iconv name of the matching converter
  Kind kind;
};

// Every encoding of the Encoding Standard. GBK decodes as gb18030 and EUC-KR as windows-949,
// Big5 as Big5-HKSCS and Shift_JIS as windows-31j, as the standard defines them.
constexpr EncodingDef kEncodings[] = {
    {"UTF-8", nullptr, Kind::Utf8},
    {"IBM866", "IBM866", Kind::SingleByte},
    {"ISO-8859-2", "ISO-8859-2", Kind::SingleByte},
    {"ISO-8859-3", "ISO-8859-3", Kind::SingleByte},
    {"ISO-8859-4", "ISO-8859-4", Kind::SingleByte},
    {"ISO-8859-5", "ISO-8859-5", Kind::SingleByte},
    {"ISO-8859-6", "ISO-8859-6", Kind::SingleByte},
    {"ISO-8859-7", "ISO-8859-7", Kind::SingleByte},
    {"ISO-8859-8", "ISO-8859-8", Kind::SingleByte},
    {"ISO-8859-8-I", "ISO-8859-8", Kind::SingleByte},
    {"ISO-8859-10", "ISO-8859-10", Kind::SingleByte},
    {"ISO-8859-13", "ISO-8859-13", Kind::SingleByte},
    {"ISO-8859-14", "ISO-8859-14", Kind::SingleByte},
    {"ISO-8859-15", "ISO-8859-15", Kind::SingleByte},
    {"ISO-8859-16", "ISO-8859-16", Kind::SingleByte},
    {"KOI8-R", "KOI8-R", Kind::SingleByte},
    {"KOI8-U", "KOI8-U", Kind::SingleByte},
    {"macintosh", "MACINTOSH", Kind::SingleByte},
    {"windows-874", "CP874", Kind::SingleByte},
    {"windows-1250", "CP1250", Kind::SingleByte},
    {"windows-1251", "CP1251", Kind::SingleByte},
    {"windows-1252", "CP1252", Kind::SingleByte},
    {"windows-1253", "CP1253", Kind::SingleByte},
    {"windows-1254", "CP1254", Kind::SingleByte},
    {"windows-1255", "CP1255", Kind::SingleByte},
    {"windows-1256", "CP1256", Kind::SingleByte},
    {"windows-1257", "CP1257", Kind::SingleByte},
    {"windows-1258", "CP1258", Kind::SingleByte},
    {"x-mac-cyrillic", "MAC-CYRILLIC", Kind::SingleByte},
    {"GBK", "GB18030", Kind::MultiByte},
    {"gb18030", "GB18030", Kind::MultiByte},
    {"Big5", "BIG5-HKSCS", Kind::MultiByte},
    {"EUC-JP", "EUC-JP", Kind::MultiByte},
    {"ISO-2022-JP", "ISO-2022-JP", Kind::MultiByte},
    {"Shift_JIS", "CP932", Kind::MultiByte},
    {"EUC-KR", "CP949", Kind::MultiByte},
    {"replacement", nullptr, Kind::Replacement},
    {"UTF-16BE", nullptr, Kind::Utf16Be},
    {"UTF-16LE", nullptr, Kind::Utf16Le},
    {"x-user-defined", nullptr, Kind::UserDefined},
};

struct Label {
  std::string_view label;
  std::string_view encoding;
};

// The standard's complete label table.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"},
    {"cp866", "IBM866"},
    {"csibm866", "IBM866"},
    {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso88592", "ISO-8859-2"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"l2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso88593", "ISO-8859-3"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"l3", "ISO-8859-3"},
    {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso88594", "ISO-8859-4"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"l4", "ISO-8859-4"},
    {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"cyrillic", "ISO-8859-5"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"},
    {"asmo-708", "ISO-8859-6"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso88598", "ISO-8859-8"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso885910", "ISO-8859-10"},
    {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"},
    {"iso_8859-15", "ISO-8859-15"},
    {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"},
    {"iso-8859-11", "windows-874"},
    {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"},
    {"tis-620", "windows-874"},
    {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"},
    {"windows-1250", "windows-1250"},
    {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"windows-1251", "windows-1251"},
    {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"ascii", "windows-1252"},
    {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"},
    {"csisolatin1", "windows-1252"},
    {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"},
    {"iso-ir-100", "windows-1252"},
    {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"},
    {"latin1", "windows-1252"},
    {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"},
    {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"windows-1253", "windows-1253"},
    {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"csisolatin5", "windows-1254"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"},
    {"iso8859-9", "windows-1254"},
    {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"l5", "windows-1254"},
    {"latin5", "windows-1254"},
    {"windows-1254", "windows-1254"},
    {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"windows-1255", "windows-1255"},
    {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"windows-1256", "windows-1256"},
    {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"windows-1257", "windows-1257"},
    {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"windows-1258", "windows-1258"},
    {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"},
    {"csgb2312", "GBK"},
    {"csiso58gb231280", "GBK"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"cn-big5", "Big5"},
    {"csbig5", "Big5"},
    {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"euc-jp", "EUC-JP"},
    {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"},
    {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"},
    {"csksc56011987", "EUC-KR"},
    {"euc-kr", "EUC-KR"},
    {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"},
    {"hz-gb-2312", "replacement"},
    {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"},
    {"iso-2022-kr", "replacement"},
    {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"},
    {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"},
    {"utf-16", "UTF-16LE"},
    {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

bool ascii_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim_ws(std::string_view s) {
  while (!s.empty() && ascii_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_ws(s.back())) s.remove_suffix(1);
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

const EncodingDef* find_encoding(std::string_view name) {
  for (const auto& def : kEncodings)
    if (def.name == name) return &def;
  return nullptr;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

class Iconv {
 public:
  explicit Iconv(const char* from) : cd_(iconv_open("UTF-8", from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// The upper half of a single-byte encoding, one UTF-8 text per byte ("" where the encoding
// defines none), built once per encoding from the iconv converter. Converting byte by byte
// keeps glibc from composing a letter with a following combining mark, which the standard's
// decoders never do.
using HighTable = std::array<std::string, 128>;

const HighTable& high_table(const EncodingDef& def) {
  static std::mutex mu;
  static std::unordered_map<std::string_view, HighTable> tables;
  std::lock_guard lock(mu);
  auto it = tables.find(def.name);
  if (it != tables.end()) return it->second;
  HighTable table;
  Iconv cd(def.converter);
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string& out = table[b - 0x80];
    if (cd.ok()) {
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
      char in = static_cast<char>(b);
      char buf[16];
      char* inp = &in;
      char* outp = buf;
      std::size_t inleft = 1, outleft = sizeof buf;
      // The flush matters for the converters that hold a letter back for a combining mark.
      if (iconv(cd.get(), &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1) &&
          inleft == 0 &&
          iconv(cd.get(), nullptr, nullptr, &outp, &outleft) != static_cast<std::size_t>(-1))
        out.assign(buf, outp);
    }
    // The standard's windows-* tables give the bytes that Microsoft left unassigned in
    // 0x80-0x9F the C1 control of the same number; glibc leaves them undefined.
    if (out.empty() && b <= 0x9F && def.name.starts_with("windows-"))
      append_utf8(out, static_cast<char32_t>(b));
  }
  if (def.name == "macintosh") table[0xDB - 0x80] = "\xE2\x82\xAC";  // euro sign since Mac OS 8.5
  return tables.emplace(def.name, std::move(table)).first->second;
}

std::string decode_single_byte(std::string_view bytes, const EncodingDef& def) {
  const HighTable& table = high_table(def);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  std::size_t run = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = bytes[i];
    if (c < 0x80) continue;
    out.append(bytes.data() + run, i - run);
    const std::string& mapped = table[c - 0x80];
    out += mapped.empty() ? kReplacement : std::string_view(mapped);
    run = i + 1;
  }
  out.append(bytes.data() + run, bytes.size() - run);
  return out;
}

std::string decode_multi_byte(std::string_view bytes, const EncodingDef& def) {
  Iconv cd(def.converter);
  if (!cd.ok()) return decode_utf8(bytes);
  std::string out;
  std::string buf(64 * 1024, '\0');
  char* inp = const_cast<char*>(bytes.data());
  std::size_t inleft = bytes.size();
  while (inleft > 0) {
    char* outp = buf.data();
    std::size_t outleft = buf.size();
    std::size_t rc = iconv(cd.get(), &inp, &inleft, &outp, &outleft);
    out.append(buf.data(), outp);
    if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    out += kReplacement;
    if (errno != EILSEQ) break;  // EINVAL: a sequence cut off by the end of the body
    // An invalid sequence: skip its first byte and go on with the rest.
    ++inp;
    --inleft;
  }
  char* outp = buf.data();
  std::size_t outleft = buf.size();
  iconv(cd.get(), nullptr, nullptr, &outp, &outleft);  // ends a shift state
  out.append(buf.data(), outp);
  return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  std::optional<char16_t> lead;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
    char16_t unit = big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    if (lead) {
      char16_t l = *lead;
      lead.reset();
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((l - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      out += kReplacement;  // an unpaired lead; the unit is read again below
    }
    if (unit >= 0xD800 && unit <= 0xDBFF)
      lead = unit;
    else if (unit >= 0xDC00 && unit <= 0xDFFF)
      out += kReplacement;
    else
      append_utf8(out, unit);
  }
  if (lead || i < bytes.size()) out += kReplacement;
  return out;
}

}  // namespace

std::optional<std::string_view> encoding_for_label(std::string_view label) {
  std::string key = ascii_lower(trim_ws(label));
  for (const auto& l : kLabels)
    if (l.label == key) return l.encoding;
  return std::nullopt;
}

std::optional<std::string> charset_param(std::string_view content_type) {
  const std::size_t n = content_type.size();
  std::size_t i = content_type.find(';');
  if (i == std::string_view::npos) return std::nullopt;
  ++i;
  while (i < n) {
    while (i < n && ascii_ws(content_type[i])) ++i;
    std::size_t name_start = i;
    while (i < n && content_type[i] != ';' && content_type[i] != '=') ++i;
    if (i >= n) break;
    if (content_type[i] == ';') {
      ++i;
      continue;
    }
    std::string name = ascii_lower(trim_ws(content_type.substr(name_start, i - name_start)));
    ++i;  // '='
    std::string value;
    if (i < n && content_type[i] == '"') {
      for (++i; i < n && content_type[i] != '"'; ++i) {
        if (content_type[i] == '\\' && i + 1 < n) ++i;
        value += content_type[i];
      }
      while (i < n && content_type[i] != ';') ++i;
    } else {
      std::size_t value_start = i;
      while (i < n && content_type[i] != ';') ++i;
      value = std::string(trim_ws(content_type.substr(value_start, i - value_start)));
    }
    if (name == "charset") return value;
    ++i;  // ';'
  }
  return std::nullopt;
}

std::string decode_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t needed = 0, seen = 0, start = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      if (b < 0x80) {
        // Copy the whole ASCII run at once.
        std::size_t j = i + 1;
        while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
        out.append(bytes.data() + i, j - i);
        i = j - 1;
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
      } else {
        out += kReplacement;
      }
      start = i;
      continue;
    }
    if (b < lower || b > upper) {
      // The bad subpart ends before this byte, which starts afresh.
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out += kReplacement;
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    if (++seen == needed) {
      out.append(bytes.data() + start, i - start + 1);
      needed = seen = 0;
    }
  }
  if (needed != 0) out += kReplacement;
  return out;
}

std::string decode_as(std::string_view bytes, std::string_view encoding) {
  const EncodingDef* def = find_encoding(encoding);
  if (!def) return decode_utf8(bytes);
  switch (def->kind) {
    case Kind::Utf8:
      return decode_utf8(bytes);
    case Kind::Utf16Le:
      return decode_utf16(bytes, false);
    case Kind::Utf16Be:
      return decode_utf16(bytes, true);
    case Kind::SingleByte:
      return decode_single_byte(bytes, *def);
    case Kind::MultiByte:
      return decode_multi_byte(bytes, *def);
    case Kind::Replacement:
      return bytes.empty() ? std::string() : std::string(kReplacement);
    case Kind::UserDefined: {
      std::string out;
      for (unsigned char c : bytes) append_utf8(out, c < 0x80 ? c : 0xF780 + (c - 0x80));
      return out;
    }
  }
  return decode_utf8(bytes);
}

std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return decode_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  std::optional<std::string_view> encoding;
  if (content_type)
    if (auto label = charset_param(*content_type)) encoding = encoding_for_label(*label);
  return decode_as(bytes, encoding.value_or("UTF-8"));
}

}  // namespace berthlark::lan_http
